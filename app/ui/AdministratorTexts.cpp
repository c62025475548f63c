// The lists' words for items that need administrator rights.
#include "app/ui/AdministratorTexts.h"

#include "app/removal/TrashExecutor.h"

namespace veldo::ui::AdministratorTexts {

bool asksForPassword()
{
    return removal::TrashExecutor::administratorCanHelp();
}

QString lockLabel()
{
    return asksForPassword() ? QStringLiteral("Needs administrator password")
                             : QStringLiteral("Needs administrator rights");
}

QString lockHelpAsRoot(const QString& what)
{
    return what + QString::fromUtf8(" \u2014 Veldo is running as root, so it moves this to the "
                                    "Trash without a password.");
}

} // namespace veldo::ui::AdministratorTexts

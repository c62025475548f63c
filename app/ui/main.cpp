// veldo: the application. One instance runs per user and Mac root; a second start hands the
// items it was given to it and ends. SIGTERM, SIGINT and SIGHUP quit it as Quit Veldo does: a
// running cleanup finishes first.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include "app/controller/UninstallViewModel.h"
#include "app/ui/AppShell.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MessageBoxUserDriver.h"
#include "app/ui/QuitSignals.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/UpdaterController.h"
#include "app/ui/VeldoAppDelegate.h"
#include "app/ui/WindowContent.h"
#include "app/ui/WindowOperations.h"
#include "app/ui/WindowServices.h"
#include "common/ClientGroup.h"
#include "platform/SecureStart.h"
#include "platform/SystemError.h"
#include "platform/qt/FileManagerReveal.h"

namespace {

std::string workingFolder()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace veldo;
    // Before anything makes a file or a thread: the installed executable is set-group-ID to the
    // helper's client group, which the app's files and children must not get.
    if (const auto given = common::giveBackClientGroup(); !given) {
        std::fprintf(
            stderr, "veldo: the group this start gave can't be given back (%s)\n",
            platform::SystemError::posix(given.error().systemErrno).localizedDescription().c_str());
        return 1;
    }
    // And before Qt or any library it loads reads them: a secure start keeps its user's programs
    // out, so neither may a plug-in or driver its user's variables or arguments name.
    if (common::gaveBackClientGroup()) {
        if (const auto closed = platform::SecureStart::closeToUsersCode(argc, argv); !closed) {
            std::fprintf(stderr, "veldo: this secure start can't be made (%s)\n",
                         platform::SystemError::posix(closed.error().systemErrno)
                             .localizedDescription()
                             .c_str());
            return 1;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veldo"));
    QApplication::setQuitOnLastWindowClosed(false);

    // QApplication took its own options out of argv.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const ui::VeldoAppDelegate::OpenedItems items =
        ui::VeldoAppDelegate::itemsForArguments(arguments, workingFolder());

    const Result<QString> name = ui::SingleInstance::serverName();
    if (!name) {
        std::fprintf(
            stderr, "veldo: no private folder for the instance socket (%s)\n",
            platform::SystemError::posix(name.error().systemErrno).localizedDescription().c_str());
        return 1;
    }
    ui::SingleInstance instance(*name);
    switch (instance.start(ui::VeldoAppDelegate::toMessage(items))) {
    case ui::SingleInstance::Start::handedOver:
        return 0;
    case ui::SingleInstance::Start::failed:
        std::fprintf(stderr,
                     "veldo: another Veldo holds this Mac's instance socket but did not answer.\n");
        return 1;
    case ui::SingleInstance::Start::serving:
        break;
    }

    controller::UninstallViewModel& model = controller::UninstallViewModel::shared();
    platform::qt::FileManagerReveal reveal;
    ui::installWindowServices(model, reveal);

    ui::AppShell shell(model, ui::WindowOperations::of(model), ui::WindowContent::standard());
    ui::UpdaterController::installUserDriver(std::make_shared<ui::MessageBoxUserDriver>(
        [] { return static_cast<QWidget*>(ui::AppShell::findMainWindow()); }));
    (void)ui::UpdaterController::shared();

    ui::QuitSignals quitSignals;
    if (!quitSignals.isInstalled())
        std::fprintf(stderr, "veldo: a termination signal will end Veldo without waiting for a "
                             "cleanup (its handler could not be installed).\n");
    QObject::connect(&quitSignals, &ui::QuitSignals::quitRequested, &shell, &ui::AppShell::quit);

    ui::VeldoAppDelegate delegate(shell);
    app.installEventFilter(&delegate);
    QObject::connect(&instance, &ui::SingleInstance::pathsReceived, &delegate,
                     [&delegate](const QStringList& message) {
                         delegate.openItems(ui::VeldoAppDelegate::fromMessage(message));
                     });

    shell.openWindow(QStringLiteral("main"));
    if (!items.empty())
        delegate.openItems(items);
    const int status = QApplication::exec();
    return status;
}

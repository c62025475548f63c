// AdministratorTexts: what the lists say of an item that needs administrator rights, true whether
// or not moving it asks for a password: it never does while Veldo runs as root
// (TrashExecutor::administratorCanHelp() false), so no text then promises one. Any thread.
#pragma once

#include <QString>

namespace veldo::ui::AdministratorTexts {

// Whether moving an item that needs administrator rights asks for a password.
bool asksForPassword();

// The lock's accessible label: "Needs administrator password", or "Needs administrator rights"
// while Veldo runs as root.
QString lockLabel();

// The lock's help text while Veldo runs as root: `what` (the kind of item, "System file"), then
// " — Veldo is running as root, so it moves this to the Trash without a password."
QString lockHelpAsRoot(const QString& what);

} // namespace veldo::ui::AdministratorTexts

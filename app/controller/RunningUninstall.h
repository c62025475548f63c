// RunningUninstall: a Homebrew or package-manager uninstall that runs now, as the window names it
// while a quit waits for it: the tool ("Homebrew", "npm", "pip", "gem", or none when the packages
// of several managers go) and what it uninstalls (the app's name for a cask uninstalled from the
// detail, else the packages' names, in order).
#pragma once

#include <string>
#include <vector>

namespace veldo::controller {

struct RunningUninstall
{
    std::string tool;
    std::vector<std::string> names;

    friend bool operator==(const RunningUninstall&, const RunningUninstall&) = default;
};

} // namespace veldo::controller

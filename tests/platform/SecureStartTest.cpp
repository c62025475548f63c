// A secure start's environment and arguments: what names code to load is taken out, the GPU
// program caches are turned off, and children start with the environment as it was. It runs in a
// child process of its own (a death test): the start changes the process's environment.
#include "platform/SecureStart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace veldo::platform {
namespace {

std::vector<std::string> entriesOf(char** block)
{
    std::vector<std::string> entries;
    for (char** entry = block; entry != nullptr && *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

// `entries` ordered by name alone: the definitions of one name keep their order.
std::vector<std::string> byName(std::vector<std::string> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.substr(0, a.find('=')) < b.substr(0, b.find('='));
    });
    return entries;
}

// Writes to standard error what differs, for the death test's report.
bool same(const char* what, const std::vector<std::string>& actual,
          const std::vector<std::string>& expected)
{
    if (actual == expected)
        return true;
    std::fprintf(stderr, "%s:", what);
    for (const std::string& entry : actual)
        std::fprintf(stderr, " [%s]", entry.c_str());
    std::fprintf(stderr, "\n");
    return false;
}

// The environment block `entries` made the process's own (kept for the process's life).
void useEnvironment(const std::vector<std::string>& entries)
{
    static std::vector<std::string> kept;
    static std::vector<char*> block;
    kept = entries;
    for (std::string& entry : kept)
        block.push_back(entry.data());
    block.push_back(nullptr);
    environ = block.data();
}

const std::vector<std::string> kStarted{
    "HOME=/Users/u",
    "QT_PLUGIN_PATH=/Users/u/plug-ins",
    "__EGL_VENDOR_LIBRARY_FILENAMES=/Users/u/vendor.json",
    "LIBGL_DRIVERS_PATH=/Users/u/drivers",
    "GBM_BACKEND=../../../../Users/u/backend",
    "QT_PLUGIN_PATH=/Users/u/more-plug-ins",
    "MESA_SHADER_CACHE_DISABLE=false",
    "QT_QPA_PLATFORM=offscreen",
    "XLOCALEDIR=/Users/u/locale",
    "PX_MODULE_PATH=/Users/u/proxy",
    "TSLIB_CONFFILE=/Users/u/ts.conf",
    "GTK_MODULES=/Users/u/module.so",
    "GDK_PIXBUF_MODULE_FILE=/Users/u/loaders.cache",
    "PATH=/usr/bin:/bin",
};

// In a secure start of a process started with kStarted: 0 when it and its children see what they
// should, 1 (having said what differs) when not.
int startSecurely()
{
    useEnvironment(kStarted);
    std::vector<std::string> arguments{"veldo",
                                       "-platformpluginpath",
                                       "/Users/u/plug-ins",
                                       "/Applications/A.app",
                                       "--platformpluginpath",
                                       "/Users/u/more-plug-ins",
                                       "-platform",
                                       "offscreen",
                                       "-platformpluginpath"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    if (!SecureStart::closeToUsersCode(argc, argv.data()))
        return 1;
    const bool environment =
        same("environment", entriesOf(environ),
             {"HOME=/Users/u", "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin",
              "MESA_SHADER_CACHE_DISABLE=true", "QT_DISABLE_SHADER_DISK_CACHE=1"});
    const bool kept = same("arguments", entriesOf(argv.data()),
                           {"veldo", "/Applications/A.app", "-platform", "offscreen"}) &&
                      argc == 4;
    const bool children =
        same("children", byName(SecureStart::childEnvironment()), byName(kStarted));
    return environment && kept && children ? 0 : 1;
}

TEST(SecureStart, TakesOutWhatNamesCodeAndChildrenStartWithTheEnvironmentAsItWas)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(startSecurely()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace veldo::platform

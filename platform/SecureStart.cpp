// What a secure start takes out of the app's own environment and arguments.
#include "platform/SecureStart.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace veldo::platform::SecureStart {

namespace {

// Each names code, or a file or folder that names code, to load from a place of its user's choice;
// each library reads it with getenv(), or honours it whenever the process's real and effective
// IDs agree.
constexpr std::array<std::string_view, 22> kCodeVariables{
    // Qt: folders searched for plug-ins of every kind (each "platforms", "platformthemes",
    // "imageformats", "styles" … subfolder), folders searched for the platform plug-in and its
    // theme, the Vulkan library it loads by path.
    "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_VULKAN_LIB",
    // libglvnd's EGL: vendor files (JSON) naming the driver library, and folders of them.
    "__EGL_VENDOR_LIBRARY_FILENAMES",
    "__EGL_VENDOR_LIBRARY_DIRS",
    // Mesa (only its user ID's agreement is asked): driver folders, gbm's driver and back-end
    // folders, a driver name that its loader joins to its driver folders, and a back-end name
    // that gbm joins to its back-end folder ("../" included) with getenv().
    "LIBGL_DRIVERS_PATH",
    "LIBGL_DRIVERS_DIR",
    "GBM_DRIVERS_PATH",
    "GBM_BACKENDS_PATH",
    "MESA_LOADER_DRIVER_OVERRIDE",
    "GBM_BACKEND",
    // Xlib: its locale folder, whose files name modules to load, and its module folder.
    "XLOCALEDIR",
    "XLOCALELIBDIR",
    // libproxy (Qt Network's system proxy): every library in this folder is loaded.
    "PX_MODULE_PATH",
    // tslib (Qt's tslib input plug-in): its module folder and the configuration naming modules.
    "TSLIB_PLUGINDIR",
    "TSLIB_CONFFILE",
    // GTK 3 (Qt's GTK platform theme): module folders, module lists, the input-method module
    // cache; gdk-pixbuf: its loader cache, which names the loaders' files.
    "GTK_PATH",
    "GTK_EXE_PREFIX",
    "GTK_MODULES",
    "GTK3_MODULES",
    "GTK_IM_MODULE_FILE",
    "GDK_PIXBUF_MODULE_FILE",
};

// Caches of compiled GPU programs in the user's cache folder ("$XDG_CACHE_HOME" or "~/.cache"),
// turned off: Mesa's software renderer keeps machine code in its cache and runs what it finds
// there; Qt keeps program binaries for the GL driver in its own.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kCacheSwitches{{
    {"MESA_SHADER_CACHE_DISABLE", "true"},
    {"QT_DISABLE_SHADER_DISK_CACHE", "1"},
}};

// Qt's arguments naming a folder of plug-ins (the folder follows).
constexpr std::array<std::string_view, 2> kCodeArguments{"-platformpluginpath",
                                                         "--platformpluginpath"};

std::string_view nameOf(std::string_view entry)
{
    return entry.substr(0, entry.find('='));
}

bool isChanged(std::string_view name)
{
    return std::find(kCodeVariables.begin(), kCodeVariables.end(), name) != kCodeVariables.end() ||
           std::any_of(kCacheSwitches.begin(), kCacheSwitches.end(),
                       [name](const auto& entry) { return entry.first == name; });
}

// What closeToUsersCode changed: written once, before any other thread runs.
struct Changes
{
    bool made = false;
    std::vector<std::string> originals; // the changed variables' entries at the start, in order
};

Changes& changes()
{
    static Changes value;
    return value;
}

} // namespace

Result<void> closeToUsersCode(int& argc, char** argv)
{
    Changes& made = changes();
    if (made.made)
        return {};
    made.made = true;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (isChanged(nameOf(*entry)))
            made.originals.emplace_back(*entry);
    // unsetenv takes out every definition of a name; setenv would replace only the first. No
    // other thread runs yet.
    for (const std::string_view name : kCodeVariables)
        (void)::unsetenv(std::string(name).c_str()); // NOLINT(concurrency-mt-unsafe)
    for (const auto& [name, value] : kCacheSwitches) {
        const std::string variable(name);
        (void)::unsetenv(variable.c_str()); // NOLINT(concurrency-mt-unsafe)
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        if (::setenv(variable.c_str(), std::string(value).c_str(), 1) != 0)
            return Error::fromErrno(errno);
    }

    int kept = std::min(argc, 1);
    for (int at = kept; at < argc; ++at) {
        if (std::find(kCodeArguments.begin(), kCodeArguments.end(), std::string_view(argv[at])) !=
            kCodeArguments.end()) {
            ++at; // and its folder
            continue;
        }
        argv[kept++] = argv[at];
    }
    if (argc > 0)
        argv[kept] = nullptr;
    argc = kept;
    return {};
}

std::vector<std::string> childEnvironment()
{
    const Changes& made = changes();
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (!made.made || !isChanged(nameOf(*entry)))
            entries.emplace_back(*entry);
    entries.insert(entries.end(), made.originals.begin(), made.originals.end());
    return entries;
}

} // namespace veldo::platform::SecureStart

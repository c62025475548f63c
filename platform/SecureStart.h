// SecureStart: what the app takes out of its own start when it started securely (from its
// set-group-ID executable, common/ClientGroup.h), so that no library it loads runs code from a
// place its user chose; and the environment its children start with all the same.
//
// A secure exec already shuts out what the loader and the libraries that ask the exec's secure
// state read: glibc drops its own variables (LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT, GCONV_PATH,
// LOCPATH, NLSPATH and the like) before the app's first instruction, and secure_getenv() answers
// nothing for the process's whole life, which closes OpenSSL's configuration, engines and providers
// (OPENSSL_CONF, OPENSSL_ENGINES, OPENSSL_MODULES), GIO's modules (GIO_MODULE_DIR,
// GIO_EXTRA_MODULES), the Vulkan loader's drivers and layers (VK_*), Kerberos' and GSSAPI's
// configuration (KRB5_CONFIG, GSS_MECH_CONFIG) and libgomp's profiling library. Other libraries
// read their variables with getenv(), or honour them while the process's user and group IDs agree,
// which they do once the app has given its group back. closeToUsersCode takes those out (each with
// its reason in SecureStart.cpp):
// - Qt: its plug-in folders (QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH, and the arguments
//   "-platformpluginpath <folder>" and "--platformpluginpath <folder>", which QApplication reads
//   before its other options) and the Vulkan library it loads (QT_VULKAN_LIB);
// - libglvnd's EGL: the vendor files naming the driver library (__EGL_VENDOR_LIBRARY_FILENAMES,
//   __EGL_VENDOR_LIBRARY_DIRS);
// - Mesa: its driver and back-end folders (LIBGL_DRIVERS_PATH, LIBGL_DRIVERS_DIR,
//   GBM_DRIVERS_PATH, GBM_BACKENDS_PATH) and the driver and back-end names it joins to them
//   (MESA_LOADER_DRIVER_OVERRIDE, GBM_BACKEND);
// - Xlib: its locale folder, whose files name modules to load, and its module folder (XLOCALEDIR,
//   XLOCALELIBDIR);
// - libproxy: its module folder (PX_MODULE_PATH); tslib: its module folder and the configuration
//   naming its modules (TSLIB_PLUGINDIR, TSLIB_CONFFILE);
// - GTK 3 and gdk-pixbuf, which Qt's GTK platform theme loads where it is installed: their module
//   folders, module lists and module caches (GTK_PATH, GTK_EXE_PREFIX, GTK_MODULES, GTK3_MODULES,
//   GTK_IM_MODULE_FILE, GDK_PIXBUF_MODULE_FILE).
// And it turns off the caches of compiled GPU programs in the user's cache folder, which no
// variable needs to name: Mesa's (its software renderer keeps machine code there) and Qt's
// (MESA_SHADER_CACHE_DISABLE=true, QT_DISABLE_SHADER_DISK_CACHE=1).
// No library the app loads reads any of these before main.
//
// What remains: the variables that choose among root's own plug-ins and drivers by name
// (QT_QPA_PLATFORM, QT_QPA_PLATFORMTHEME, QT_STYLE_OVERRIDE, __GLX_VENDOR_LIBRARY_NAME …: the
// loader looks for a library name in root's folders alone) stay, as they should; GTK also loads the
// modules its user's settings name (the "gtk-modules" setting), which no variable of the
// environment closes; data that its user chose (fonts, icons, locale and cursor themes,
// configuration files) is still read.
#pragma once

#include <string>
#include <vector>

#include "base/Result.h"

namespace veldo::platform::SecureStart {

// Called first in the main of a process that started securely, before any other thread runs and
// before QApplication sees `argc` and `argv`: takes the variables above out of the process's
// environment (every definition of each), sets the cache switches, and takes Qt's plug-in folder
// arguments (with the folder that follows each) out of `argv`, moving the rest down in order and
// lowering `argc` (argv[argc] is then null). Keeps what it changed for childEnvironment. Fails
// with the errno when a switch can't be set (no memory): the app must not go on. Once per process;
// a later call does nothing.
Result<void> closeToUsersCode(int& argc, char** argv);

// The environment a child of this process starts with ("NAME=value" entries): the process's own,
// with each variable closeToUsersCode took out or set as it was when the process started (every
// definition, in its order), after the others. Just the process's own environment when
// closeToUsersCode never ran. A child's exec is an ordinary one, a program of its user's like any
// other, so what its user set gives it nothing its user's programs lack. Any thread.
std::vector<std::string> childEnvironment();

} // namespace veldo::platform::SecureStart

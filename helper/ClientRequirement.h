// The requirement every client process of the helper daemon must meet, checked for the process
// that connected and for the process that wrote each request, through /proc:
// - the process still runs (its process descriptor shows its id), and a process pinned after the
//   fact had started by the time its bytes were read;
// - it lives in the daemon's own pid and user namespaces (from another namespace a process can
//   name someone else in its credentials);
// - its executable is the installed app's main executable: the bundle holding the daemon, whose
//   "Contents/Info.plist" (root's, writable by no one else) says "CFBundleIdentifier"
//   "orbelkan.Veldo", names the executable in "CFBundleExecutable" (in "Contents/MacOS", a
//   regular file of root's writable by no one else, no link on the way, set-group-ID to the client
//   group of common/ClientGroup.h) and has a valid "CFBundleVersion" not older than the daemon's
//   build; the client group is looked up by name in the group database (while it is missing every
//   process is refused), and the bundle's group token is a regular file of root's and that
//   group's that no one else may read and only root may write (no ACL entries);
// - no tracer is attached ("TracerPid" 0);
// - no program of its user may have changed it since its exec: it holds the client group nowhere
//   in its credentials ("Gid:" and "Groups:" of "status": the app gives the group back as it
//   starts, and a process of an account in the group could read the token without the exec); it
//   is not dumpable (its "mem" is root's: no program of its user may trace it or read or write its
//   memory); and it maps the group token, which only a process that held the group could open.
//   An exec under a tracer or with no new privileges doesn't get the group, so a process that its
//   user's programs could reach before it was made not dumpable maps no token. (The auxiliary
//   vector's AT_SECURE tells nothing more: a traced exec of the executable sets it too.)
// - its environment block ("environ", as it reads now, for the process may overwrite it) is read a
//   variable at a time and is no larger than any a program starts with (6 MiB: the kernel copies
//   no more argument and environment strings into a new program) and holds no variable longer
//   than one a program is given (32 pages, MAX_ARG_STRLEN): a larger block (one the process
//   moved into memory of its own) is refused once 6 MiB of it have been read;
// - the loader variables of that block (LD_PRELOAD, LD_AUDIT, LD_LIBRARY_PATH) lead only through
//   what no one but root could have changed since the loader read them, each name followed as the
//   loader followed it: from "/" one entry at a time, every folder on the way root's and writable
//   by no one else (a sticky one passes), every link met root's in a folder no one else may add
//   to, and at the end a regular file of root's writable by no one else (or for LD_LIBRARY_PATH a
//   folder of root's) in such a folder: a library or link in a folder others may add to, sticky
//   or not, is refused (bare library names aside, which the loader looks up in the library
//   folders). In a library folder of LD_LIBRARY_PATH, every subfolder the loader searches before
//   it ("glibc-hwcaps/<level>", and the older "tls", platform and capability folders of x86-64) is
//   missing where no one else may add it, or such a folder too. Refused however root's their end: a
//   name that leads into the process file system (/proc/self, /proc/thread-self, /dev/fd and the
//   like name the daemon's own descriptors, working folder and root there, and the client's are its
//   own to change), a name as long as PATH_MAX or longer (the loader opens no such name), one
//   with a "$" (a token the loader may expand), and names that take the walk more than 4,096
//   steps in all (a step a component, those of links' targets included);
// - every executable mapping is backed by a regular file owned by root and writable by neither
//   group nor others ("[vdso]" and "[vsyscall]" aside), and every other file-backed one, deleted
//   files, shared memory and devices included, by such an object unless its first bytes, read
//   through "map_files", show no ELF file (one that can't be opened or read counts as one; a
//   character device with nothing to read holds none): so the rest of a library of the user's that
//   took away its code (unmapped it or made it unexecutable) still shows, while the data a desktop
//   app maps (font caches, shared-memory buffers of the display server and the toolkit, the GPU's
//   device nodes) is no reason to refuse it.
// What the check cannot see: a program of root's (or one with CAP_SYS_PTRACE) may trace the
// client or write its memory unseen (a tracer shows only while attached); a library that ran
// inside the client and took away every trace of itself before the daemon looked (all of its
// mappings, or the ELF header of its own file, which its user may overwrite) goes unseen too; such
// a library finds no way in through the app's start: the loader ignores its user's loader
// variables in the client's secure exec, and the app then takes out of its environment and
// arguments what would have its libraries load code from a place its user chose
// (platform/SecureStart.h, which also says what remains); and a client that let its user's
// programs in (made itself dumpable) and shut them out again before the daemon looked shows as one
// that never did (the app never makes itself dumpable).
// The daemon never holds more of another process's /proc files than a piece of 16 KiB, one
// variable of its environment and one line of its memory map (a name longer than a path may be is
// cut), so no process makes it spend memory by the size of either.
// A process that ends while it is read is refused as gone, whatever the reading found missing;
// one whose memory map keeps changing under the check (a mapping listed and gone a moment later)
// is read again, at most three times, and then refused.
//
// Reads only; safe on any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "common/HelperFileIdentity.h"
#include "helper/PinnedProcess.h"
#include "helper/UserDatabase.h"
#include "platform/MacPath.h"

namespace veldo::helper {

// Checks one process behind a connection or a request: none when it passes, else the reason for
// the log line.
using ClientCheck = std::function<std::optional<std::string>(const PinnedProcess& process)>;

// The installed app's main executable, as the bundle holding the daemon names it.
struct InstalledClient
{
    common::HelperFileIdentity executable;
    std::string build;
    gid_t group = 0;                  // the client group
    common::HelperFileIdentity token; // the group token
};

// Reads the app bundle `bundles` names (the daemon's protected bundles: exactly one) for a daemon
// of build `daemonBuild`, the client group from `database`; `reason` says why when it gives none.
std::optional<InstalledClient>
readInstalledClient(const std::vector<platform::MacPath>& bundles, const std::string& daemonBuild,
                    std::string& reason, const UserDatabase& database = UserDatabase::system());

// The checks of one process against `client`; none when it passes.
std::optional<std::string> processRefusal(const PinnedProcess& process,
                                          const InstalledClient& client);

// The daemon's check: the installed client read afresh, then the process.
std::optional<std::string> installedClientRefusal(const PinnedProcess& process);

} // namespace veldo::helper

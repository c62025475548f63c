#include "helper/ClientRequirement.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

#include <elf.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/BuildNumber.h"
#include "base/SystemCalls.h"
#include "common/ClientGroup.h"
#include "common/HelperACL.h"
#include "common/HelperFileAccess.h"
#include "helper/DaemonBuild.h"
#include "helper/HelperFaultPoints.h"
#include "helper/HelperService.h"
#include "platform/HostFiles.h"
#include "platform/PropertyList.h"

namespace veldo::helper {

namespace {

constexpr std::string_view kAppIdentifier = "orbelkan.Veldo";
constexpr std::size_t kMaxInfoPlistBytes = std::size_t{1} << 20;
// The /proc files read whole ("status", "stat"): a few KiB, "status" up to some 700 KiB for a
// process in the most groups an account may have.
constexpr std::size_t kMaxProcFileBytes = std::size_t{1} << 20;
// The most of its argument and environment strings the kernel copies into a program it starts:
// 3/4 of its 8 MiB default stack limit (_STK_LIM), however far the stack limit is raised. No
// program's environment block is larger when its loader reads it.
constexpr std::size_t kMaxEnvironmentBytes = std::size_t{6} << 20;
// The most of a "maps" line that is kept: its fields and a name as long as a path may be (the rest
// of a longer name is read past).
constexpr std::size_t kMaxMapLineKept = 256 + PATH_MAX;
// Readings of a process whose memory map changes under the check before it is refused.
constexpr int kMapReadings = 3;

// `relative` beneath the folder `folderFd`, no link followed on the way or at the end.
base::UniqueFd openBeneath(int folderFd, const char* relative, int flags)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags) | O_CLOEXEC | O_NOFOLLOW;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    do
        fd = ::syscall(SYS_openat2, folderFd, relative, &how, sizeof how);
    while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return base::UniqueFd(static_cast<int>(fd));
}

// The whole of a small /proc file of the process folder `processFd`.
std::optional<std::string> readProcFile(int processFd, const char* name)
{
    const base::UniqueFd file = base::openAt(processFd, name, O_RDONLY);
    if (!file)
        return std::nullopt;
    auto text = base::readAll(file.get(), kMaxProcFileBytes);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

// The longest string a program may be given as one argument or environment variable, its
// terminating zero included (32 pages, MAX_ARG_STRLEN).
std::size_t maxVariableBytes()
{
    return 32 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Reads a /proc file of another process a small piece at a time, one record (a line, an
// environment variable) after another, keeping at most a given length of each: however large the
// file, the daemon holds one piece of it and the kept part of one record.
class ProcRecords
{
public:
    // Reads the file `name` of the process folder `processFd`, at most `maxBytes` of it.
    ProcRecords(int processFd, const char* name, std::size_t maxBytes)
        : m_file(base::openAt(processFd, name, O_RDONLY)), m_maxBytes(maxBytes)
    {
    }

    bool opened() const { return static_cast<bool>(m_file); }
    // A read failed.
    bool failed() const { return m_failed; }
    // The file is longer than `maxBytes`: reading stopped there.
    bool tooLarge() const { return m_tooLarge; }

    // The next record, up to `delimiter` or the end: its first `keep` bytes go to `kept`, its
    // whole length (the delimiter left out) to `length`. False at the end, and when reading
    // stopped (failed, tooLarge).
    bool next(char delimiter, std::size_t keep, std::string& kept, std::size_t& length)
    {
        kept.clear();
        length = 0;
        bool any = false;
        for (;;) {
            if (m_at == m_end && !fill())
                return any && !m_failed && !m_tooLarge;
            any = true;
            const char* const start = m_piece.data() + m_at;
            const std::size_t available = m_end - m_at;
            const void* const found = std::memchr(start, delimiter, available);
            const std::size_t taken =
                found ? static_cast<std::size_t>(static_cast<const char*>(found) - start)
                      : available;
            if (kept.size() < keep)
                kept.append(start, std::min(taken, keep - kept.size()));
            length += taken;
            m_at += taken;
            if (found) {
                ++m_at;
                return true;
            }
        }
    }

private:
    // The next piece; false at the end and when reading stopped.
    bool fill()
    {
        if (m_ended || m_failed || m_tooLarge)
            return false;
        const ssize_t got = base::retryOnInterrupt(
            [&] { return ::read(m_file.get(), m_piece.data(), m_piece.size()); });
        if (got <= 0) {
            (got < 0 ? m_failed : m_ended) = true;
            return false;
        }
        m_at = 0;
        m_end = static_cast<std::size_t>(got);
        m_total += m_end;
        if (m_total > m_maxBytes) {
            m_tooLarge = true;
            return false;
        }
        return true;
    }

    base::UniqueFd m_file;
    std::size_t m_maxBytes;
    std::array<char, 16384> m_piece{};
    std::size_t m_at = 0;
    std::size_t m_end = 0;
    std::size_t m_total = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_tooLarge = false;
};

bool sameNamespace(int processFd, const char* name)
{
    struct stat theirs
    {
    };
    struct stat ours
    {
    };
    const std::string own = std::string("/proc/self/") + name;
    return ::fstatat(processFd, name, &theirs, 0) == 0 && ::stat(own.c_str(), &ours) == 0 &&
           theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
}

// The value of the "TracerPid:" line of "status".
std::optional<long> tracerPid(std::string_view status)
{
    const auto at = status.find("\nTracerPid:");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = status.substr(at + 11);
    while (!rest.empty() && (rest.front() == '\t' || rest.front() == ' '))
        rest.remove_prefix(1);
    long value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end == rest.data())
        return std::nullopt;
    return value;
}

// Whether the "Gid:" (real, effective, saved and file-system group) or "Groups:" line of
// "status" names `group`; none when either line can't be read.
std::optional<bool> holdsGroup(std::string_view status, gid_t group)
{
    for (const std::string_view label :
         {std::string_view("\nGid:"), std::string_view("\nGroups:")}) {
        const auto at = status.find(label);
        if (at == std::string_view::npos)
            return std::nullopt;
        std::string_view rest = status.substr(at + label.size());
        rest = rest.substr(0, rest.find('\n'));
        for (;;) {
            const auto begin = rest.find_first_not_of(" \t");
            if (begin == std::string_view::npos)
                break;
            rest.remove_prefix(begin);
            gid_t value = 0;
            const auto [end, error] =
                std::from_chars(rest.data(), rest.data() + rest.size(), value);
            if (error != std::errc())
                return std::nullopt;
            if (value == group)
                return true;
            rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        }
    }
    return false;
}

// Whether programs of the process's user may trace it or open its memory: the files of a process
// that is not dumpable are root's (its user namespace's root, the daemon's own), those of any other
// its effective user's. Read by name, so that /proc looks at the process afresh. A file that can't
// be read counts as its user's.
bool mayBeTracedByItsUser(int processFd)
{
    struct stat memory
    {
    };
    return ::fstatat(processFd, "mem", &memory, AT_SYMLINK_NOFOLLOW) != 0 || memory.st_uid != 0;
}

// Field 22 of "stat" (the start time in clock ticks since boot), counted after the command
// name's closing parenthesis (the name may hold anything).
std::optional<std::uint64_t> startTime(std::string_view stat)
{
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // Fields 3 to 21 come first.
    for (int field = 3; field <= 22; ++field) {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        const auto end = rest.find(' ');
        const std::string_view value = rest.substr(0, end);
        if (value.empty())
            return std::nullopt;
        if (field == 22) {
            std::uint64_t ticks = 0;
            const auto [last, error] =
                std::from_chars(value.data(), value.data() + value.size(), ticks);
            if (error != std::errc() || last != value.data() + value.size())
                return std::nullopt;
            return ticks;
        }
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

// A reason to refuse the process, and whether it may come from its memory map changing while it
// was read (a mapping listed that was gone a moment later).
struct Finding
{
    std::string reason;
    bool mapChanging = false;
};

// Root's, and writable by no one else: the rule for every file that holds the process's code.
bool rootsAlone(const common::HelperStat& status)
{
    return status.uid == 0 && (status.mode & (S_IWGRP | S_IWOTH)) == 0;
}

// What a mapped object's first bytes say it is.
enum class MappedObject
{
    elf,        // an ELF file: a library, a program, a loader
    other,      // data, or a device with nothing a loader could read from it
    unreadable, // it can't be opened or read: as good as an ELF file
};

// Reads the first bytes of what the O_PATH descriptor `mapped` holds, through a descriptor of its
// own opened from it (the very object, deleted files and shared memory included), without waiting.
// The loader reads a library's header before it maps it, so a character device that has nothing
// to read now (an event queue, as the GPU's nodes are) or can't be read at all (its driver only
// maps) holds no library.
MappedObject mappedObject(int mapped, const common::HelperStat& status)
{
    const base::UniqueFd file = base::openAt(AT_FDCWD, platform::descriptorName(mapped).c_str(),
                                             O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file)
        return MappedObject::unreadable;
    unsigned char magic[SELFMAG] = {};
    ssize_t got = base::retryOnInterrupt([&] { return ::pread(file.get(), magic, SELFMAG, 0); });
    if (got < 0 && errno == ESPIPE)
        got = base::retryOnInterrupt([&] { return ::read(file.get(), magic, SELFMAG); });
    if (got < 0)
        return S_ISCHR(status.mode) && (errno == EAGAIN || errno == EINVAL)
                   ? MappedObject::other
                   : MappedObject::unreadable;
    return got == SELFMAG && std::memcmp(magic, ELFMAG, SELFMAG) == 0 ? MappedObject::elf
                                                                      : MappedObject::other;
}

// Every file-backed mapping of "maps", deleted files, shared memory and devices included: an
// executable one backed by a regular file of root's that neither group nor others may write
// ("[vdso]" and "[vsyscall]" aside), any other backed by such an object unless it holds no ELF
// file (data, shared memory, a device's memory); the finding otherwise. Each object is read once
// however often it is mapped (a GPU's node may be mapped hundreds of times). "maps" is read a line
// at a time, and of a name longer than a path may be only its beginning.
std::optional<Finding> mappingRefusal(int processFd, ProcRecords& maps,
                                      const common::HelperFileIdentity& token)
{
    std::unordered_set<common::HelperFileIdentity> holdingNoElf;
    bool tokenMapped = false;
    std::string line;
    std::size_t length = 0;
    while (maps.next('\n', kMaxMapLineKept, line, length)) {
        if (line.empty())
            continue;
        // range perms offset device inode [path]
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        char permissions[5] = {};
        unsigned long long inode = 0;
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %4s %*s %*s %llu %n", &start, &end,
                        permissions, &inode, &pathAt) < 4)
            return Finding{"its memory map can't be read"};
        const bool executable = permissions[2] == 'x';
        const std::string_view path =
            std::string_view(line).substr(static_cast<std::size_t>(pathAt));
        if (inode == 0) {
            if (executable && path != "[vdso]" && path != "[vsyscall]")
                return Finding{"it runs code that no file holds"};
            continue;
        }
        const std::string shown(path.empty() ? "an unnamed file" : path);
        const std::string reason = executable ? "it runs code from " + shown
                                              : "it maps " + shown + ", which is not root's alone";
        char name[64];
        std::snprintf(name, sizeof name, "map_files/%" PRIx64 "-%" PRIx64, start, end);
        const base::UniqueFd mapped = base::openAt(processFd, name, O_PATH);
        if (!mapped)
            return Finding{reason, errno == ENOENT || errno == ESRCH};
        const auto status = common::statDescriptor(mapped.get());
        if (!status)
            return Finding{reason};
        if (executable) {
            if (!rootsAlone(*status) || !status->isRegularFile())
                return Finding{reason};
            continue;
        }
        if (status->identity() == token)
            tokenMapped = true;
        if (rootsAlone(*status) || holdingNoElf.contains(status->identity()))
            continue;
        switch (mappedObject(mapped.get(), *status)) {
        case MappedObject::elf:
            return Finding{reason};
        case MappedObject::unreadable:
            return Finding{"it maps " + shown + ", which can't be read"};
        case MappedObject::other:
            holdingNoElf.insert(status->identity());
            break;
        }
    }
    if (maps.failed())
        return Finding{"its memory map can't be read"};
    if (!tokenMapped)
        return Finding{"it didn't start with the app's group"};
    return std::nullopt;
}

// Calls `visit` with each name a loader variable's value lists, until it answers something:
// LD_PRELOAD splits on spaces and colons, the others on colons (LD_LIBRARY_PATH on semicolons
// too). Empty names are left out, except in LD_LIBRARY_PATH, where the loader reads one as the
// working folder.
template <typename Visit>
auto forEachLoaderName(std::string_view variable, std::string_view value, const Visit& visit)
    -> decltype(visit(value))
{
    const std::string_view separators = variable == "LD_PRELOAD"        ? " :"
                                        : variable == "LD_LIBRARY_PATH" ? ":;"
                                                                        : ":";
    const bool keepsEmpty = variable == "LD_LIBRARY_PATH";
    if (value.empty())
        return {};
    for (;;) {
        const auto at = value.find_first_of(separators);
        const std::string_view name = value.substr(0, at);
        if (!name.empty() || keepsEmpty) {
            if (auto answer = visit(name))
                return answer;
        }
        if (at == std::string_view::npos)
            return {};
        value.remove_prefix(at + 1);
    }
}

// How a loader variable's name fares when it is followed as the loader followed it.
enum class LoaderPath
{
    rootsAlone,       // root's alone all the way
    notRootsAlone,    // a folder, link or file on the way that isn't root's alone, or nothing there
    inOpenFolder,     // a link or the library lies in a folder others may add to, sticky or not
    throughProcesses, // it leads into the process file system
    tooLong,          // longer than any name the loader opens
    expanded,         // it holds a "$", which the loader may read as a token to expand
    tooManySteps,     // following it would take the walk past its steps
};

// The links the kernel follows in one path before it gives up (ELOOP).
constexpr int kMaxLinksFollowed = 40;
// The steps (components of a name, "." and those of the links' targets included) one process's
// loader variables may take to follow, their library folders' subfolders included. An app's loader
// variables name a few libraries and folders, a few hundred steps; beyond this the daemon would
// spend its time on names chosen to cost it (a name may hold 2,000 of them, a process 1,500 such
// names), and refuses instead.
constexpr int kMaxLoaderSteps = 4096;

// An open folder of the walk, or a library folder it reached.
struct WalkFolder
{
    base::UniqueFd fd;
    struct stat status
    {
    };
};

// A folder to pass through: root's, writable by no one else; a sticky one passes, since no one
// else may take away or replace a folder of root's in it.
bool isRootsFolder(const WalkFolder& folder)
{
    return S_ISDIR(folder.status.st_mode) && common::isWritableOnlyByRoot(folder.fd.get(), true);
}

// Whether others may put an entry into the folder, its sticky bit notwithstanding: a link or a
// file found there may have been put there by someone other than root (a hard link to root's
// own, made in place of what the loader read).
bool othersMayAddTo(const WalkFolder& folder)
{
    return !common::isWritableOnlyByRoot(folder.fd.get(), false);
}

// The walk of one process's loader variables, a name at a time, within kMaxLoaderSteps in all.
//
// A name is followed from "/" one entry at a time, never trusting the kernel to follow a link:
// every folder passed through must be root's alone (isRootsFolder), every link met root's in a
// folder that no one else may add to, and the end a regular file of root's writable by no one else
// in such a folder (a library), or a folder of root's that no one else may add to (a library
// folder), in which every subfolder the loader searches first is missing or such a folder too.
// What the loader read then was what it reads now: no one but root could have changed any of it
// since. ".." goes to the folder's parent, as the loader's lookup does; a name that is missing now
// fails (a library may delete itself once loaded). Refused before any step: a name as long as
// PATH_MAX or longer (the loader's open fails on it), and one with a "$" (the loader expands
// $ORIGIN, $LIB and $PLATFORM). Refused on the way: a name that leads into the process file system
// (/proc/self, /dev/fd and the like), where each process sees its own descriptors, working folder
// and root, and "self" would be the daemon: what the client's loader opened there was the client's
// to choose.
class LoaderWalk
{
public:
    // A library (LD_PRELOAD, LD_AUDIT): an absolute name followed as above. A bare library name
    // is searched in the library folders (root's, or checked as LD_LIBRARY_PATH); any other
    // relative name depends on a working folder and fails.
    LoaderPath library(std::string_view name)
    {
        if (!name.empty() && name.find('/') == std::string_view::npos)
            return LoaderPath::rootsAlone;
        WalkFolder reached;
        return absolute(name, End::library, reached);
    }

    // A library folder (LD_LIBRARY_PATH), then the subfolders of it the loader searches first;
    // `subfolder` names the one that fails.
    LoaderPath libraryFolder(std::string_view name, std::string& subfolder)
    {
        WalkFolder reached;
        const LoaderPath path = absolute(name, End::folder, reached);
        if (path != LoaderPath::rootsAlone)
            return path;
        return searchedSubfolders(reached, subfolder);
    }

private:
    enum class End
    {
        library,  // a regular file
        folder,   // a folder
        searched, // a folder the loader searches if it is there
    };

    LoaderPath absolute(std::string_view name, End end, WalkFolder& reached)
    {
        if (name.size() >= PATH_MAX)
            return LoaderPath::tooLong;
        if (name.find('$') != std::string_view::npos)
            return LoaderPath::expanded;
        if (!name.starts_with('/'))
            return LoaderPath::notRootsAlone;
        WalkFolder root;
        if (!enterRoot(root))
            return LoaderPath::notRootsAlone;
        return follow(std::move(root), name, end, reached);
    }

    static bool enterRoot(WalkFolder& folder)
    {
        folder.fd = base::UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        return folder.fd && ::fstat(folder.fd.get(), &folder.status) == 0 && isRootsFolder(folder);
    }

    // Follows `name` from `folder` as the class comment says. In linear time: the name is read
    // once from the front, a link's target put before what is left of it (at most
    // kMaxLinksFollowed times). At the end of a folder's name, `reached` holds it; a searched
    // folder that is missing (or no folder) passes with `reached` empty.
    LoaderPath follow(WalkFolder folder, std::string_view name, End end, WalkFolder& reached)
    {
        std::string rest(name);
        std::size_t at = 0;
        int links = 0;
        for (;;) {
            const std::size_t begin = rest.find_first_not_of('/', at);
            if (begin == std::string::npos)
                break;
            const std::size_t stop = std::min(rest.find('/', begin), rest.size());
            at = stop;
            if (++m_steps > kMaxLoaderSteps)
                return LoaderPath::tooManySteps;
            const std::string component = rest.substr(begin, stop - begin);
            if (component == ".")
                continue;
            WalkFolder entry{base::UniqueFd(::openat(folder.fd.get(), component.c_str(),
                                                     O_PATH | O_NOFOLLOW | O_CLOEXEC)),
                             {}};
            if (!entry.fd) {
                // Missing where no one else may add it: nothing the loader could have searched.
                if (end == End::searched && errno == ENOENT && !othersMayAddTo(folder))
                    return LoaderPath::rootsAlone;
                return LoaderPath::notRootsAlone;
            }
            if (::fstat(entry.fd.get(), &entry.status) != 0)
                return LoaderPath::notRootsAlone;
            if (S_ISDIR(entry.status.st_mode) && entry.status.st_dev != folder.status.st_dev) {
                struct statfs fileSystem
                {
                };
                if (::fstatfs(entry.fd.get(), &fileSystem) != 0)
                    return LoaderPath::notRootsAlone;
                if (fileSystem.f_type == PROC_SUPER_MAGIC)
                    return LoaderPath::throughProcesses;
            }
            if (S_ISLNK(entry.status.st_mode)) {
                if (entry.status.st_uid != 0)
                    return LoaderPath::notRootsAlone;
                if (othersMayAddTo(folder))
                    return LoaderPath::inOpenFolder;
                char target[PATH_MAX];
                const ssize_t length = ::readlinkat(entry.fd.get(), "", target, sizeof target);
                if (++links > kMaxLinksFollowed || length <= 0 ||
                    static_cast<std::size_t>(length) >= sizeof target)
                    return LoaderPath::notRootsAlone;
                const std::string_view followed(target, static_cast<std::size_t>(length));
                if (followed.starts_with('/') && !enterRoot(folder))
                    return LoaderPath::notRootsAlone;
                rest = std::string(followed) + "/" + rest.substr(at);
                at = 0;
                continue;
            }
            if (S_ISDIR(entry.status.st_mode)) {
                if (!isRootsFolder(entry))
                    return LoaderPath::notRootsAlone;
                folder = std::move(entry);
                continue;
            }
            // Anything but a folder or a link ends the name: only a library may, and only last.
            // Where the loader searches a folder, it finds none here; no one else may put one in
            // its place when no one else may add to its folder.
            if (end == End::searched)
                return othersMayAddTo(folder) ? LoaderPath::inOpenFolder : LoaderPath::rootsAlone;
            if (end == End::folder || rest.find_first_not_of('/', at) != std::string::npos ||
                !S_ISREG(entry.status.st_mode) ||
                !common::isWritableOnlyByRoot(entry.fd.get(), false))
                return LoaderPath::notRootsAlone;
            return othersMayAddTo(folder) ? LoaderPath::inOpenFolder : LoaderPath::rootsAlone;
        }
        // The name ends in a folder: a library folder that others may add to is no folder to
        // load from, sticky or not.
        if (end == End::library || othersMayAddTo(folder))
            return LoaderPath::notRootsAlone;
        reached = std::move(folder);
        return LoaderPath::rootsAlone;
    }

    // The subfolder `name` of the library folder `folder`, followed as a searched folder.
    LoaderPath searched(const WalkFolder& folder, const std::string& name, WalkFolder& reached)
    {
        WalkFolder start{base::UniqueFd(::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0)),
                         folder.status};
        if (!start.fd)
            return LoaderPath::notRootsAlone;
        return follow(std::move(start), name, End::searched, reached);
    }

    // The subfolders the loader searches in a library folder before the folder itself: each
    // subfolder of "glibc-hwcaps" (glibc 2.33 on: "x86-64-v4" to "-v2" on x86-64, other levels
    // elsewhere; all of them are checked), and the older "tls", platform and capability folders,
    // nested as tls/platform/capability (before glibc 2.37; those of x86-64). Each must be missing
    // where no one else may add it, or a folder as the library folder is.
    LoaderPath searchedSubfolders(const WalkFolder& folder, std::string& subfolder)
    {
        WalkFolder levels;
        subfolder = "glibc-hwcaps";
        LoaderPath path = searched(folder, subfolder, levels);
        if (path != LoaderPath::rootsAlone)
            return path;
        if (levels.fd) {
            std::vector<std::string> names;
            const auto listed = base::folderNames(
                base::UniqueFd(::openat(levels.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
            if (!listed)
                return LoaderPath::notRootsAlone;
            for (const std::string& level : *listed) {
                WalkFolder inside;
                subfolder = "glibc-hwcaps/" + level;
                path = searched(levels, level, inside);
                if (path != LoaderPath::rootsAlone)
                    return path;
            }
        }
        return olderSubfolders(folder, 0, "", subfolder);
    }

    LoaderPath olderSubfolders(const WalkFolder& folder, std::size_t depth,
                               const std::string& above, std::string& subfolder)
    {
        static const std::vector<std::vector<std::string>> kNested = {
            {"tls"}, {"x86_64", "haswell", "xeon_phi"}, {"x86_64", "avx512_1"}};
        for (std::size_t level = depth; level < kNested.size(); ++level)
            for (const std::string& name : kNested[level]) {
                WalkFolder inside;
                subfolder = above + name;
                LoaderPath path = searched(folder, name, inside);
                if (path == LoaderPath::rootsAlone && inside.fd)
                    path = olderSubfolders(inside, level + 1, subfolder + "/", subfolder);
                if (path != LoaderPath::rootsAlone)
                    return path;
            }
        return LoaderPath::rootsAlone;
    }

    int m_steps = 0;
};

// Why `path` fails for `name`, after "names".
std::string loaderPathReason(LoaderPath path, std::string_view name)
{
    std::string shown = name.empty() ? std::string("the working folder") : std::string(name);
    switch (path) {
    case LoaderPath::rootsAlone:
        break;
    case LoaderPath::notRootsAlone:
        return shown + ", which is not root's alone";
    case LoaderPath::inOpenFolder:
        return shown + ", which lies in a folder others may add to";
    case LoaderPath::throughProcesses:
        return shown + ", which leads through the process file system";
    case LoaderPath::tooLong:
        return "a name of " + std::to_string(name.size()) +
               " bytes, longer than any the loader opens";
    case LoaderPath::expanded:
        return shown + ", which holds a \"$\" the loader may expand";
    case LoaderPath::tooManySteps:
        break;
    }
    return shown;
}

// The loader variable `entry` of the environment block (other variables pass): none may name a
// file that isn't root's alone, or one reached through anything its user may change.
std::optional<std::string> loaderVariableRefusal(std::string_view entry, LoaderWalk& walk)
{
    static constexpr std::string_view kVariables[] = {"LD_PRELOAD", "LD_AUDIT", "LD_LIBRARY_PATH"};
    for (const std::string_view variable : kVariables) {
        if (!entry.starts_with(variable) || entry.substr(variable.size(), 1) != "=")
            continue;
        const bool folders = variable == "LD_LIBRARY_PATH";
        return forEachLoaderName(
            variable, entry.substr(variable.size() + 1),
            [&](std::string_view name) -> std::optional<std::string> {
                std::string subfolder;
                const LoaderPath path =
                    folders ? walk.libraryFolder(name, subfolder) : walk.library(name);
                if (path == LoaderPath::rootsAlone)
                    return std::nullopt;
                if (path == LoaderPath::tooManySteps)
                    return "its loader variables take more than " +
                           std::to_string(kMaxLoaderSteps) + " steps to follow";
                const std::string prefix = "its " + std::string(variable) + " ";
                if (!subfolder.empty())
                    return prefix + "names " + std::string(name) + ", where the loader searches " +
                           loaderPathReason(path, subfolder);
                return prefix + "names " + loaderPathReason(path, name);
            });
    }
    return std::nullopt;
}

// The environment block ("environ") of the process, read a variable at a time: larger than any a
// program starts with, or with a variable longer than any a program is given, it is refused
// whatever it holds (only a process that moved its block or wrote past its variables has such a
// block); otherwise its loader variables are checked as they come (loaderVariableRefusal), one
// walk for them all.
std::optional<std::string> environmentRefusal(int processFd)
{
    ProcRecords environment(processFd, "environ", kMaxEnvironmentBytes);
    if (!environment.opened())
        return "its environment can't be read";
    const std::size_t longest = maxVariableBytes();
    LoaderWalk walk;
    std::string entry;
    std::size_t length = 0;
    while (environment.next('\0', longest, entry, length)) {
        if (length >= longest)
            return "its environment holds a variable longer than any a program starts with";
        if (auto refused = loaderVariableRefusal(entry, walk))
            return refused;
    }
    if (environment.tooLarge())
        return "its environment is larger than any a program starts with";
    if (environment.failed())
        return "its environment can't be read";
    return std::nullopt;
}

// Whether the process still runs with its memory: its descriptor shows its id, it is no zombie,
// and it has an executable (an exiting process loses it with its memory).
bool stillRuns(int processFd, const PinnedProcess& process)
{
    if (pidOfProcessDescriptor(process.pidfd.get()) != process.pid)
        return false;
    const auto status = readProcFile(processFd, "status");
    if (!status || status->find("\nState:\tZ") != std::string::npos ||
        status->find("\nState:\tX") != std::string::npos)
        return false;
    return static_cast<bool>(base::openAt(processFd, "exe", O_PATH));
}

// One reading of the process folder `processFd` against `client`.
std::optional<Finding> inspect(int processFd, const PinnedProcess& process,
                               const InstalledClient& client)
{
    if (process.startedBy) {
        const auto stat = readProcFile(processFd, "stat");
        const auto started = stat ? startTime(*stat) : std::nullopt;
        if (!started || *started > *process.startedBy)
            return Finding{"it started after its bytes were sent"};
    }
    if (!sameNamespace(processFd, "ns/pid") || !sameNamespace(processFd, "ns/user"))
        return Finding{"it runs in another namespace"};
    // A process that has ended but not been waited for keeps its id and loses its executable.
    const auto processStatus = readProcFile(processFd, "status");
    if (!processStatus || processStatus->find("\nState:\tZ") != std::string::npos)
        return Finding{"it has gone"};
    const base::UniqueFd executable = base::openAt(processFd, "exe", O_PATH);
    if (!executable && errno == ENOENT)
        return Finding{"it has gone"}; // only an exiting process has no executable
    const auto status =
        executable ? common::statDescriptor(executable.get()) : Result<common::HelperStat>(Error{});
    if (!status || !(status->identity() == client.executable))
        return Finding{"it is not the app's executable"};
    if (tracerPid(*processStatus) != 0)
        return Finding{"it is being traced"};
    const auto holds = holdsGroup(*processStatus, client.group);
    if (!holds)
        return Finding{"its groups can't be read"};
    if (*holds)
        return Finding{"it holds the app's group, which no account may hold"};
    if (mayBeTracedByItsUser(processFd))
        return Finding{"its user's programs may trace it or write its memory"};
    if (auto refused = environmentRefusal(processFd))
        return Finding{std::move(*refused)};
    ProcRecords maps(processFd, "maps", std::numeric_limits<std::size_t>::max());
    if (!maps.opened())
        return Finding{"its memory map can't be read"};
    (void)faultPoint("client.maps");
    return mappingRefusal(processFd, maps, client.token);
}

} // namespace

std::optional<InstalledClient> readInstalledClient(const std::vector<platform::MacPath>& bundles,
                                                   const std::string& daemonBuild,
                                                   std::string& reason,
                                                   const UserDatabase& database)
{
    if (bundles.size() != 1) {
        reason = "the daemon is not inside an app bundle";
        return std::nullopt;
    }
    const auto bundle = common::openPathBeneath(bundles.front().path());
    if (!bundle) {
        reason = "the app bundle can't be opened (errno " +
                 std::to_string(bundle.error().systemErrno) + ")";
        return std::nullopt;
    }
    const base::UniqueFd info = openBeneath(bundle->fd(), "Contents/Info.plist", O_RDONLY);
    const auto infoStatus =
        info ? common::statDescriptor(info.get()) : Result<common::HelperStat>(Error{});
    if (!infoStatus || !infoStatus->isRegularFile() ||
        !common::isWritableOnlyByRoot(info.get(), false)) {
        reason = "the app's Info.plist is missing or not root's alone";
        return std::nullopt;
    }
    const auto bytes = base::readAll(info.get(), kMaxInfoPlistBytes);
    const auto plist = bytes ? platform::parsePropertyList(*bytes) : std::nullopt;
    const auto identifier = plist ? plist->stringFor("CFBundleIdentifier") : std::nullopt;
    const auto executable = plist ? plist->stringFor("CFBundleExecutable") : std::nullopt;
    auto build = plist ? plist->stringFor("CFBundleVersion") : std::nullopt;
    if (!identifier || *identifier != kAppIdentifier || !executable) {
        reason = "the app's Info.plist doesn't name the app's executable";
        return std::nullopt;
    }
    if (!build || !base::isValidBuildNumber(*build) || !base::isValidBuildNumber(daemonBuild) ||
        base::compareBuilds(*build, daemonBuild) < 0) {
        reason =
            "the app's build " + build.value_or("(none)") + " is older than build " + daemonBuild;
        return std::nullopt;
    }
    if (executable->empty() || *executable == "." || *executable == ".." ||
        executable->find('/') != std::string::npos || executable->find('\0') != std::string::npos) {
        reason = "the app's executable name is not a file name";
        return std::nullopt;
    }
    const std::string relative = "Contents/MacOS/" + *executable;
    const base::UniqueFd program = openBeneath(bundle->fd(), relative.c_str(), O_PATH);
    const auto status =
        program ? common::statDescriptor(program.get()) : Result<common::HelperStat>(Error{});
    if (!status || !status->isRegularFile() ||
        !common::isWritableOnlyByRoot(program.get(), false)) {
        reason = "the app's executable is missing or not root's alone";
        return std::nullopt;
    }
    const std::string groupName(common::kClientGroupName);
    const auto group = database.group(groupName);
    if (!group) {
        reason = "the app's group " + groupName + " is missing";
        return std::nullopt;
    }
    if ((status->mode & S_ISGID) == 0 || status->gid != group->gid) {
        reason = "the app's executable is not set-group-ID " + groupName;
        return std::nullopt;
    }
    const base::UniqueFd token =
        openBeneath(bundle->fd(), std::string(common::kClientGroupTokenPath).c_str(), O_PATH);
    const auto tokenStatus =
        token ? common::statDescriptor(token.get()) : Result<common::HelperStat>(Error{});
    if (!tokenStatus || !tokenStatus->isRegularFile() || tokenStatus->gid != group->gid ||
        (tokenStatus->mode & S_IRWXO) != 0 || !common::isWritableOnlyByRoot(token.get(), false) ||
        common::extendedACLState(token.get()) != false) {
        reason = "the app's group token is missing, or others may read or change it";
        return std::nullopt;
    }
    return InstalledClient{status->identity(), std::move(*build), group->gid,
                           tokenStatus->identity()};
}

std::optional<std::string> processRefusal(const PinnedProcess& process,
                                          const InstalledClient& client)
{
    if (process.pid <= 0 || !process.pidfd)
        return "it has gone";
    const std::string folder = "/proc/" + std::to_string(process.pid);
    const base::UniqueFd processFd =
        base::openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    // Still running now, so the folder opened before is this process's.
    if (!processFd || pidOfProcessDescriptor(process.pidfd.get()) != process.pid)
        return "it has gone";
    for (int reading = 0; reading < kMapReadings; ++reading) {
        auto finding = inspect(processFd.get(), process, client);
        if (!finding) {
            // Still the same process after everything was read.
            if (pidOfProcessDescriptor(process.pidfd.get()) != process.pid)
                return "it has gone";
            return std::nullopt;
        }
        // A process that ended while it was read fails every reading: it is gone, whatever the
        // reading found missing.
        if (!stillRuns(processFd.get(), process))
            return "it has gone";
        if (!finding->mapChanging)
            return std::move(finding->reason);
    }
    return "its memory map kept changing while it was read";
}

std::optional<std::string> installedClientRefusal(const PinnedProcess& process)
{
    std::string reason;
    const auto client =
        readInstalledClient(HelperService::helperProtectedBundles(), daemonBuild(), reason);
    if (!client)
        return reason;
    return processRefusal(process, *client);
}

} // namespace veldo::helper

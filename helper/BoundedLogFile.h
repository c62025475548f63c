// BoundedLogFile: keeps root's log file, "/private/var/log/orbelkan.Veldo.Helper.log", within a
// size bound, whatever the lines written to it.
//
// The activator appends the daemon's standard error to that file (Activator.h). The daemon adopts
// the descriptor only when it is that very file: a regular file of root's with one link, the same
// device and inode as the entry of that name in the Mac's "/private/var/log", a folder opened
// beneath the Mac root without following a link, root's and writable by no one else. Anything else
// (a terminal, a pipe, a file elsewhere) is not adopted: its owner chose where the lines go.
//
// Before a line would take the file past `mostBytes`, makeRoom() rotates it, all relative to the
// open folder and never through a link: the entry, while it is still the file written, is renamed
// "orbelkan.Veldo.Helper.log.1" (replacing the earlier one: a rename replaces an entry, it never
// follows one), a new empty file (root's, 0644) is made in its place, exclusively and without
// following a link, and takes the descriptor's number. The two files so hold at most twice
// `mostBytes` and a line. A file written that was moved away meanwhile is left as it is: a new file
// takes its name, or, when another tool's rotation has put one there (a regular file of root's
// with one link), that one takes the lines and is rotated in turn when it is full. When the
// rotation fails (the entry can't be renamed, or the new file can't be made or taken), the file
// written is cut to nothing instead, and makeRoom() answers the errno; a file that can't be cut
// either (an append-only one) takes no line that doesn't fit (fits()), so that the bound holds
// whatever happens.
//
// Blocks on the file system; not thread-safe: its one user serialises the lines (HelperLog.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/SharedDescriptor.h"

namespace veldo::helper {

class BoundedLogFile final
{
public:
    static constexpr std::string_view kFolder = "/private/var/log";
    static constexpr std::string_view kName = "orbelkan.Veldo.Helper.log";
    static constexpr std::string_view kRotatedName = "orbelkan.Veldo.Helper.log.1";
    static constexpr std::uint64_t kMostBytes = std::uint64_t{16} << 20;

    // The bound over the open descriptor `fd` (which stays open and keeps its number) when it is
    // root's log file as above; none otherwise.
    static std::optional<BoundedLogFile> adopt(int fd, std::uint64_t mostBytes = kMostBytes);

    // Rotates the file first when a line of `lineBytes` would take it past the bound (never an
    // empty one); the errno of a rotation that failed, the file having been cut instead, or none.
    std::optional<int> makeRoom(std::size_t lineBytes);

    // Whether a line of `lineBytes` may be written now without taking the file past the bound (an
    // empty file takes any line): after a failed rotation, whether the file could be cut.
    bool fits(std::size_t lineBytes) const;

    int fd() const { return m_fd; }

private:
    BoundedLogFile(int fd, common::SharedDescriptor folder, std::uint64_t mostBytes);

    int m_fd;
    common::SharedDescriptor m_folder;
    std::uint64_t m_mostBytes;
};

} // namespace veldo::helper

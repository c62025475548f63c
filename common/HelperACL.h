// Access-control-list probes of the helper: whether an object has extended ACL entries, a
// fingerprint of them, clearing them, and whether only root can change an object.
//
// Linux POSIX ACLs stand in for macOS extended ACLs: an object "has entries" when its access
// ACL holds more than the three base entries (owner, group, other; a mask entry counts as
// extended) or when it has a default ACL. The base entries alone mean no entries. Every call
// takes any descriptor kind (an O_PATH descriptor is read through its "/proc/self/fd/N" name),
// never follows a link, never throws, and blocks on the file system.
#pragma once

#include <cstdint>
#include <optional>

#include "base/Result.h"

namespace veldo::common {

// true: extended entries; false: none (also when the file system has no ACLs: ENOENT,
// EOPNOTSUPP or EINVAL); none: they could not be read.
std::optional<bool> extendedACLState(int fd);

// A 64-bit FNV-1a fingerprint of the external forms of the access and (for a folder) default
// ACLs: 0 when the object has no extended entries (or the file system no ACLs), never 0
// otherwise; none when the ACL could not be read, which is not the same as 0.
std::optional<std::uint64_t> aclDigest(int fd);

// Clears the extended entries: the access ACL becomes the three base entries (the owning
// group keeps only what it was effectively granted, group entry and mask together) and a
// folder's default ACL is removed. Both steps are tried; fails with the errno of the first that
// failed.
Result<void> installEmptyACL(int fd);

// Whether only root can change the object (write a file, add to or take from a folder): it is
// root's, others may not write it, its group may only when that is root's group (0), and no entry
// of its access ACL but the owner's grants write, through the mask, to any user but root or any
// group but root's. Under an ACL the mode's group bits are the mask, so the bits alone can't
// answer: a named entry "u:USER:rwx" shows as group write. With `stickyFolderPasses`, a folder of
// root's with the sticky bit passes whatever its mode and ACL say, since no one else may take
// away or replace an entry of root's in it. A folder's default ACL is not read: it grants nothing
// on the folder itself, only on entries made in it later, which carry it in their own access ACL.
// A file system without ACLs leaves the answer to the mode bits; a status or an ACL that can't be
// read answers false.
bool isWritableOnlyByRoot(int fd, bool stickyFolderPasses);

} // namespace veldo::common

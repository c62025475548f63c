// ACL probes of the helper through libacl: state, fingerprint, clearing, and root's alone.
#include "common/HelperACL.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include "common/HelperSystemCalls.h"
#include "platform/HostFiles.h"

namespace veldo::common {

namespace {

// Errors that mean "this object or file system has no ACLs".
bool meansNoACL(int err)
{
    return err == ENOENT || err == EOPNOTSUPP || err == EINVAL || err == ENODATA;
}

// Owns one acl_t.
class AclHandle
{
public:
    explicit AclHandle(acl_t acl) : m_acl(acl) {}
    ~AclHandle()
    {
        if (m_acl)
            ::acl_free(m_acl);
    }
    AclHandle(const AclHandle&) = delete;
    AclHandle& operator=(const AclHandle&) = delete;
    acl_t get() const { return m_acl; }
    explicit operator bool() const { return m_acl != nullptr; }

private:
    acl_t m_acl;
};

// The access ACL of the object; an O_PATH descriptor is read through its /proc name.
AclHandle accessACL(int fd)
{
    if (detail::isPathOnly(fd))
        return AclHandle(
            ::acl_get_file(platform::descriptorName(fd).string().c_str(), ACL_TYPE_ACCESS));
    return AclHandle(::acl_get_fd(fd));
}

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Folds the ACL's external form into `hash` (64-bit FNV-1a); false when it cannot be copied.
bool hashExternalForm(acl_t acl, std::uint64_t& hash)
{
    const ssize_t size = ::acl_size(acl);
    if (size <= 0)
        return false;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(size), 0);
    // libacl answers 0 for success where the draft standard answers the size copied.
    const ssize_t copied = ::acl_copy_ext(buffer.data(), acl, size);
    if (copied < 0 || copied > size)
        return false;
    const std::size_t length = static_cast<std::size_t>(copied > 0 ? copied : size);
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= buffer[i];
        hash *= kFnvPrime;
    }
    return true;
}

unsigned permissionBits(acl_entry_t entry)
{
    acl_permset_t permset = nullptr;
    if (::acl_get_permset(entry, &permset) != 0)
        return 0;
    unsigned bits = 0;
    if (::acl_get_perm(permset, ACL_READ) == 1)
        bits |= 4;
    if (::acl_get_perm(permset, ACL_WRITE) == 1)
        bits |= 2;
    if (::acl_get_perm(permset, ACL_EXECUTE) == 1)
        bits |= 1;
    return bits;
}

// The permission bits that the access ACL effectively grants the owner, the owning group
// (group entry limited by the mask) and others; none when it cannot be read.
std::optional<mode_t> effectiveBaseMode(acl_t acl)
{
    unsigned user = 0, group = 0, other = 0, mask = 7;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (::acl_get_tag_type(entry, &tag) != 0)
            return std::nullopt;
        switch (tag) {
        case ACL_USER_OBJ:
            user = permissionBits(entry);
            break;
        case ACL_GROUP_OBJ:
            group = permissionBits(entry);
            break;
        case ACL_OTHER:
            other = permissionBits(entry);
            break;
        case ACL_MASK:
            mask = permissionBits(entry);
            break;
        default:
            break;
        }
    }
    return static_cast<mode_t>((user << 6) | ((group & mask) << 3) | other);
}

// The read, write and execute bits of the entry; none when they can't be read.
std::optional<unsigned> entryBits(acl_entry_t entry)
{
    acl_permset_t permset = nullptr;
    if (::acl_get_permset(entry, &permset) != 0)
        return std::nullopt;
    unsigned bits = 0;
    for (const auto& [perm, bit] : {std::pair{ACL_READ, 4u}, {ACL_WRITE, 2u}, {ACL_EXECUTE, 1u}}) {
        const int has = ::acl_get_perm(permset, perm);
        if (has < 0)
            return std::nullopt;
        if (has == 1)
            bits |= bit;
    }
    return bits;
}

// The user or group id an ACL_USER or ACL_GROUP entry names; none when it can't be read.
std::optional<id_t> entryQualifier(acl_entry_t entry)
{
    void* qualifier = ::acl_get_qualifier(entry);
    if (!qualifier)
        return std::nullopt;
    const id_t id = *static_cast<const id_t*>(qualifier);
    ::acl_free(qualifier);
    return id;
}

// Whether an entry of `acl` other than the owner's grants write (limited by the mask, where the
// entry is one a mask limits) to a user other than root or a group other than root's; an entry
// that can't be read, or one of a kind this doesn't know, counts as granting it.
bool grantsWriteBeyondRoot(acl_t acl, gid_t owningGroup)
{
    constexpr unsigned kWrite = 2;
    unsigned mask = 7; // a minimal ACL has no mask and limits nothing
    acl_entry_t entry = nullptr;
    int got = 0;
    for (int which = ACL_FIRST_ENTRY; (got = ::acl_get_entry(acl, which, &entry)) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (::acl_get_tag_type(entry, &tag) != 0)
            return true;
        if (tag == ACL_MASK) {
            const auto bits = entryBits(entry);
            if (!bits)
                return true;
            mask = *bits;
        }
    }
    if (got < 0)
        return true;
    for (int which = ACL_FIRST_ENTRY; (got = ::acl_get_entry(acl, which, &entry)) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (::acl_get_tag_type(entry, &tag) != 0)
            return true;
        if (tag == ACL_USER_OBJ || tag == ACL_MASK)
            continue;
        const auto bits = entryBits(entry);
        if (!bits)
            return true;
        switch (tag) {
        case ACL_OTHER:
            if ((*bits & kWrite) != 0)
                return true;
            break;
        case ACL_GROUP_OBJ:
            if ((*bits & mask & kWrite) != 0 && owningGroup != 0)
                return true;
            break;
        case ACL_USER:
        case ACL_GROUP:
            if ((*bits & mask & kWrite) != 0 && entryQualifier(entry) != id_t{0})
                return true;
            break;
        default:
            return true;
        }
    }
    return got < 0;
}

} // namespace

std::optional<bool> extendedACLState(int fd)
{
    errno = 0;
    const int rc = detail::isPathOnly(fd)
                       ? ::acl_extended_file(platform::descriptorName(fd).string().c_str())
                       : ::acl_extended_fd(fd);
    if (rc < 0) {
        if (meansNoACL(errno))
            return false;
        return std::nullopt;
    }
    return rc == 1;
}

std::optional<std::uint64_t> aclDigest(int fd)
{
    const auto state = extendedACLState(fd);
    if (!state)
        return std::nullopt;
    if (!*state)
        return 0;

    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;

    std::uint64_t hash = kFnvOffset;
    {
        const AclHandle access = accessACL(fd);
        if (!access)
            return meansNoACL(errno) ? std::optional<std::uint64_t>(0) : std::nullopt;
        if (!hashExternalForm(access.get(), hash))
            return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        const AclHandle defaults(
            ::acl_get_file(platform::descriptorName(fd).string().c_str(), ACL_TYPE_DEFAULT));
        if (!defaults) {
            if (!meansNoACL(errno))
                return std::nullopt;
        } else if (::acl_entries(defaults.get()) > 0 && !hashExternalForm(defaults.get(), hash)) {
            return std::nullopt;
        }
    }
    return hash == 0 ? 1 : hash;
}

Result<void> installEmptyACL(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return Error::fromErrno(errno);
    const std::string procPath = platform::descriptorName(fd).string();
    const bool pathOnly = detail::isPathOnly(fd);

    // The mode's group bits show the mask when named entries exist; rebuilding from them could
    // grant the owning group what only named entries had. Keep what it effectively had.
    mode_t base = st.st_mode & 0777;
    {
        const AclHandle current = accessACL(fd);
        if (current) {
            if (const auto effective = effectiveBaseMode(current.get()))
                base = *effective;
        }
    }
    // Both steps are tried; the first failure is answered.
    int failure = 0;
    {
        const AclHandle fresh(::acl_from_mode(base));
        if (!fresh)
            return Error::fromErrno(errno);
        const int rc = pathOnly ? ::acl_set_file(procPath.c_str(), ACL_TYPE_ACCESS, fresh.get())
                                : ::acl_set_fd(fd, fresh.get());
        if (rc != 0 && errno != EOPNOTSUPP)
            failure = errno;
    }
    if (S_ISDIR(st.st_mode) && ::acl_delete_def_file(procPath.c_str()) != 0 && !meansNoACL(errno) &&
        failure == 0)
        failure = errno;
    if (failure != 0)
        return Error::fromErrno(failure);
    return {};
}

bool isWritableOnlyByRoot(int fd, bool stickyFolderPasses)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || st.st_uid != 0)
        return false;
    if (stickyFolderPasses && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0)
        return true;
    if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0))
        return false;
    // libacl answers the mode's own three entries for an object without an ACL.
    const AclHandle access = accessACL(fd);
    if (!access)
        return errno == EOPNOTSUPP;
    return !grantsWriteBeyondRoot(access.get(), st.st_gid);
}

} // namespace veldo::common

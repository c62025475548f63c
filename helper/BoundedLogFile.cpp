// Root's log file kept within its size bound.
#include "helper/BoundedLogFile.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/SystemCalls.h"
#include "common/HelperACL.h"
#include "common/HelperFileAccess.h"

namespace veldo::helper {

namespace {

// Whether `status` is that of root's log file as it may be adopted: a regular file of root's with
// one link.
bool isRootsOwnFile(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == 0;
}

// Whether the entry `name` in `folder` is, not following a link, the file of `status`.
bool entryIs(int folder, std::string_view name, const struct stat& status)
{
    struct stat entry
    {
    };
    return ::fstatat(folder, std::string(name).c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           entry.st_dev == status.st_dev && entry.st_ino == status.st_ino;
}

} // namespace

BoundedLogFile::BoundedLogFile(int fd, common::SharedDescriptor folder, std::uint64_t mostBytes)
    : m_fd(fd), m_folder(std::move(folder)), m_mostBytes(mostBytes)
{
}

std::optional<BoundedLogFile> BoundedLogFile::adopt(int fd, std::uint64_t mostBytes)
{
    struct stat written
    {
    };
    if (::fstat(fd, &written) != 0 || !isRootsOwnFile(written))
        return std::nullopt;
    auto folder = common::openPathBeneath(kFolder);
    if (!folder || !common::isWritableOnlyByRoot(folder->fd(), false) ||
        !entryIs(folder->fd(), kName, written))
        return std::nullopt;
    return BoundedLogFile(fd, std::move(*folder), mostBytes);
}

bool BoundedLogFile::fits(std::size_t lineBytes) const
{
    struct stat written
    {
    };
    return ::fstat(m_fd, &written) != 0 || written.st_size <= 0 ||
           static_cast<std::uint64_t>(written.st_size) + lineBytes <= m_mostBytes;
}

std::optional<int> BoundedLogFile::makeRoom(std::size_t lineBytes)
{
    if (fits(lineBytes))
        return std::nullopt;
    struct stat written
    {
    };
    if (::fstat(m_fd, &written) != 0)
        return std::nullopt;
    const int folder = m_folder.fd();
    const std::string name(kName);
    // The file written cut to nothing: the bound holds when no rotation can.
    const auto cut = [this](int failure) {
        (void)base::retryOnInterrupt([&] { return ::ftruncate(m_fd, 0); });
        return failure;
    };
    // Moved away meanwhile, the file written keeps no name here: a new one takes it.
    const bool named = entryIs(folder, kName, written);
    if (named && ::renameat(folder, name.c_str(), folder, std::string(kRotatedName).c_str()) != 0)
        return cut(errno);
    const base::UniqueFd fresh =
        base::openAt(folder, name.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (!fresh && errno == EEXIST && !named) {
        // Moved away and replaced (another tool's rotation): what was moved away is kept whole,
        // the file of that name takes the lines, and is rotated in turn when it is full. It is
        // opened without waiting for a reader, in case it is no regular file.
        const base::UniqueFd replacing = base::openAt(
            folder, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (!replacing)
            return cut(errno);
        struct stat status
        {
        };
        if (::fstat(replacing.get(), &status) != 0 || !isRootsOwnFile(status))
            return cut(EEXIST);
        if (::fcntl(replacing.get(), F_SETFL, O_APPEND) != 0 ||
            ::dup3(replacing.get(), m_fd, 0) < 0)
            return cut(errno);
        return makeRoom(lineBytes);
    }
    if (!fresh || ::fchmod(fresh.get(), 0644) != 0 || ::dup3(fresh.get(), m_fd, 0) < 0)
        return cut(errno);
    return std::nullopt;
}

} // namespace veldo::helper

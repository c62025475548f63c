// Counting a folder's tree as the helper's inventory walk would record it.
#include "common/HelperTreeCount.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/SystemCalls.h"
#include "base/UniqueDir.h"
#include "common/HelperSystemCalls.h"

namespace veldo::common {
namespace {

constexpr int kListed = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

struct Count
{
    std::int64_t device;
    std::optional<std::uint64_t> mount;
    std::size_t limit;
    int maximumDepth;
    std::size_t entries = 1;            // the folder the count starts in
    std::vector<std::uint64_t> files{}; // the inode number of each entry that is not a folder
    bool incomplete = false;
    bool unreadable = false;

    // Whether the folder `folder` at `depth`, with everything below it, takes the count over the
    // limit.
    bool over(UniqueFd folder, int depth)
    {
        const base::UniqueDir stream = base::UniqueDir::adopt(std::move(folder));
        if (!stream) {
            unreadable = true;
            return false;
        }
        for (;;) {
            errno = 0; // readdir reports its failures only through errno
            // NOLINTNEXTLINE(concurrency-mt-unsafe): the stream is this call's alone
            const dirent* entry = ::readdir(stream.get());
            if (!entry) {
                unreadable = unreadable || errno != 0;
                return false;
            }
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (++entries > limit)
                return true;
            const int listed = ::dirfd(stream.get());
            bool isFolder = entry->d_type == DT_DIR;
            std::uint64_t inode = entry->d_ino;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st
                {
                };
                if (base::retryOnInterrupt([&] {
                        return ::fstatat(listed, entry->d_name, &st, AT_SYMLINK_NOFOLLOW);
                    }) != 0) {
                    unreadable = true;
                    continue;
                }
                isFolder = S_ISDIR(st.st_mode);
                inode = st.st_ino;
            }
            if (!isFolder) {
                files.push_back(inode);
                continue;
            }
            if (depth >= maximumDepth) {
                incomplete = true; // recorded, not entered
                continue;
            }
            UniqueFd child = base::openAt(listed, entry->d_name, kListed);
            const auto st =
                child ? detail::statFd(child.get()) : Result<HelperStat>(Error::fromErrno(errno));
            if (!st) {
                unreadable = true;
                continue;
            }
            if (st->device != device || detail::mountID(child.get()) != mount) {
                incomplete = true; // recorded, not entered
                continue;
            }
            if (over(std::move(child), depth + 1))
                return true;
        }
    }
};

} // namespace

HelperTreeCount countTree(const SharedDescriptor& folder, std::size_t limit, int maximumDepth)
{
    using Kind = HelperTreeCount::Kind;
    if (limit == 0)
        return {Kind::overLimit, 0};
    UniqueFd listed = base::openAt(folder.fd(), ".", kListed);
    const auto st =
        listed ? detail::statFd(listed.get()) : Result<HelperStat>(Error::fromErrno(errno));
    if (!st)
        return {Kind::unreadable, 0};
    Count count{.device = st->device,
                .mount = detail::mountID(listed.get()),
                .limit = limit,
                .maximumDepth = maximumDepth};
    if (count.over(std::move(listed), 0))
        return {Kind::overLimit, count.entries};
    std::ranges::sort(count.files);
    if (std::ranges::adjacent_find(count.files) != count.files.end())
        count.incomplete = true; // one file under two names
    const Kind kind = count.incomplete   ? Kind::incomplete
                      : count.unreadable ? Kind::unreadable
                                         : Kind::whole;
    return {kind, count.entries};
}

} // namespace veldo::common

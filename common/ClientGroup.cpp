// How the app starts under the helper's client group.
#include "common/ClientGroup.h"

#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "base/UniqueFd.h"

namespace veldo::common {

namespace {

// Maps the group token of the bundle whose "Contents/MacOS" holds this process's executable, to
// be read, for the rest of the process's life; nothing when it can't.
void mapGroupToken()
{
    std::string executable(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= executable.size())
        return;
    executable.resize(static_cast<std::size_t>(length));
    std::string bundle = executable;
    for (int level = 0; level < 3; ++level) { // <bundle>/Contents/MacOS/<name>
        const auto slash = bundle.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return;
        bundle.resize(slash);
    }
    const std::string token = bundle + "/" + std::string(kClientGroupTokenPath);
    const base::UniqueFd file(::open(token.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (file)
        (void)::mmap(nullptr, 1, PROT_READ, MAP_SHARED, file.get(), 0);
}

// Whether giveBackClientGroup gave the group back: written before any other thread runs.
bool g_gaveBack = false;

} // namespace

Result<void> giveBackClientGroup()
{
    gid_t real = 0;
    gid_t effective = 0;
    gid_t saved = 0;
    if (::getresgid(&real, &effective, &saved) != 0)
        return Error::fromErrno(errno);
    if (effective == real && saved == real)
        return {};
    mapGroupToken();
    // While the saved group is still the client group, no program of the user may trace the
    // process whatever its dumpable state; once that is off again, the saved group may go too
    // (a change of the saved group alone leaves the dumpable state as it is).
    constexpr auto kUnchanged = static_cast<gid_t>(-1);
    if (::setresgid(real, real, kUnchanged) != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 ||
        ::setresgid(kUnchanged, kUnchanged, real) != 0)
        return Error::fromErrno(errno);
    g_gaveBack = true;
    return {};
}

bool gaveBackClientGroup()
{
    return g_gaveBack;
}

} // namespace veldo::common

// InstalledClient: the app's executable installed in a fake Mac as it is on a Mac, and processes
// started as test accounts: the test app bundle "/Applications/Veldo.app", an executable installed
// set-group-ID to the helper's client group with the bundle's group token (common/ClientGroup.h;
// the group is made once and left in place, as "admin" is), copies of the build's programs that a
// test account may run, and clients started as such an account with their standard input and
// output on pipes.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/UniqueFd.h"
#include "common/ClientGroup.h"
#include "platform/MacPath.h"
#include "tests/support/FakeMac.h"
#include "tests/support/TestUsers.h"

namespace veldo::helper::testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const platform::MacPath kTestBundle("/Applications/Veldo.app");

// A process started by the test with its standard input and output on pipes.
class ClientRun
{
public:
    ClientRun() = default;
    ClientRun(pid_t pid, base::UniqueFd input, base::UniqueFd output)
        : m_pid(pid), m_input(std::move(input)), m_output(std::move(output))
    {
    }
    ClientRun(ClientRun&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1)), m_input(std::move(other.m_input)),
          m_output(std::move(other.m_output))
    {
    }
    ClientRun& operator=(ClientRun&&) = delete;
    ~ClientRun()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }

    // One line of output (without its line feed), none at the end or after `limit`.
    std::optional<std::string> line(std::chrono::milliseconds limit = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string text = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return text;
            }
            if (!fill(deadline))
                return std::nullopt;
        }
    }
    // Everything written until the output closes (every holder of it), at most `limit`.
    std::string rest(std::chrono::milliseconds limit = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (fill(deadline)) {
        }
        return std::exchange(m_buffer, {});
    }
    void send(std::string_view text) const
    {
        EXPECT_EQ(::write(m_input.get(), text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
    }
    // Closes the standard input: the process reads its end.
    void closeInput() { m_input.reset(); }
    // The exit status (128 + signal when killed).
    int wait()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    bool fill(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait{m_output.get(), POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) != 1)
            return false;
        char piece[4096];
        const ssize_t n = ::read(m_output.get(), piece, sizeof piece);
        if (n <= 0)
            return false;
        m_buffer.append(piece, static_cast<std::size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    base::UniqueFd m_input;
    base::UniqueFd m_output;
    std::string m_buffer;
};

struct ClientUser
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups = {}; // supplementary, as its login gave them
};

// Starts `program` with `arguments` as `user` (root when none) and the fake Mac's root in its
// environment, plus `environment`.
inline ClientRun spawnClient(const veldo::testsupport::FakeMac& mac, const std::string& program,
                             const std::vector<std::string>& arguments,
                             std::optional<ClientUser> user = std::nullopt,
                             const std::vector<std::string>& environment = {})
{
    // Everything the child needs is made before the fork: another thread of the test (a sampler,
    // say) may hold the allocator's lock at that moment, and the child would wait for it forever.
    // No leak check in a client: at exit LeakSanitizer stops the process's threads through ptrace,
    // and the daemon would see a client being traced rather than gone.
    std::vector<std::string> variables{"VELDO_MAC_ROOT=" + mac.root(),
                                       "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> env;
    for (auto& variable : variables)
        env.push_back(variable.data());
    env.push_back(nullptr);
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        if (user && (::setgroups(user->groups.size(), user->groups.data()) != 0 ||
                     ::setresgid(user->gid, user->gid, user->gid) != 0 ||
                     ::setresuid(user->uid, user->uid, user->uid) != 0))
            ::_exit(120);
        ::execve(program.c_str(), argv.data(), env.data());
        ::_exit(121);
    }
    ::close(input[0]);
    ::close(output[1]);
    return ClientRun(pid, base::UniqueFd(input[1]), base::UniqueFd(output[0]));
}

inline void copyExecutable(const std::string& from, const std::string& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    ::chown(to.c_str(), 0, 0);
    ::chmod(to.c_str(), 0755);
}

// The helper's client group, made when missing; none when it can't be.
inline std::optional<gid_t> clientGroup()
{
    const std::string name(common::kClientGroupName);
    const group* entry = ::getgrnam(name.c_str()); // NOLINT(concurrency-mt-unsafe): tests
    if (!entry && veldo::testsupport::runAccountTool("groupadd -f -r " + name) == 0)
        entry = ::getgrnam(name.c_str()); // NOLINT(concurrency-mt-unsafe): tests
    return entry ? std::optional<gid_t>(entry->gr_gid) : std::nullopt;
}

// Makes the executable `executable` of the bundle `bundle` in `mac` the app's as it is installed:
// set-group-ID to the client group, with the bundle's group token beside it.
inline void installClient(const veldo::testsupport::FakeMac& mac, const platform::MacPath& bundle,
                          const std::string& executable)
{
    const auto group = clientGroup();
    ASSERT_TRUE(group) << "groupadd " << common::kClientGroupName;
    ASSERT_EQ(::chown(executable.c_str(), 0, *group), 0) << executable;
    ASSERT_EQ(::chmod(executable.c_str(), 02755), 0) << executable; // chown took the bit away
    const std::string token = mac.host(mac.write(
        bundle.appendingPathComponent(std::string(common::kClientGroupTokenPath)), "token", 0440));
    ASSERT_EQ(::chown(token.c_str(), 0, *group), 0) << token;
}

// A copy of the build's program `program` in the fake Mac ("/usr/local/libexec/<name>", root's,
// 0755), for a child that drops to a test account: the build tree may lie in a folder only root
// may enter (a clone in root's home folder, or in a folder `mktemp -d` made).
inline std::string reachableCopy(const veldo::testsupport::FakeMac& mac, const std::string& program)
{
    ::chmod(mac.root().c_str(), 0755);
    const platform::MacPath folder("/usr/local/libexec");
    mac.mkdir(folder);
    const std::string copy =
        mac.host(folder.appendingPathComponent(fs::path(program).filename().string()));
    copyExecutable(program, copy);
    return copy;
}

} // namespace veldo::helper::testsupport

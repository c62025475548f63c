// InstalledHelper: the helper daemon installed in a fake Mac as it is on a Mac, for tests over its
// real socket: a root-owned test app bundle "/Applications/Veldo.app" whose executable is the
// probe client (tests/helper/probe), installed set-group-ID to the helper's client group with the
// bundle's group token (tests/helper/InstalledClient.h), and whose helper is the daemon with its
// fault points, the socket bound in "/private/var/run", and the daemon started from the bundle on
// it. Clients run as test users through `spawn`.
#pragma once

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/UniqueFd.h"
#include "common/HelperEndpoint.h"
#include "platform/PlistValue.h"
#include "platform/ServiceRegistrationRecord.h"
#include "tests/helper/InstalledClient.h"
#include "tests/support/FakeMac.h"

namespace veldo::helper::testsupport {

// Writes `value` in decimal and a terminating NUL at `out`, allocating nothing (for a child between
// fork and exec).
inline void writeDecimal(char* out, long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
}

class InstalledHelper
{
public:
    struct Options
    {
        std::string build = "2";
        bool usePidfdOptions = true;
        double idleSeconds = 30;
        std::vector<std::string> environment;           // more for the daemon, as NAME=value
        bool bindSocket = true;                         // false leaves the socket to an activator
        std::string clientProgram = VELDO_HELPER_PROBE; // the bundle's executable
        std::string daemonProgram = VELDO_HELPER_FAULTY_PROGRAM; // the bundle's helper
    };

    InstalledHelper(const veldo::testsupport::FakeMac& mac, Options options)
        : m_mac(mac), m_options(std::move(options))
    {
        ::chmod(mac.root().c_str(), 0755); // clients run as test users
        for (const char* folder : {"/private/var/db", "/private/var/run", "/private/var/log",
                                   "/Applications/Veldo.app/Contents/MacOS", "/Users/Shared"})
            mac.mkdir(platform::MacPath(folder));
        platform::PlistValue::Dictionary info;
        info.emplace("CFBundleIdentifier", "orbelkan.Veldo");
        info.emplace("CFBundleExecutable", "Veldo");
        info.emplace("CFBundleVersion", m_options.build);
        mac.writePlist(kTestBundle.appendingPathComponent("Contents/Info.plist"),
                       platform::PlistValue(std::move(info)));
        copyExecutable(m_options.clientProgram, client());
        installClient(mac, kTestBundle, client());
        copyExecutable(m_options.daemonProgram, daemonProgram());
        copyExecutable(VELDO_HELPER_PROBE, outsideClient());
        writeLaunchDaemonPlist("Contents/MacOS/orbelkan.Veldo.Helper");
        if (m_options.bindSocket)
            bind();
    }

    // The bundle's launchd property list for the helper, its program at `program`.
    void writeLaunchDaemonPlist(const std::string& program) const
    {
        platform::PlistValue::Dictionary services;
        services.emplace("orbelkan.Veldo.Helper", true);
        platform::PlistValue::Dictionary job;
        job.emplace("Label", "orbelkan.Veldo.Helper");
        job.emplace("BundleProgram", program);
        job.emplace("MachServices", std::move(services));
        m_mac.writePlist(kTestBundle.appendingPathComponent(
                             "Contents/Library/LaunchDaemons/orbelkan.Veldo.Helper.plist"),
                         platform::PlistValue(std::move(job)));
    }

    // Writes the registration record of the bundle (root's, 0644), approved unless told.
    void approve(bool approved = true) const
    {
        const platform::MacPath path =
            platform::ServiceRegistrationRecord::pathFor(std::string(common::kHelperPlistName));
        m_mac.mkdir(path.deletingLastPathComponent(), 0775);
        const platform::ServiceRegistrationRecord record{
            "orbelkan.Veldo.Helper", kTestBundle.path(), std::string(common::kHelperPlistName),
            approved};
        const std::string host = m_mac.host(path);
        std::ofstream(host, std::ios::binary | std::ios::trunc) << *record.encodePropertyList();
        ::chmod(host.c_str(), 0644);
    }
    std::string recordPath() const
    {
        return m_mac.host(
            platform::ServiceRegistrationRecord::pathFor(std::string(common::kHelperPlistName)));
    }
    std::string socketPath() const
    {
        return m_mac.host(platform::MacPath(std::string(common::kHelperSocketPath)));
    }
    ~InstalledHelper() { stop(); }

    // The bundle's executable (the probe), a copy of it outside the bundle, and the daemon.
    std::string client() const { return m_mac.host(kTestBundle) + "/Contents/MacOS/Veldo"; }
    std::string outsideClient() const
    {
        return m_mac.host(platform::MacPath("/Users/Shared/probe"));
    }
    std::string daemonProgram() const
    {
        return m_mac.host(kTestBundle) + "/Contents/MacOS/orbelkan.Veldo.Helper";
    }
    // Where the activator appends the daemon's standard error, which the daemon keeps bounded.
    std::string logPath() const
    {
        return m_mac.host(platform::MacPath("/private/var/log/orbelkan.Veldo.Helper.log"));
    }
    std::string activatorLogPath() const { return m_mac.root() + "/activator.log"; }

    // Starts the daemon on the bound socket (again after it ended), with `environment` in place of
    // the options' when given.
    void start(std::optional<std::vector<std::string>> environment = std::nullopt)
    {
        m_status.reset();
        if (environment)
            m_options.environment = std::move(*environment);
        // Made before the fork, as in spawnClient.
        const std::string log = logPath();
        std::vector<std::string> variables{
            "VELDO_MAC_ROOT=" + m_mac.root(), "LISTEN_FDS=1",
            "LISTEN_PID=", "VELDO_HELPER_IDLE_TIMEOUT=" + std::to_string(m_options.idleSeconds),
            std::string("VELDO_HELPER_PIDFD=") + (m_options.usePidfdOptions ? "on" : "off")};
        variables.insert(variables.end(), m_options.environment.begin(),
                         m_options.environment.end());
        // The child's own process id, written into its variable without allocating.
        variables[2].resize(variables[2].size() + 16, '\0');
        std::vector<char*> env;
        for (auto& variable : variables)
            env.push_back(variable.data());
        env.push_back(nullptr);
        const std::string program = daemonProgram();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ::dup2(logFd, STDERR_FILENO);
        ::dup2(m_listening.get(), 3);
        writeDecimal(env[2] + std::strlen("LISTEN_PID="), ::getpid());
        ::execve(program.c_str(), argv, env.data());
        ::_exit(121);
    }

    pid_t pid() const { return m_pid; }

    // Whether a connection waits on the bound socket to be accepted within `limit`.
    bool connectionWaits(std::chrono::milliseconds limit) const
    {
        pollfd waiting{m_listening.get(), POLLIN, 0};
        return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1 &&
               (waiting.revents & POLLIN) != 0;
    }

    // The exit status within `limit`; none while it runs.
    std::optional<int> waitExit(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return m_status;
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    std::string log(const std::string& path = {}) const
    {
        std::ifstream in(path.empty() ? logPath() : path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Waits until the log (the daemon's unless `path` names another) holds `text`.
    bool logShows(std::string_view text, std::chrono::milliseconds limit = 10s,
                  const std::string& path = {}) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            if (log(path).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

private:
    void bind()
    {
        const base::UniqueFd folder(
            ::open(m_mac.host(platform::MacPath("/private/var/run")).c_str(),
                   O_PATH | O_DIRECTORY | O_CLOEXEC));
        const auto address = common::socketAddressIn(folder.get(), common::kHelperSocketName);
        ASSERT_TRUE(address);
        m_listening = base::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::bind(m_listening.get(), reinterpret_cast<const sockaddr*>(&*address),
                         sizeof *address),
                  0);
        ::chmod(m_mac.host(platform::MacPath(std::string(common::kHelperSocketPath))).c_str(),
                0666);
        // As the activator binds it: a client that connects before the daemon listens carries its
        // credentials too.
        const int on = 1;
        ASSERT_EQ(::setsockopt(m_listening.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
        ASSERT_EQ(::listen(m_listening.get(), 64), 0);
    }

    const veldo::testsupport::FakeMac& m_mac;
    Options m_options;
    base::UniqueFd m_listening;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

} // namespace veldo::helper::testsupport

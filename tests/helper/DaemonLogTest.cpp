// Root's log as the real daemon writes it while clients try to fill it or forge lines in it: a
// name a client chose (a loader variable with line feeds and terminal escapes) stays inside its
// refusal line, and an administrator's large requests of missing items add a few lines each.
#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/HelperRequestEnvelope.h"
#include "common/VeldoHelperMoveRequest.h"
#include "common/VeldoHelperProtocol.h"
#include "helper/HelperLog.h"
#include "tests/helper/InstalledHelper.h"
#include "tests/support/FakeMac.h"
#include "tests/support/TestUsers.h"

namespace veldo::helper {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::ClientUser;
using testsupport::InstalledHelper;

// The lines of `log` (from `from` on) that are not lines the daemon's loggers write: a time, a
// level, a category and text that rendering leaves as it is (no controls, no bytes of no
// character). (The helpers below go unused under the thread sanitizer, whose clients can't run
// beside an audit interface.)
[[maybe_unused]] std::vector<std::string> foreignLines(const std::string& log, std::size_t from = 0)
{
    static const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z )"
                                  R"((debug|info|default|error|fault) \[[a-z]+\] .*)");
    std::vector<std::string> foreign;
    for (std::size_t at = from; at < log.size();) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (!std::regex_match(line, kLine) || HelperLog::render("%{public}s", {line}) != line)
            foreign.push_back(line);
        at = end + 1;
    }
    return foreign;
}

// A loader variable's value that, written as it is, would add a line that looks like the daemon's
// and speak to the terminal showing the log: erase the line, conceal, set the window's title, a
// C1 control sequence introducer and a byte of no character. The loader splits its names at
// colons, so the forged time has none.
[[maybe_unused]] std::string forgedName(const std::string& folder, const std::string& uid,
                                        int round)
{
    return folder + "/audit-" + std::to_string(round) +
           ".so\n2026-01-02 03.04.05.000Z default [service] Move of 1 item(s) for uid " + uid +
           "\n\x1b[2K\x1b[8m\x1b]0;owned\x07\xc2\x9b\x9b\xff.so";
}

// Starts the client as spawnClient does, with its standard error (where the loader complains
// about the names, escapes and all) thrown away.
[[maybe_unused]] testsupport::ClientRun
spawnQuietClient(const veldo::testsupport::FakeMac& mac, const std::string& program,
                 const std::vector<std::string>& arguments, ClientUser user,
                 const std::vector<std::string>& environment = {})
{
    const base::UniqueFd saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    const base::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ::dup2(null.get(), STDERR_FILENO);
    auto run = testsupport::spawnClient(mac, program, arguments, user, environment);
    ::dup2(saved.get(), STDERR_FILENO);
    return run;
}

[[maybe_unused]] std::string versionEnvelope()
{
    return *common::HelperRequestEnvelope{common::HelperMethod::version, {}}.encodeJSON();
}

#ifndef __SANITIZE_THREAD__ // its run-time can't be loaded beside an audit interface (static TLS)
TEST(DaemonLog, ANameAClientChoseNeitherForgesALineNorReachesTheTerminal)
{
    auto account = veldo::testsupport::TestUser::make();
    if (!account)
        GTEST_SKIP() << "the client is a test user: run as root";
    veldo::testsupport::FakeMac mac;
    const std::string folder = mac.host(account->homeIn(mac));
    InstalledHelper::Options options;
    options.environment = {"VELDO_HELPER_LINES_WINDOW=0.1"};
    InstalledHelper helper(mac, options);
    helper.start();
    ASSERT_TRUE(helper.logShows("Started"));

    const std::string uid = std::to_string(account->uid());
    auto run = spawnQuietClient(mac, helper.client(), {"call", versionEnvelope()},
                                ClientUser{account->uid(), account->gid()},
                                {"LD_AUDIT=" + forgedName(folder, uid, 0)});
    const std::string output = run.rest();
    EXPECT_TRUE(output == "closed\n" || output.starts_with("unsent ")) << output;
    ASSERT_TRUE(helper.logShows("error [listener] Refusing pid")) << helper.log();
    std::this_thread::sleep_for(200ms); // anything else the refusal wrote

    const std::string log = helper.log();
    EXPECT_EQ(foreignLines(log), std::vector<std::string>{}) << log;
    // The name is in the refusal line, escaped.
    EXPECT_NE(log.find("/audit-0.so\\n2026-01-02 03.04.05.000Z default [service] Move of 1 "
                       "item(s) for uid " +
                       uid + "\\n\\x1B[2K\\x1B[8m\\x1B]0;owned\\x07\\u009B\\x9B\\xFF.so"),
              std::string::npos)
        << log;
}
#endif

// Floods as the log's attackers made them, each for a fixed time, against the real daemon with
// its one-minute counting windows: an administrator asking again and again for moves of 5,000
// items that aren't there, and an account whose every client names a new forged line in a loader
// variable. Prints the log each added and what that comes to in a minute; labelled long.
TEST(DaemonLog, FloodsOfLargeRequestsAndForgedNamesAddABoundedLog)
{
    auto admin = veldo::testsupport::TestUser::make(/*admin=*/true);
    auto hostile = veldo::testsupport::TestUser::make();
    if (!admin || !hostile)
        GTEST_SKIP() << "the clients are test users: run as root";
    veldo::testsupport::FakeMac mac;
    const platform::MacPath home = admin->homeIn(mac);
    [[maybe_unused]] const std::string hostileFolder = mac.host(hostile->homeIn(mac));
    InstalledHelper helper(mac, {});
    helper.start();
    ASSERT_TRUE(helper.logShows("Started"));

    constexpr int kItems = 5000;
    common::VeldoHelperMoveRequest request;
    for (int at = 0; at < kItems; ++at)
        request.items.push_back({"/Library/Caches/gone/" + std::to_string(at),
                                 home.path() + "/.Trash/" + std::to_string(at)});
    const std::string file = mac.root() + "/request.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << *common::HelperRequestEnvelope{common::HelperMethod::moveToTrash, *request.encodeJSON()}
                .encodeJSON();
    ::chmod(file.c_str(), 0644);

    constexpr auto kRequestsFlood = 10s;
    std::size_t from = helper.log().size();
    int requests = 0;
    for (const auto until = Clock::now() + kRequestsFlood; Clock::now() < until;) {
        auto run = testsupport::spawnClient(mac, helper.client(), {"call-file", file},
                                            ClientUser{admin->uid(), admin->gid()});
        const std::string line = run.line(60s).value_or("");
        ASSERT_TRUE(line.starts_with("reply {\"data\"")) << line.substr(0, 200);
        ++requests;
    }
    std::string log = helper.log();
    const std::size_t requestBytes = log.size() - from;
    const auto requestLines = std::count(log.begin() + static_cast<long>(from), log.end(), '\n');
    const double perMinute = static_cast<double>(requestBytes) * (60s / kRequestsFlood);
    std::cout << "an administrator's requests of " << kItems << " missing items for "
              << kRequestsFlood / 1s << " s: " << requests << " requests, " << requestBytes
              << " bytes of log in " << requestLines << " lines ("
              << static_cast<double>(requestBytes) / requests << " bytes a request), about "
              << perMinute / 1000 << " kB a minute\n";
    EXPECT_GT(requests, 0);
    // Two lines a request, and the first line of each outcome of its account's window.
    EXPECT_LE(requestBytes, static_cast<std::size_t>(requests) * 300 + 1000)
        << log.substr(from, 4000);

    std::filesystem::remove(file);

#ifndef __SANITIZE_THREAD__ // no audit interface beside its run-time, as above
    constexpr auto kForgedFlood = 5s;
    from = log.size();
    int clients = 0;
    for (const auto until = Clock::now() + kForgedFlood; Clock::now() < until; ++clients) {
        auto run = spawnQuietClient(
            mac, helper.client(), {"call", versionEnvelope()},
            ClientUser{hostile->uid(), hostile->gid()},
            {"LD_AUDIT=" + forgedName(hostileFolder, std::to_string(admin->uid()), clients)});
        (void)run.rest();
    }
    std::this_thread::sleep_for(200ms);
    log = helper.log();
    const auto forged = foreignLines(log, from);
    std::cout << "an account's clients naming forged lines for " << kForgedFlood / 1s
              << " s: " << clients << " clients, " << log.size() - from << " bytes of log in "
              << std::count(log.begin() + static_cast<long>(from), log.end(), '\n') << " lines, "
              << forged.size() << " of them not the daemon's\n";
    EXPECT_GT(clients, 0);
    EXPECT_EQ(forged, std::vector<std::string>{}) << log.substr(from, 4000);
#endif
}

} // namespace
} // namespace veldo::helper

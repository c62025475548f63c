// Root's log as the real daemon writes it while clients try to fill it or forge lines in it: a
// name a client chose (a loader variable with line feeds and terminal escapes) stays inside its
// refusal line, an account's requests, large or empty, add a few lines a minute whatever their
// number, and the log file is rotated before it passes its bound.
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

std::string emptyMoveEnvelope()
{
    return *common::HelperRequestEnvelope{common::HelperMethod::moveToTrash,
                                          *common::VeldoHelperMoveRequest{}.encodeJSON()}
                .encodeJSON();
}

// The probe's arguments for `calls` calls of `envelope` on each of `connections` at once (0: until
// a line is read), from a small environment.
std::vector<std::string> callsInALoop(const std::string& envelope, std::size_t connections,
                                      std::size_t calls)
{
    std::vector<std::string> arguments{"swell", "1", "1", "VELDO_FILL=", "x", "", "-", "0"};
    arguments.insert(arguments.end(),
                     {std::to_string(connections), std::to_string(calls), envelope});
    return arguments;
}

// The text of each line of `log` that holds `part` (after its time, level and category).
std::vector<std::string> linesWith(const std::string& log, const std::string& part)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (line.find(part) != std::string::npos)
            lines.push_back(line.substr(std::min(line.find("] ") + 2, line.size())));
        at = end + 1;
    }
    return lines;
}

// An administrator's client asking again and again for moves of nothing: its account's request
// lines are written once a kind in its counting window of a minute and counted beyond that, and
// the count is written before the idle exit.
TEST(DaemonLog, AnAccountsRequestLinesAreCountedWhateverItsNumberOfRequests)
{
    auto admin = veldo::testsupport::TestUser::make(/*admin=*/true);
    if (!admin)
        GTEST_SKIP() << "the client is a test user: run as root";
    veldo::testsupport::FakeMac mac;
    InstalledHelper::Options options;
    options.idleSeconds = 0.5;
    InstalledHelper helper(mac, options);
    helper.start();
    ASSERT_TRUE(helper.logShows("Started"));

    constexpr int kRequests = 20;
    auto run = testsupport::spawnClient(mac, helper.client(),
                                        callsInALoop(emptyMoveEnvelope(), 1, kRequests),
                                        ClientUser{admin->uid(), admin->gid()});
    ASSERT_EQ(run.line(60s).value_or(""), "ready") << helper.log();
    EXPECT_EQ(run.line(60s).value_or(""), "calls " + std::to_string(kRequests) + " 0");
    EXPECT_EQ(helper.waitExit(20s), 0) << helper.log();

    const std::string uid = std::to_string(admin->uid());
    const std::string log = helper.log();
    std::vector<std::string> written = linesWith(log, "item(s) for uid " + uid);
    for (auto& count : linesWith(log, "more request lines from uid " + uid))
        written.push_back(std::move(count));
    EXPECT_EQ(written, (std::vector<std::string>{
                           "Move of 0 item(s) for uid " + uid,
                           "Move of 0 item(s) for uid " + uid +
                               " ended: 0 done, 0 missing, 0 failed, 0 notHandled",
                           "… and " + std::to_string(2 * kRequests - 2) +
                               " more request lines from uid " + uid + " in the last minute",
                       }))
        << log;
}

// Root's log file as the daemon writes it while an administrator's requests keep adding lines
// (counting windows of 20 ms) until it has been rotated: it is rotated before a line would take it
// past its bound, so the log and its ".1" hold the newest whole lines, in order, neither past the
// bound.
TEST(DaemonLog, RootsLogFileIsRotatedBeforeItPassesItsBound)
{
    auto admin = veldo::testsupport::TestUser::make(/*admin=*/true);
    if (!admin)
        GTEST_SKIP() << "the client is a test user: run as root";
    veldo::testsupport::FakeMac mac;
    constexpr std::size_t kBound = 2000;
    InstalledHelper::Options options;
    options.environment = {"VELDO_HELPER_LINES_WINDOW=0.02",
                           "VELDO_HELPER_LOG_BYTES=" + std::to_string(kBound)};
    InstalledHelper helper(mac, options);
    helper.start();
    ASSERT_TRUE(helper.logShows("Started"));

    auto run =
        testsupport::spawnClient(mac, helper.client(), callsInALoop(emptyMoveEnvelope(), 1, 0),
                                 ClientUser{admin->uid(), admin->gid()});
    ASSERT_EQ(run.line(60s).value_or(""), "ready") << helper.log();
    const std::string rotatedPath = helper.logPath() + ".1";
    for (const auto until = Clock::now() + 10s;
         Clock::now() < until && helper.log(rotatedPath).empty();)
        std::this_thread::sleep_for(10ms);
    run.send("\n");
    EXPECT_TRUE(run.line(60s).value_or("").starts_with("calls "));
    helper.stop();

    const std::string log = helper.log();
    const std::string rotated = helper.log(rotatedPath);
    ASSERT_FALSE(rotated.empty()) << log;
    EXPECT_LE(log.size(), kBound);
    EXPECT_LE(rotated.size(), kBound);
    EXPECT_EQ(foreignLines(rotated), std::vector<std::string>{}) << rotated;
    EXPECT_EQ(foreignLines(log), std::vector<std::string>{}) << log;
    // Times sort as text: the rotated file's last line came before the log's first.
    EXPECT_LE(rotated.substr(rotated.rfind('\n', rotated.size() - 2) + 1, 23), log.substr(0, 23));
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
// items that aren't there, then for moves of nothing, and an account whose every client names a
// new forged line in a loader variable. Prints the log each added and what that comes to in a
// minute; labelled long.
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
    // A few lines of each kind in its account's window (the request's, each outcome's, the
    // connection's), whatever the number of requests.
    EXPECT_LE(requestBytes, 4000u) << log.substr(from, 4000);

    std::filesystem::remove(file);

    // The same account's client asking for moves of nothing back to back, on four connections.
    constexpr auto kEmptyFlood = 10s;
    from = log.size();
    auto empty =
        testsupport::spawnClient(mac, helper.client(), callsInALoop(emptyMoveEnvelope(), 4, 0),
                                 ClientUser{admin->uid(), admin->gid()});
    ASSERT_EQ(empty.line(60s).value_or(""), "ready") << helper.log();
    std::this_thread::sleep_for(kEmptyFlood);
    empty.send("\n");
    const std::string calls = empty.line(60s).value_or("");
    log = helper.log();
    const std::size_t emptyBytes = log.size() - from;
    std::cout << "an administrator's client asking for moves of nothing on 4 connections for "
              << kEmptyFlood / 1s << " s: " << calls << " (answered, unanswered), " << emptyBytes
              << " bytes of log in "
              << std::count(log.begin() + static_cast<long>(from), log.end(), '\n')
              << " lines, about " << static_cast<double>(emptyBytes) * (60s / kEmptyFlood) / 1000
              << " kB a minute\n";
    EXPECT_TRUE(calls.starts_with("calls ") && !calls.starts_with("calls 0 ")) << calls;
    EXPECT_LE(emptyBytes, 4000u) << log.substr(from, 4000);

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

// The client requirement over the daemon's real socket: the app's own executable from the bundle
// holding the daemon is served; every impostor is closed unanswered with one error line and
// nothing moved. Each case runs with the kernel's process descriptors on the socket and with
// them turned off (pinning by process id and start time). And the reading of the installed app.
#include "helper/ClientRequirement.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <string>

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include "common/HelperRequestEnvelope.h"
#include "common/VeldoHelperMoveRequest.h"
#include "common/VeldoHelperProtocol.h"
#include "helper/UserDatabase.h"
#include "tests/helper/InstalledHelper.h"
#include "tests/helper/PausePoint.h"
#include "tests/support/AccessACL.h"
#include "tests/support/FakeMac.h"
#include "tests/support/MacPathLiteral.h"
#include "tests/support/TestUsers.h"

namespace veldo::helper {
namespace {

namespace fs = std::filesystem;
using namespace veldo::testsupport::literals;
using namespace std::chrono_literals;
using testsupport::ClientRun;
using testsupport::ClientUser;
using testsupport::InstalledHelper;

std::string versionEnvelope()
{
    return *common::HelperRequestEnvelope{common::HelperMethod::version, {}}.encodeJSON();
}

std::string moveEnvelope(const std::string& source, const std::string& destination)
{
    common::VeldoHelperMoveRequest request;
    request.items.push_back({source, destination});
    return *common::HelperRequestEnvelope{common::HelperMethod::moveToTrash, *request.encodeJSON()}
                .encodeJSON();
}

// The client's output when the daemon left it unanswered: closed after its request, or closed
// before the request could be sent.
bool unanswered(const std::string& output)
{
    return output == "closed\n" || output.starts_with("unsent ");
}

std::size_t refusalLines(const std::string& log)
{
    std::size_t count = 0;
    for (std::size_t at = log.find("error [listener] Refusing pid"); at != std::string::npos;
         at = log.find("error [listener] Refusing pid", at + 1))
        ++count;
    return count;
}

class ClientRequirement : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (auto made = veldo::testsupport::TestUser::make(/*admin=*/true))
            admin.emplace(std::move(*made));
        if (!admin)
            GTEST_SKIP() << "clients are test users: run as root";
        home = admin->homeIn(mac);
        mac.write("/Library/Caches/keep.db"_mac, "data");
        move = moveEnvelope("/Library/Caches/keep.db", home.path() + "/.Trash/keep.db");
    }

    // The daemon counts one account's repeated lines in windows this long: each case below is
    // the first of its window, so its line is written whatever the cases before it said.
    static constexpr auto kLinesWindow = 40ms;

    InstalledHelper::Options options(std::string build = "2") const
    {
        InstalledHelper::Options made;
        made.build = std::move(build);
        made.usePidfdOptions = GetParam();
        made.environment = {"VELDO_HELPER_LINES_WINDOW=" +
                            std::to_string(std::chrono::duration<double>(kLinesWindow).count())};
        return made;
    }
    ClientUser adminUser() const { return {admin->uid(), admin->gid()}; }

    // The item was not moved.
    void expectUntouched() const
    {
        EXPECT_EQ(mac.contents("/Library/Caches/keep.db"_mac), "data");
        EXPECT_TRUE(fs::is_empty(mac.host(home) + "/.Trash"));
    }

    // The genuine client's version call is answered (made as `arguments` say, when given).
    void expectServed(InstalledHelper& helper, const std::vector<std::string>& environment = {},
                      const std::vector<std::string>& arguments = {"call", versionEnvelope()})
    {
        auto run =
            testsupport::spawnClient(mac, helper.client(), arguments, adminUser(), environment);
        EXPECT_EQ(run.line().value_or(""), R"(reply {"protocolVersion":3,"build":"2"})")
            << helper.log();
        EXPECT_EQ(run.wait(), 0);
    }

    struct Case
    {
        std::string label;
        std::function<ClientRun()> start;
        bool traced = false;
        std::string reason = {}; // what the refusal line says, when the case decides it
        std::function<void(ClientRun&)> meanwhile = {}; // what happens while the client runs
    };
    // Starts `program` with `arguments` as the administrator, with `environment` added.
    std::function<ClientRun()> starting(std::string program, std::vector<std::string> arguments,
                                        std::vector<std::string> environment = {})
    {
        return [=, this] {
            return testsupport::spawnClient(mac, program, arguments, adminUser(), environment);
        };
    }
    // The genuine client asking for a move with `variable` set to `value`, refused because its
    // `variable` `why` says.
    Case refusedFor(InstalledHelper& helper, const std::string& variable, const std::string& value,
                    const std::string& why)
    {
        return Case{variable + "=" + value.substr(0, 120),
                    starting(helper.client(), {"call", move}, {variable + "=" + value}), false,
                    "its " + variable + " " + why};
    }
    // Each case's client is closed unanswered with one refusal line, and nothing is moved.
    void expectEachClosedUnanswered(InstalledHelper& helper, const std::vector<Case>& cases)
    {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.label);
            const std::size_t before = refusalLines(helper.log());
            ClientRun run = test.start();
            if (test.traced) {
                ASSERT_EQ(run.line().value_or(""), "ready");
                ASSERT_EQ(::ptrace(PTRACE_SEIZE, run.pid(), nullptr, nullptr), 0);
                run.send("go\n");
            }
            if (test.meanwhile)
                test.meanwhile(run);
            const std::string output = run.rest();
            // A client whose own write failed sent nothing the daemon could refuse.
            const bool sent = !output.starts_with("unsent");
            EXPECT_TRUE(unanswered(output)) << output;
            // The line of this case, and no second one.
            const auto deadline = std::chrono::steady_clock::now() + (sent ? 10s : 1s);
            while (refusalLines(helper.log()) == before &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            std::this_thread::sleep_for(kLinesWindow + 20ms); // and the window has ended
            const std::size_t lines = refusalLines(helper.log()) - before;
            EXPECT_TRUE(sent ? lines == 1 : lines <= 1) << output << helper.log();
            if (!test.reason.empty()) {
                EXPECT_NE(helper.log().find(": " + test.reason + "\n"), std::string::npos)
                    << helper.log();
            }
            expectUntouched();
        }
    }

    veldo::testsupport::FakeMac mac;
    std::optional<veldo::testsupport::TestUser> admin;
    platform::MacPath home;
    std::string move;
};

TEST_P(ClientRequirement, ImpostorsAreClosedUnansweredWithOneLine)
{
    InstalledHelper helper(mac, options());
    helper.start();
    expectServed(helper);

    const std::string preload = mac.host("/Users/Shared/erase.so"_mac);
    fs::copy_file(VELDO_HELPER_PRELOAD, preload);
    ASSERT_EQ(::chown(preload.c_str(), admin->uid(), admin->gid()), 0);
    const std::string client = helper.client();
    const std::string outside = helper.outsideClient();
    expectEachClosedUnanswered(
        helper,
        {
            {"a copy outside the bundle", starting(outside, {"call", move})},
            {"a client that runs another program after connecting",
             starting(client, {"exec-after-connect", outside, move})},
            {"a connector that runs the client while its child writes",
             starting(outside, {"fork-then-exec", client, move})},
            {"a writer whose connector has gone", starting(client, {"orphan-writer", move})},
            {"a traced client", starting(client, {"wait-then-call", move}), true},
            {"a client with a library of its user's preloaded",
             starting(client, {"call", move}, {"LD_PRELOAD=" + preload})},
        });
    expectServed(helper);
    EXPECT_EQ(helper.log().find("move "), std::string::npos) << "nothing was moved";
}

// Who wrote the first request frame of a connection decides whether it is served: only the process
// that connected, once the daemon has checked it as the genuine client and told it so. Each case
// connects while the daemon is down and the daemon starts once the case's processes run what they
// will run, so that every process the daemon looks at is the client by then (as when the
// activator starts it on demand).
TEST_P(ClientRequirement, ARequestIsServedOnlyWhenTheCheckedConnectorWroteIt)
{
    InstalledHelper helper(mac, options());
    const std::string client = helper.client();
    const std::string outside = helper.outsideClient();
    struct WhoWrites
    {
        std::string label;
        std::string program;
        std::vector<std::string> arguments; // the move envelope follows them
        int running = 0; // the "running" lines its processes print once they run the client
        bool served = false;
    };
    const std::vector<WhoWrites> cases{
        {"the client after connecting", client, {"call"}, 0, true},
        {"an impostor", outside, {"call"}},
        {"the connector before it runs the client", outside, {"write-then-exec", client}, 1},
        {"a child forked before the connector runs the client",
         outside,
         {"fork-then-exec-both", client},
         1},
        {"the client's own child", client, {"fork-then-call", "child"}},
        {"the client after a fork of its own", client, {"fork-then-call", "parent"}, 0, true},
    };
    int number = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const std::string name = "item" + std::to_string(++number);
        const platform::MacPath item("/Library/Application Support/" + name);
        mac.write(item, "root's");
        const platform::MacPath trashed = home.appendingPathComponent(".Trash/" + name);
        auto arguments = test.arguments;
        arguments.push_back(moveEnvelope(item.path(), trashed.path()));

        helper.stop();
        auto run = testsupport::spawnClient(mac, test.program, arguments, adminUser());
        for (int line = 0; line < test.running; ++line)
            ASSERT_EQ(run.line().value_or(""), "running");
        helper.start();
        const std::string output = run.rest();
        if (test.served) {
            EXPECT_TRUE(output.starts_with("reply {\"data\"")) << output << helper.log();
            EXPECT_TRUE(fs::exists(mac.host(trashed))) << helper.log();
        } else {
            EXPECT_TRUE(unanswered(output)) << output << helper.log();
            EXPECT_EQ(mac.contents(item), "root's") << helper.log();
            EXPECT_FALSE(fs::exists(mac.host(trashed)));
        }
    }
}

// The "buffer <pid> <address>" line of a written-call client: its pid and the address.
std::pair<std::string, std::string> writtenBuffer(ClientRun& run)
{
    const std::string line = run.line().value_or("");
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    EXPECT_TRUE(line.starts_with("buffer ") && second != std::string::npos) << line;
    if (second == std::string::npos)
        return {};
    return {line.substr(first + 1, second - first - 1), line.substr(second + 1)};
}

// The installed client is closed to its user's programs from its start: a program of its user
// can neither attach to it nor write its memory, so the client sends its own request, and it runs
// with the user's own groups.
TEST_P(ClientRequirement, TheInstalledClientIsClosedToItsUsersPrograms)
{
    InstalledHelper helper(mac, options());
    helper.start();
    const std::string gid = std::to_string(admin->gid());
    for (const std::string how : {"mem", "vm", "ptrace"}) {
        SCOPED_TRACE(how);
        auto run = testsupport::spawnClient(
            mac, helper.client(), {"written-call", versionEnvelope(), "kept"}, adminUser());
        const auto [pid, address] = writtenBuffer(run);
        auto writer = testsupport::spawnClient(
            mac, helper.outsideClient(), {"write-memory", pid, address, how, move}, adminUser());
        EXPECT_TRUE(writer.line().value_or("").starts_with("refused ")) << helper.log();
        EXPECT_EQ(writer.wait(), 0);
        std::ifstream status("/proc/" + pid + "/status");
        std::string line;
        while (std::getline(status, line) && !line.starts_with("Gid:")) {
        }
        EXPECT_EQ(line, "Gid:\t" + gid + "\t" + gid + "\t" + gid + "\t" + gid);
        run.send("go\n");
        EXPECT_EQ(run.line().value_or(""), R"(reply {"protocolVersion":3,"build":"2"})")
            << helper.log();
        EXPECT_EQ(run.wait(), 0);
    }
    EXPECT_EQ(refusalLines(helper.log()), 0u) << helper.log();
    expectUntouched();
}

// A client whose memory a program of its user wrote while it could, so that it sends a request of
// that program's choosing, is closed unanswered with one line, nothing moved: one started asking
// for no new privileges (its set-group-ID bit does nothing then) or one that let its user's
// programs in, written through /proc or process_vm_writev; whether or not the client shut its
// user's programs out again before it connected.
TEST_P(ClientRequirement, AClientWhoseMemoryItsUsersProgramWroteIsClosedUnanswered)
{
    InstalledHelper helper(mac, options());
    helper.start();
    const std::string client = helper.client();
    const std::string outside = helper.outsideClient();
    const auto written = [&](const std::string& how) {
        return [&, how](ClientRun& run) {
            const auto [pid, address] = writtenBuffer(run);
            auto writer = testsupport::spawnClient(
                mac, outside, {"write-memory", pid, address, how, move}, adminUser());
            EXPECT_EQ(writer.line().value_or(""), "wrote");
            EXPECT_EQ(writer.wait(), 0);
            run.send("go\n");
        };
    };
    const std::string reachable = "its user's programs may trace it or write its memory";
    const std::string groupless = "it didn't start with the app's group";
    const std::vector<std::string> unprivileged{"no-new-privileges", client, "written-call",
                                                versionEnvelope()};
    const auto withState = [](std::vector<std::string> arguments, const std::string& state) {
        arguments.push_back(state);
        return arguments;
    };
    expectEachClosedUnanswered(
        helper,
        {
            {"no new privileges, written through /proc",
             starting(outside, withState(unprivileged, "kept")), false, reachable, written("mem")},
            {"no new privileges, written with process_vm_writev, then not dumpable",
             starting(outside, withState(unprivileged, "undumpable")), false, groupless,
             written("vm")},
            {"made dumpable by itself, written through /proc",
             starting(client, {"written-call", versionEnvelope(), "dumpable"}), false, reachable,
             written("mem")},
        });
}

// A program of the client's user that traces the client's exec (which then doesn't get the app's
// group), writes a request of its choosing into it and lets go of it before it connects gets the
// connection closed unanswered with one line, nothing moved, whether or not it had the client
// make itself not dumpable first.
TEST_P(ClientRequirement, AClientWhoseExecItsUsersProgramTracedIsClosedUnanswered)
{
    InstalledHelper helper(mac, options());
    helper.start();
    const auto traced = [&](const std::string& state) {
        return starting(helper.outsideClient(), {"trace-exec", move, helper.client(),
                                                 "written-call", versionEnvelope(), state});
    };
    const auto tracerWrites = [](ClientRun& run) {
        const auto [pid, address] = writtenBuffer(run);
        run.send(address + "\n");
        EXPECT_EQ(run.line().value_or(""), "wrote");
    };
    expectEachClosedUnanswered(
        helper, {
                    {"written, then let go", traced("kept"), false,
                     "its user's programs may trace it or write its memory", tracerWrites},
                    {"written, made not dumpable, then let go", traced("undumpable"), false,
                     "it didn't start with the app's group", tracerWrites},
                });
}

// Loader variables naming a file of the user's, and a library of the user's that the client loaded
// and that hid its code once it had run, are refused; loader variables naming root's files are
// not.
TEST_P(ClientRequirement, LoaderVariablesAndLibrariesOfTheUsersAreClosedUnanswered)
{
    InstalledHelper helper(mac, options());
    helper.start();
    const std::string client = helper.client();
    const std::string ownFolder = mac.host(home);
    std::vector<Case> cases{
        {"a library folder of its user's",
         starting(client, {"call", move}, {"LD_LIBRARY_PATH=/usr/lib:" + ownFolder}), false,
         "its LD_LIBRARY_PATH names " + ownFolder + ", which is not root's alone"},
        {"the working folder as a library folder",
         starting(client, {"call", move}, {"LD_LIBRARY_PATH=/usr/lib:"}), false,
         "its LD_LIBRARY_PATH names the working folder, which is not root's alone"},
    };
#ifndef __SANITIZE_THREAD__ // its run-time can't be loaded beside an audit interface (static TLS)
    cases.push_back({"an audit library of its user's that is gone",
                     starting(client, {"call", move}, {"LD_AUDIT=" + ownFolder + "/audit.so"}),
                     false,
                     "its LD_AUDIT names " + ownFolder + "/audit.so, which is not root's alone"});
#endif
#ifdef VELDO_HELPER_HIDE
    const std::string hidden = ownFolder + "/hide.so";
    fs::copy_file(VELDO_HELPER_HIDE, hidden);
    ASSERT_EQ(::chown(hidden.c_str(), admin->uid(), admin->gid()), 0);
    // Loaded as a toolkit loads a plug-in (the loader ignores the user's LD_PRELOAD in the
    // client's secure start): only their mappings show them.
    for (const auto& [label, mode] :
         {std::pair{"a library that takes away its code's execute permission", "protect"},
          std::pair{"a library that unmaps its code", "unmap"}})
        cases.push_back({label,
                         starting(client, {"load-then-call", hidden, move},
                                  {std::string("VELDO_HIDE=") + mode}),
                         false, "it maps " + hidden + ", which is not root's alone"});
#endif
    expectEachClosedUnanswered(helper, cases);

    const std::string rootsPreload = mac.host("/Library/erase.so"_mac);
    fs::copy_file(VELDO_HELPER_PRELOAD, rootsPreload);
    expectServed(helper, {"LD_PRELOAD=" + rootsPreload + " liberase-absent.so", "LD_AUDIT=",
                          "LD_LIBRARY_PATH=" + mac.host("/Library"_mac) + ":/usr/lib"});
}

// What the loader read is judged by what its user may change since: a loader variable that
// leads through a link of the user's (pointed at root's library once it had loaded), or names a
// library or link in a folder others may add to, is refused, however root's its end is now;
// links and folders of root's alone lead to a library that is served.
TEST_P(ClientRequirement, LoaderVariablesThroughWhatTheUserMayChangeAreClosedUnanswered)
{
    InstalledHelper helper(mac, options());
    helper.start();
    const std::string client = helper.client();
    const std::string library = mac.host("/Library/Caches"_mac);
    const std::string rootsLibrary = library + "/erase.so";
    fs::copy_file(VELDO_HELPER_PRELOAD, rootsLibrary);
    const std::string own = mac.host(home);
    const std::string sticky = mac.host("/private/tmp"_mac);
    ASSERT_EQ(fs::status(sticky).permissions() & fs::perms::all, fs::perms::all);
    const auto link = [&](const std::string& at, const std::string& target, uid_t owner) {
        fs::create_symlink(target, at);
        EXPECT_EQ(::lchown(at.c_str(), owner, admin->gid()), 0) << at;
        return at;
    };
    const uid_t user = admin->uid();
    const std::string inHome = link(own + "/erase.so", rootsLibrary, user);
    const std::string inRoots = link(mac.host("/Library/erase.so"_mac), rootsLibrary, user);
    const std::string onTheWay =
        link(mac.host("/Library/Current"_mac), library, user) + "/erase.so";
    const std::string foldersLink = link(own + "/lib", library, user);
    const std::string inSticky = sticky + "/erase.so";
    fs::copy_file(VELDO_HELPER_PRELOAD, inSticky);
    const std::string rootsLinkInSticky = link(sticky + "/erase-link.so", rootsLibrary, 0);
    // Root's 0755 folder and root's library, each of which the user may write through an ACL.
    const std::string userMayWrite =
        "u::rwx,u:" + std::to_string(admin->uid()) + ":rwx,g::r-x,m::rwx,o::r-x";
    const std::string aclFolder = mac.host(mac.mkdir("/Library/Shared"_mac));
    fs::copy_file(VELDO_HELPER_PRELOAD, aclFolder + "/erase.so");
    veldo::testsupport::setAccessACL(aclFolder, userMayWrite);
    const std::string aclLibrary = library + "/erase-acl.so";
    fs::copy_file(VELDO_HELPER_PRELOAD, aclLibrary);
    veldo::testsupport::setAccessACL(aclLibrary, userMayWrite);

    const auto refused = [&](const std::string& label, const std::string& variable,
                             const std::string& value, const std::string& why) {
        return Case{label, starting(client, {"call", move}, {variable + "=" + value}), false,
                    "its " + variable + " names " + value + ", " + why};
    };
    const std::string notRoots = "which is not root's alone";
    const std::string openFolder = "which lies in a folder others may add to";
    expectEachClosedUnanswered(
        helper,
        {
            refused("a link of the user's in its home", "LD_PRELOAD", inHome, notRoots),
            refused("a link of the user's in root's folder", "LD_PRELOAD", inRoots, notRoots),
            refused("a folder's link of the user's on the way", "LD_PRELOAD", onTheWay, notRoots),
            refused("a library folder through a link of the user's", "LD_LIBRARY_PATH", foldersLink,
                    notRoots),
            refused("root's library in a sticky folder open to all", "LD_PRELOAD", inSticky,
                    openFolder),
            refused("root's link in a sticky folder open to all", "LD_PRELOAD", rootsLinkInSticky,
                    openFolder),
            refused("root's library in a folder the user may write through an ACL", "LD_PRELOAD",
                    aclFolder + "/erase.so", notRoots),
            refused("root's library the user may write through an ACL", "LD_PRELOAD", aclLibrary,
                    notRoots),
        });

    // Links of root's, a ".." on the way, and the system's own links ("/lib" on a merged /usr).
    const std::string current = mac.host("/Library/Current.so"_mac);
    fs::create_symlink("Caches/erase.so", current);
    const std::string folder = mac.host("/Library/Folder"_mac);
    fs::create_symlink(library, folder);
    std::vector<std::string> libraryFolders{"/usr/lib", folder};
    if (fs::is_symlink("/lib") && fs::is_directory("/lib/"))
        libraryFolders.emplace_back("/lib");
    std::string folders;
    for (const std::string& each : libraryFolders)
        folders += (folders.empty() ? "" : ":") + each;
    expectServed(helper, {"LD_PRELOAD=" + current + " " + folder + "/../Caches/erase.so",
                          "LD_LIBRARY_PATH=" + folders});
}

// Names through the process file system are refused, however root's the end a walk from the
// daemon's "/" reaches: there "self" is the daemon, and the client's own descriptors, working
// folder and root are its own to change.
TEST_P(ClientRequirement, LoaderNamesThroughTheProcessFileSystemAreClosedUnanswered)
{
    InstalledHelper helper(mac, options());
    helper.start();
    const std::string library = mac.host("/Library/erase.so"_mac);
    fs::copy_file(VELDO_HELPER_PRELOAD, library);
    const std::string folder = mac.host("/Library"_mac);
    const std::string daemon = "/proc/" + std::to_string(helper.pid());
    const std::string why = ", which leads through the process file system";
    std::vector<Case> cases;
    for (const auto& [variable, value] : {
             std::pair{"LD_PRELOAD", "/proc/self/root" + library},
             std::pair{"LD_PRELOAD", "/proc/thread-self/root" + library},
             std::pair{"LD_PRELOAD", daemon + "/root" + library},
             std::pair{"LD_PRELOAD", "/dev/fd/../root" + library},
             std::pair{"LD_LIBRARY_PATH", "/proc/self/root" + folder},
         })
        cases.push_back(refusedFor(helper, variable, value, "names " + value + why));
    expectEachClosedUnanswered(helper, cases);
}

// Names the loader reads otherwise than the walk would are refused before any step: longer than
// the loader opens, or with a "$" it may expand (the folder it would read for $PLATFORM is the
// user's); so are names that would take the walk more steps than it allows.
TEST_P(ClientRequirement, LoaderNamesTooLongExpandedOrTooCostlyAreClosedUnanswered)
{
    InstalledHelper helper(mac, options());
    helper.start();
    const std::string library = mac.host("/Library/erase.so"_mac);
    fs::copy_file(VELDO_HELPER_PRELOAD, library);
    std::string padded; // "/./././…": with a library or folder, longer than the loader opens
    while (padded.size() < PATH_MAX)
        padded += "/.";
    const std::string longLibrary = padded + library;
    const std::string longFolder = padded + mac.host("/Library"_mac);
    const std::string tokens = mac.host("/Library/Tokens"_mac);
    fs::create_directories(tokens + "/$PLATFORM");
    fs::create_directories(tokens + "/x86_64");
    ASSERT_EQ(::chown((tokens + "/x86_64").c_str(), admin->uid(), admin->gid()), 0);
    // Names within PATH_MAX, each of some 1,100 steps ("usr" and ".." in turn).
    std::string costly;
    for (int name = 0; name < 4; ++name) {
        std::string steps;
        while (steps.size() + library.size() < 3800)
            steps += "/usr/..";
        costly += (costly.empty() ? "" : " ") + steps + library;
    }
    const auto tooLong = [](const std::string& name) {
        return "names a name of " + std::to_string(name.size()) +
               " bytes, longer than any the loader opens";
    };
    Case tooCostly = refusedFor(helper, "LD_PRELOAD", costly, "");
    tooCostly.reason = "its loader variables take more than 4096 steps to follow";
    expectEachClosedUnanswered(
        helper, {
                    refusedFor(helper, "LD_PRELOAD", longLibrary, tooLong(longLibrary)),
                    refusedFor(helper, "LD_LIBRARY_PATH", longFolder, tooLong(longFolder)),
                    refusedFor(helper, "LD_LIBRARY_PATH", tokens + "/$PLATFORM",
                               "names " + tokens + "/$PLATFORM, which holds a \"$\" the loader " +
                                   "may expand"),
                    tooCostly,
                });
}

// A library folder of root's in which the loader first searches a subfolder of the user's
// (glibc-hwcaps, and the older tls, platform and capability ones) is refused; one whose
// subfolders are root's alone is served, a library in one of them loaded (by the client itself:
// the loader ignores the variables in its secure start).
TEST_P(ClientRequirement, LibraryFoldersWithSearchedSubfoldersOfTheUsersAreClosedUnanswered)
{
    InstalledHelper helper(mac, options());
    helper.start();
    // A folder of root's beneath "/Library" with the folders `inside` in it, the last of them
    // `owner`'s.
    const auto libraryFolder = [&](const std::string& name, const std::string& inside,
                                   uid_t owner) {
        const std::string folder = mac.host(platform::MacPath("/Library/" + name));
        fs::create_directories(folder + "/" + inside);
        EXPECT_EQ(::chown((folder + "/" + inside).c_str(), owner, admin->gid()), 0);
        return folder;
    };
    std::vector<Case> cases;
    for (const std::string inside : {"glibc-hwcaps", "glibc-hwcaps/x86-64-v2", "tls", "tls/x86_64",
                                     "x86_64/x86_64", "haswell"}) {
        const std::string folder =
            libraryFolder("Subfolder " + std::to_string(cases.size()), inside, admin->uid());
        cases.push_back(refusedFor(helper, "LD_LIBRARY_PATH", folder,
                                   "names " + folder + ", where the loader searches " + inside +
                                       ", which is not root's alone"));
    }
    expectEachClosedUnanswered(helper, cases);

    const std::string roots = libraryFolder("Roots", "glibc-hwcaps/x86-64-v2", 0);
    libraryFolder("Roots", "tls/x86_64", 0);
    fs::copy_file(VELDO_HELPER_PRELOAD, roots + "/glibc-hwcaps/x86-64-v2/liberase.so");
    expectServed(
        helper, {"LD_LIBRARY_PATH=" + roots, "LD_PRELOAD=liberase.so"},
        {"load-then-call", roots + "/glibc-hwcaps/x86-64-v2/liberase.so", versionEnvelope()});
}

// An environment block larger than any a program starts with, or holding a variable longer than
// any a program starts with, is refused without holding it (here made so in the client's own
// memory); one just within both, beside thousands of mappings of a file with a long name, is
// served.
TEST_P(ClientRequirement, EnvironmentsLargerThanAnyAProgramStartsWithAreRefused)
{
    InstalledHelper helper(mac, options());
    helper.start();
    std::string longName = mac.host(home);
    for (int depth = 0; depth < 15; ++depth)
        longName += "/" + std::string(250, 'd');
    fs::create_directories(longName);
    longName += "/fonts.cache";
    std::ofstream(longName) << "font cache, no code";
    for (fs::path at = longName; at != fs::path(mac.host(home)); at = at.parent_path())
        ASSERT_EQ(::lchown(at.c_str(), admin->uid(), admin->gid()), 0);

    struct Swollen
    {
        std::string label;
        std::size_t entries;
        std::size_t bytes;
        std::string reason; // none: served
    };
    for (const Swollen& test : {
             Swollen{"7 MiB of short variables", 7 * 1024, 1024,
                     "its environment is larger than any a program starts with"},
             Swollen{"a variable of 200,000 bytes", 1, 200000,
                     "its environment holds a variable longer than any a program starts with"},
             Swollen{"46 variables of 131,000 bytes", 46, 131000, ""},
         }) {
        SCOPED_TRACE(test.label);
        auto run = testsupport::spawnClient(mac, helper.client(),
                                            {"swell", std::to_string(test.entries),
                                             std::to_string(test.bytes), "VELDO_FILL=", "x", "",
                                             longName, "3000", "1", "1", versionEnvelope()},
                                            adminUser());
        ASSERT_EQ(run.line(60s).value_or(""), "ready");
        EXPECT_EQ(run.line(60s).value_or(""), test.reason.empty() ? "calls 1 0" : "calls 0 1")
            << helper.log();
        if (!test.reason.empty()) {
            EXPECT_TRUE(helper.logShows("Refusing pid " + std::to_string(run.pid()) + ": " +
                                        test.reason + "\n"))
                << helper.log();
        }
        std::this_thread::sleep_for(kLinesWindow + 20ms); // the next case's line is written too
    }
    expectUntouched();
}

// The data a desktop app maps is no reason to refuse it: files of its user's that hold no code, a
// device of root's that its group may write (as the GPU's nodes are) and shared memory of its own.
// A library mapped only to be read is: the rest of one that hid its code looks just so.
TEST_P(ClientRequirement, MappedDataIsServedAndMappedLibrariesNotRootsAloneAreRefused)
{
    InstalledHelper helper(mac, options());
    helper.start();
    const std::string own = mac.host(home);
    const auto ownedBy = [](const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
        ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    };
    const std::string cache = own + "/fonts.cache-9";
    std::ofstream(cache) << "font cache, no code";
    ownedBy(cache, admin->uid(), admin->gid(), 0644);
    const std::string empty = own + "/empty";
    std::ofstream{empty};
    ownedBy(empty, admin->uid(), admin->gid(), 0644);
    const std::string device = own + "/card0";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0660, ::makedev(1, 5)), 0); // memory, as /dev/zero
    ownedBy(device, 0, admin->gid(), 0660);
    expectServed(helper, {},
                 {"map-then-call", versionEnvelope(), cache, empty, device, "memfd", "sysv"});

    const std::string library = own + "/plugin.so";
    fs::copy_file(VELDO_HELPER_PRELOAD, library);
    ownedBy(library, admin->uid(), admin->gid(), 0644);
    const std::string groupWritable = mac.host("/Library/plugin.so"_mac);
    fs::copy_file(VELDO_HELPER_PRELOAD, groupWritable);
    ownedBy(groupWritable, 0, admin->gid(), 0664);
    std::vector<Case> cases;
    for (const auto& [label, path] :
         {std::pair{"a library of its user's", library},
          std::pair{"a library of root's its group may write", groupWritable}})
        cases.push_back({std::string(label) + ", mapped only to be read",
                         starting(helper.client(), {"map-then-call", move, cache, path}), false,
                         "it maps " + path + ", which is not root's alone"});
    expectEachClosedUnanswered(helper, cases);
}

// A client that ends while the daemon reads its mappings is refused as gone, not for a file its
// vanished memory seemed to map.
TEST_P(ClientRequirement, AClientEndingWhileItsMappingsAreReadIsRefusedAsGone)
{
    testsupport::PausePoint pause;
    auto paused = options();
    paused.environment.push_back("VELDO_HELPER_FAULT=client.maps:" + pause.action());
    InstalledHelper helper(mac, paused);
    helper.start();
    auto run =
        testsupport::spawnClient(mac, helper.client(), {"call", versionEnvelope()}, adminUser());
    const std::string refusal = "Refusing pid " + std::to_string(run.pid()) + ": ";
    ASSERT_TRUE(pause.waitReached()) << helper.log();
    ::kill(run.pid(), SIGKILL);
    run.wait();
    pause.release();
    ASSERT_TRUE(helper.logShows(refusal)) << helper.log();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(helper.logShows(refusal + "it has gone\n", 0ms)) << helper.log();
    EXPECT_EQ(refusalLines(helper.log()), 1u) << helper.log();
}

// From a user and pid namespace of its own, a writer can name another process of that namespace
// (here the genuine client, which made the connection) and user 0 of it as the writer.
TEST_P(ClientRequirement, AWriterNamingTheClientFromItsOwnNamespacesIsClosedUnanswered)
{
    InstalledHelper helper(mac, options());
    helper.start();
    auto run = testsupport::spawnClient(mac, helper.outsideClient(),
                                        {"forge-in-namespace", helper.client(), move}, adminUser());
    const std::string output = run.rest();
    if (output.starts_with("no namespaces"))
        GTEST_SKIP() << "the kernel refuses new user and pid namespaces here: " << output;
    EXPECT_TRUE(unanswered(output)) << output;
    EXPECT_TRUE(helper.logShows("another namespace")) << helper.log();
    EXPECT_EQ(refusalLines(helper.log()), 1u) << helper.log();
    expectUntouched();
}

TEST_P(ClientRequirement, AnOlderAppBuildIsClosedUnanswered)
{
    InstalledHelper helper(mac, options("1"));
    helper.start();
    auto run = testsupport::spawnClient(mac, helper.client(), {"call", move}, adminUser());
    const std::string output = run.rest();
    EXPECT_TRUE(unanswered(output)) << output;
    EXPECT_TRUE(helper.logShows("Refusing pid")) << helper.log();
    EXPECT_EQ(refusalLines(helper.log()), 1u) << helper.log();
    expectUntouched();
}

// The app's files that another account may write through an ACL are not the app's: the genuine
// client is refused until they are root's alone again.
TEST_P(ClientRequirement, AnAppBundleFileAnotherAccountMayWriteIsClosedUnanswered)
{
    InstalledHelper helper(mac, options());
    helper.start();
    const std::string client = helper.client();
    const std::string info = mac.host(testsupport::kTestBundle) + "/Contents/Info.plist";
    const std::string userMayWrite =
        "u::rwx,u:" + std::to_string(admin->uid()) + ":rwx,g::r-x,m::rwx,o::r-x";
    const std::pair<std::string, std::string> files[] = {
        {client, "the app's executable is missing or not root's alone"},
        {info, "the app's Info.plist is missing or not root's alone"},
    };
    for (const auto& [file, reason] : files) {
        veldo::testsupport::setAccessACL(file, userMayWrite);
        expectEachClosedUnanswered(helper,
                                   {{file, starting(client, {"call", move}), false, reason}});
        veldo::testsupport::setAccessACL(file, veldo::testsupport::kPlainACL);
    }
    expectServed(helper);
}

// A process of an account in the app's group (its login gave it the group) could read the group
// token without the set-group-ID start: its client is closed unanswered, however genuine its start.
TEST_P(ClientRequirement, AClientOfAnAccountInTheAppsGroupIsClosedUnanswered)
{
    InstalledHelper helper(mac, options());
    helper.start();
    const auto group = testsupport::clientGroup();
    ASSERT_TRUE(group);
    expectEachClosedUnanswered(helper,
                               {{"a member",
                                 [&] {
                                     return testsupport::spawnClient(
                                         mac, helper.client(), {"call", move},
                                         ClientUser{admin->uid(), admin->gid(), {*group}});
                                 },
                                 false, "it holds the app's group, which no account may hold"}});
}

TEST_P(ClientRequirement, RootAndNonAdministratorsAreAnswered)
{
    auto plain = veldo::testsupport::TestUser::make();
    ASSERT_TRUE(plain);
    plain->homeIn(mac);
    InstalledHelper helper(mac, options());
    helper.start();

    const std::pair<std::optional<ClientUser>, std::string> cases[] = {
        {std::nullopt, std::string(common::kHelperErrorUnknownAccount)},
        {ClientUser{plain->uid(), plain->gid()}, std::string(common::kHelperErrorNotAdministrator)},
    };
    for (const auto& [user, sentence] : cases) {
        auto run = testsupport::spawnClient(mac, helper.client(), {"call", move}, user);
        const std::string line = run.line().value_or("");
        EXPECT_NE(line.find(sentence), std::string::npos) << line << helper.log();
        EXPECT_EQ(run.wait(), 0);
    }
    EXPECT_EQ(refusalLines(helper.log()), 0u) << helper.log();
    expectUntouched();
}

// A database without the app's group.
class NoClientGroup final : public UserDatabase
{
public:
    std::optional<User> user(uid_t uid) const override { return system().user(uid); }
    int groupList(const std::string& name, gid_t base, gid_t* groups, int* count) const override
    {
        return system().groupList(name, base, groups, count);
    }
    std::optional<Group> group(const std::string& name) const override
    {
        return name == common::kClientGroupName ? std::nullopt : system().group(name);
    }
};

// The bundle's executable is the app's only when it is set-group-ID to the app's group, which the
// group database holds, and the bundle's group token is a file of root's and that group's that no
// one else may read and only root may change.
TEST(InstalledClient, IsTheAppsOnlyWithItsExecutableAndTokenOfTheAppsGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the app is installed set-group-ID: run as root";
    const std::string tokenReason =
        "the app's group token is missing, or others may read or change it";
    const std::string executableReason =
        "the app's executable is not set-group-ID " + std::string(common::kClientGroupName);
    struct Installed
    {
        std::string label;
        std::function<void(const std::string& executable, const std::string& token)> change;
        std::string reason; // none: read
        bool withGroup = true;
    };
    const auto chmodded = [](mode_t mode, bool executable) {
        return [=](const std::string& program, const std::string& token) {
            ASSERT_EQ(::chmod((executable ? program : token).c_str(), mode), 0);
        };
    };
    const std::vector<Installed> cases{
        {"as installed", [](auto&, auto&) {}, ""},
        {"the group missing", [](auto&, auto&) {}, "the app's group _veldoclient is missing",
         false},
        {"the executable not set-group-ID", chmodded(0755, true), executableReason},
        {"the executable set-group-ID to another group",
         [](const std::string& program, const std::string&) {
             ASSERT_EQ(::chown(program.c_str(), 0, 0), 0);
             ASSERT_EQ(::chmod(program.c_str(), 02755), 0);
         },
         executableReason},
        {"the token missing", [](auto&, const std::string& token) { fs::remove(token); },
         tokenReason},
        {"the token readable by others", chmodded(0444, false), tokenReason},
        {"the token its group may write", chmodded(0460, false), tokenReason},
        {"the token of root's group",
         [](const std::string&, const std::string& token) {
             ASSERT_EQ(::chown(token.c_str(), 0, 0), 0);
         },
         tokenReason},
        {"the token an account may read through an ACL",
         [](const std::string&, const std::string& token) {
             veldo::testsupport::setAccessACL(token, "u::r--,u:65534:r--,g::r--,m::r--,o::---");
         },
         tokenReason},
    };
    const NoClientGroup noGroup;
    for (const Installed& test : cases) {
        SCOPED_TRACE(test.label);
        veldo::testsupport::FakeMac mac;
        InstalledHelper::Options options;
        options.bindSocket = false;
        InstalledHelper helper(mac, options);
        const std::string token =
            mac.host(testsupport::kTestBundle) + "/" + std::string(common::kClientGroupTokenPath);
        test.change(helper.client(), token);
        std::string reason;
        const auto client = readInstalledClient({testsupport::kTestBundle}, "2", reason,
                                                test.withGroup ? UserDatabase::system() : noGroup);
        EXPECT_EQ(reason, test.reason);
        if (test.reason.empty()) {
            ASSERT_TRUE(client);
            struct stat status
            {
            };
            ASSERT_EQ(::stat(token.c_str(), &status), 0);
            EXPECT_EQ(client->group, testsupport::clientGroup());
            EXPECT_EQ(client->token.inode, status.st_ino);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pinning, ClientRequirement, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "ProcessDescriptors" : "ProcessIds";
                         });

} // namespace
} // namespace veldo::helper

// The request service: caller refusals, request reading, the move and restore batches and their
// stop, the version call beside a running batch, and the flush of the latest reply.
#include "helper/HelperService.h"

#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "base/ScopeGuard.h"
#include "common/HelperFrame.h"
#include "common/HelperRequestEnvelope.h"
#include "common/HelperVersionReply.h"
#include "common/VeldoHelperMoveRequest.h"
#include "common/VeldoHelperProtocol.h"
#include "common/VeldoHelperRestoreRequest.h"
#include "helper/DaemonBuild.h"
#include "helper/HelperFaultPoints.h"
#include "helper/HelperLog.h"
#include "helper/RepeatedLines.h"
#include "tests/helper/MoverTestSupport.h"
#include "tests/helper/PausePoint.h"
#include "tests/support/FakeMac.h"
#include "tests/support/MacPathLiteral.h"
#include "tests/support/TestUsers.h"

namespace veldo::helper {
namespace {

namespace fs = std::filesystem;
namespace helpersupport = veldo::helper::testsupport;
using namespace veldo::testsupport::literals;
using common::VeldoHelperItemResult;
using Outcome = VeldoHelperItemResult::Outcome;

// Builds the text a client sends: the method, with the request's JSON beside it when one is given.
// The version call passes none. The encoding result is dereferenced without a check, so every
// caller relies on its envelope encoding.
std::string envelope(common::HelperMethod method, std::optional<std::string> request = {})
{
    return *common::HelperRequestEnvelope{method, std::move(request)}.encodeJSON();
}

// Each (source, destination) pair becomes one item, in order. An empty list still gives a
// well-formed request, which the service answers with an empty result list.
std::string moveRequest(const std::vector<std::pair<std::string, std::string>>& items)
{
    common::VeldoHelperMoveRequest request;
    for (const auto& [source, destination] : items)
        request.items.push_back({source, destination});
    return *request.encodeJSON();
}

// Pairs here are (Trash path, original path), the reverse of a move's (source, destination). A
// put-back list made from a move list swaps each pair.
std::string restoreRequest(const std::vector<std::pair<std::string, std::string>>& items)
{
    common::VeldoHelperRestoreRequest request;
    for (const auto& [trashPath, originalPath] : items)
        request.items.push_back({trashPath, originalPath});
    return *request.encodeJSON();
}

// Each test gets its own fake Mac, an administrator and a plain account. Test users can only be
// made as root, so elsewhere every test of the fixture is skipped.
class HelperServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps the helper's lines out of the system log, so the tests that capture standard error
        // see what the helper writes.
        testing::setSyslogEnabled(false);
        if (auto made = veldo::testsupport::TestUser::make(/*admin=*/true))
            admin.emplace(std::move(*made));
        if (auto made = veldo::testsupport::TestUser::make())
            plain.emplace(std::move(*made));
        // GTEST_SKIP in SetUp skips the test body, so no test runs without both callers.
        if (!admin || !plain)
            GTEST_SKIP() << "the service's callers are test users: run as root";
        // The administrator's home in the fake Mac; trash() builds its Trash paths from it.
        home = admin->homeIn(mac);
    }

    // Answers a move request of `uid` as the reply envelope.
    common::HelperReplyEnvelope move(uid_t uid, const std::string& request)
    {
        return call(common::HelperMethod::moveToTrash, uid, request);
    }
    common::HelperReplyEnvelope restore(uid_t uid, const std::string& request)
    {
        return call(common::HelperMethod::restore, uid, request);
    }
    // A new service per call, with pid 1234, so nothing a service object holds carries from one
    // call to the next. Process-wide state does carry: the move ledger, the work lock, the
    // inventory limits and the shutdown flag.
    common::HelperReplyEnvelope call(common::HelperMethod method, uid_t uid,
                                     const std::string& request)
    {
        HelperService service(uid, 1234);
        const auto answer = service.handle(envelope(method, request));
        // A readable envelope never ends the connection; only an unreadable one does, as
        // UnreadableEnvelopeIsAnsweredAndClosesTheConnection shows.
        EXPECT_FALSE(answer.closeAfterwards);
        auto decoded = common::HelperReplyEnvelope::decodeJSON(answer.payload);
        EXPECT_TRUE(decoded) << answer.payload;
        // An undecodable reply becomes an empty envelope, so the caller's checks fail rather than
        // read through a missing value.
        return decoded ? *decoded : common::HelperReplyEnvelope{};
    }

    // A Mac path, not a host path: mac.host maps it before the host file system is asked.
    std::string trash(const std::string& name) const { return home.path() + "/.Trash/" + name; }

    veldo::testsupport::FakeMac mac;
    std::optional<veldo::testsupport::TestUser> admin;
    std::optional<veldo::testsupport::TestUser> plain;
    platform::MacPath home;
};

TEST_F(HelperServiceTest, AdministratorsFileIsMovedIntoTheirTrash)
{
    mac.write("/Library/Caches/com.example/cache.db"_mac, "data");
    const auto reply = move(
        admin->uid(), moveRequest({{"/Library/Caches/com.example/cache.db", trash("cache.db")}}));
    // A reply carries either data (the per-item results) or an error sentence; the sentence is
    // printed when data is missing.
    ASSERT_TRUE(reply.data) << reply.error.value_or("");
    const auto decoded = common::VeldoHelperReply::decodeJSON(*reply.data);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->results.size(), 1u);
    EXPECT_EQ(decoded->results[0].outcome, Outcome::done)
        << decoded->results[0].message.value_or("");
    EXPECT_EQ(mac.contents(platform::MacPath(trash("cache.db"))), "data");
    EXPECT_FALSE(fs::exists(mac.host("/Library/Caches/com.example/cache.db"_mac)));

    // A request with no items is still answered with data: a reply listing zero results.
    const auto empty = move(admin->uid(), moveRequest({}));
    ASSERT_TRUE(empty.data);
    EXPECT_EQ(common::VeldoHelperReply::decodeJSON(*empty.data)->results.size(), 0u);
}

// A request writes its item count, the first line of each outcome of its items (the rest are
// counted, as repeated lines are) and the count of each outcome at its end.
TEST_F(HelperServiceTest, ARequestLogsItsCountsAndItsItemsOnlyWithinTheLimit)
{
    // One file that exists plus 499 missing paths makes the 500 items of the first log line.
    constexpr int kMissing = 499;
    const std::string original = "/Library/Caches/com.example/cache.db";
    mac.write(platform::MacPath(original), "data");
    std::vector<std::pair<std::string, std::string>> moves{{original, trash("cache.db")}};
    for (int i = 0; i < kMissing; ++i)
        moves.emplace_back("/Library/Caches/gone " + std::to_string(i), trash(std::to_string(i)));
    const std::string uid = std::to_string(admin->uid());
    // A 60-second window, which is why the count line ends "in the last minute". Handing it to the
    // service makes item lines count per kind there instead of being written each time.
    RepeatedLines itemLines(std::chrono::duration<double>(60.0), {}, "item lines");
    // The caller's standing is given as administrator directly.
    HelperService service(admin->uid(), 1234, {}, UserDatabase::system(),
                          CallerStanding::administrator, nullptr, &itemLines);

    ::testing::internal::CaptureStderr();
    const auto moved =
        service.handle(envelope(common::HelperMethod::moveToTrash, moveRequest(moves)));
    // The second put-back names a Trash item the helper never moved, so it is answered notHandled.
    const auto restored = service.handle(envelope(
        common::HelperMethod::restore,
        restoreRequest({{trash("cache.db"), original}, {trash("gone"), "/Library/Caches/gone"}})));
    // Ending every window writes the pending count. The 499 missing moves wrote their first line,
    // so 498 are counted; done and notHandled each wrote one line.
    itemLines.sweep(/*all=*/true);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(moved.payload.find("error"), std::string::npos) << moved.payload.substr(0, 200);
    EXPECT_EQ(mac.contents(platform::MacPath(original)), "data") << restored.payload;

    const std::vector<std::string> lines{
        "Move of 500 item(s) for uid " + uid,
        "move <private> -> done",
        "move <private> -> missing",
        "Move of 500 item(s) for uid " + uid +
            " ended: 1 done, 499 missing, 0 failed, 0 notHandled",
        "Restore of 2 item(s) for uid " + uid,
        "restore <private> -> done",
        "restore <private> -> notHandled", // the put-back of an item the helper never moved
        "Restore of 2 item(s) for uid " + uid + " ended: 1 done, 0 missing, 0 failed, 1 notHandled",
        "… and 498 more item lines from uid " + uid + " in the last minute",
    };
    std::vector<std::string> written;
    // Collects the text after each line's "] " up to its line feed. Starting the next search at
    // that line feed keeps a later "] " in the same line from being taken as a new line.
    for (std::size_t at = out.find("] "); at != std::string::npos; at = out.find("] ", at)) {
        const auto end = out.find('\n', at);
        written.push_back(out.substr(at + 2, end - at - 2));
        at = end;
    }
    // The comparison is of an ordered list, so the order of the lines is checked as well as their
    // text.
    EXPECT_EQ(written, lines) << out;
}

TEST_F(HelperServiceTest, RefusedCallersAndUnreadableRequestsTouchNothing)
{
    mac.write("/Library/Caches/keep.db"_mac, "data");
    const std::string one = moveRequest({{"/Library/Caches/keep.db", trash("keep.db")}});
    // One item more than the service takes. The whole request is refused as unreadable; none of it
    // is done.
    std::vector<std::pair<std::string, std::string>> many(
        HelperService::kMaximumItems + 1, {"/Library/Caches/keep.db", trash("keep.db")});
    // A restore's shape sent as a move is unreadable: neither request decodes as the other.
    const std::string restoreShaped = R"({"items":[{"trashPath":"/a","originalPath":"/b"}]})";

    struct Case
    {
        std::string label;
        uid_t uid;
        std::string request;
        std::string_view sentence;
    };
    // Root, uid 0, is refused as an unknown account, the same as a uid with no account.
    const std::vector<Case> cases{
        {"root", 0, one, common::kHelperErrorUnknownAccount},
        {"no account", 0x7ffffff0u, one, common::kHelperErrorUnknownAccount},
        {"not an administrator", plain->uid(), one, common::kHelperErrorNotAdministrator},
        {"5001 items", admin->uid(), moveRequest(many), common::kHelperErrorUnreadableRequest},
        {"not JSON", admin->uid(), "items", common::kHelperErrorUnreadableRequest},
        {"the other request's shape", admin->uid(), restoreShaped,
         common::kHelperErrorUnreadableRequest},
    };
    for (const auto& c : cases) {
        const auto reply = move(c.uid, c.request);
        EXPECT_FALSE(reply.data) << c.label;
        EXPECT_EQ(reply.error, std::string(c.sentence)) << c.label;
    }
    // After every refusal the file is still where it was, and nothing reached the Trash.
    EXPECT_EQ(mac.contents("/Library/Caches/keep.db"_mac), "data");
    EXPECT_FALSE(fs::exists(mac.host(platform::MacPath(trash("keep.db")))));
}

TEST_F(HelperServiceTest, MovedFileComesBackOnlyThroughAnAdministratorsReadableRestore)
{
    const std::string original = "/Library/Caches/com.example/cache.db";
    mac.write(platform::MacPath(original), "data");
    ASSERT_TRUE(move(admin->uid(), moveRequest({{original, trash("cache.db")}})).data);

    const std::string one = restoreRequest({{trash("cache.db"), original}});
    const std::vector<std::pair<std::string, std::string>> many(HelperService::kMaximumItems + 1,
                                                                {trash("cache.db"), original});
    // A move-shaped request sent to restore is refused as unreadable, just as the reverse is for a
    // move.
    const std::vector<std::tuple<uid_t, std::string, std::string_view>> refused{
        {0, one, common::kHelperErrorUnknownAccount},
        {plain->uid(), one, common::kHelperErrorNotAdministrator},
        {admin->uid(), restoreRequest(many), common::kHelperErrorUnreadableRequest},
        {admin->uid(), moveRequest({{trash("cache.db"), original}}),
         common::kHelperErrorUnreadableRequest},
    };
    for (const auto& [uid, request, sentence] : refused) {
        const auto reply = restore(uid, request);
        EXPECT_FALSE(reply.data) << sentence;
        EXPECT_EQ(reply.error, std::string(sentence));
    }
    // The refusals left the moved file in the Trash.
    EXPECT_EQ(mac.contents(platform::MacPath(trash("cache.db"))), "data");

    const auto reply = restore(admin->uid(), one);
    ASSERT_TRUE(reply.data) << reply.error.value_or("");
    const auto decoded = common::VeldoHelperReply::decodeJSON(*reply.data);
    ASSERT_TRUE(decoded && decoded->results.size() == 1u);
    EXPECT_EQ(decoded->results[0].outcome, Outcome::done)
        << decoded->results[0].message.value_or("");
    EXPECT_EQ(mac.contents(platform::MacPath(original)), "data");
    EXPECT_FALSE(fs::exists(mac.host(platform::MacPath(trash("cache.db")))));
}

TEST_F(HelperServiceTest, ALargeCleanupIsUndoneWholeWhateverAnotherAccountMoves)
{
    auto second = veldo::testsupport::TestUser::make(/*admin=*/true);
    if (!second)
        GTEST_SKIP() << "the second caller is a test user: run as root";
    const platform::MacPath secondHome = second->homeIn(mac);
    // Counts results by outcome name. A reply with no data, or data that doesn't decode, gives an
    // empty map, which no expected count equals.
    auto outcomes = [](const common::HelperReplyEnvelope& reply) {
        std::map<std::string, std::size_t> counts;
        if (!reply.data)
            return counts;
        const auto decoded = common::VeldoHelperReply::decodeJSON(*reply.data);
        for (const auto& result : decoded ? decoded->results : std::vector<VeldoHelperItemResult>{})
            ++counts[std::string(base::rawValue(result.outcome))];
        return counts;
    };
    using Counts = std::map<std::string, std::size_t>;

    // Every write to the state folder is flushed to disk, which makes thousands of them take
    // minutes on a slow disk: the state folder is a tmpfs of the test's own mount namespace (the
    // items and the Trash stay on the disk).
    const int status = helpersupport::inPrivateMountNamespace([&] {
        // The state folder's host path, made first so that the tmpfs has a mount point.
        const std::string state = mac.host(common::stateDirectoryURL());
        fs::create_directories(state);
        // 77 asks the caller to skip: the mount namespace or tmpfs isn't available here.
        if (::mount("veldo-state", state.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0)
            return 77;
        // More items than the ledger once held for all accounts together, in one request.
        constexpr std::size_t kItems = 2500;
        std::vector<std::pair<std::string, std::string>> moves;
        std::vector<std::pair<std::string, std::string>> restores;
        // Each file holds its own index, so a put-back to the wrong original shows in its
        // contents.
        for (std::size_t i = 0; i < kItems; ++i) {
            const std::string original = "/Library/Caches/Big/item " + std::to_string(i);
            mac.write(platform::MacPath(original), std::to_string(i));
            moves.emplace_back(original, trash("item " + std::to_string(i)));
            restores.emplace_back(trash("item " + std::to_string(i)), original);
        }
        const auto moved = move(admin->uid(), moveRequest(moves));
        EXPECT_EQ(outcomes(moved), (Counts{{"done", kItems}})) << moved.error.value_or("");

        // Another administrator's batch afterwards takes none of those records.
        std::vector<std::pair<std::string, std::string>> others;
        for (int i = 0; i < 10; ++i) {
            const std::string original = "/Library/Caches/Other/item " + std::to_string(i);
            mac.write(platform::MacPath(original), "other");
            others.emplace_back(original, secondHome.path() + "/.Trash/item " + std::to_string(i));
        }
        // The second administrator's files go to their own Trash, between the first account's move
        // and its put-back.
        EXPECT_EQ(outcomes(move(second->uid(), moveRequest(others))), (Counts{{"done", 10}}));

        const auto back = restore(admin->uid(), restoreRequest(restores));
        EXPECT_EQ(outcomes(back), (Counts{{"done", kItems}})) << back.error.value_or("");
        // Samples every 499th item: 0, 499, 998, 1497, 1996 and 2495, six of the 2500.
        for (std::size_t i = 0; i < kItems; i += 499)
            EXPECT_EQ(mac.contents(platform::MacPath(restores[i].second)), std::to_string(i));
        EXPECT_TRUE(fs::is_empty(mac.host(platform::MacPath(home.path() + "/.Trash"))));
        // The lambda's result becomes status: 1 when any check inside it failed, 0 otherwise.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (status == 77)
        GTEST_SKIP() << "no mount namespace or tmpfs for the state folder here";
    EXPECT_EQ(status, 0);
}

// Sets the inventory limits every mover of the service is made with; the daemon's come back when
// it goes.
class InventoryLimitsForTest
{
public:
    // Changes a process-wide value that every service reads when it makes a mover. Only one of
    // these may be alive at a time.
    explicit InventoryLimitsForTest(HelperTrashMover::InventoryLimits limits)
    {
        HelperService::inventoryLimits() = limits;
    }
    InventoryLimitsForTest(const InventoryLimitsForTest&) = delete;
    InventoryLimitsForTest& operator=(const InventoryLimitsForTest&) = delete;
    // Resetting to the default brings back the daemon's limits. Without this, a later test would
    // run under these limits.
    ~InventoryLimitsForTest() { HelperService::inventoryLimits() = {}; }
};

std::vector<VeldoHelperItemResult> resultsOf(const common::HelperReplyEnvelope& reply)
{
    EXPECT_TRUE(reply.data) << reply.error.value_or("");
    // An empty Error result when data is missing, so both sides of the conditional have the same
    // type.
    const auto decoded = reply.data ? common::VeldoHelperReply::decodeJSON(*reply.data)
                                    : Result<common::VeldoHelperReply>(Error{});
    return decoded ? decoded->results : std::vector<VeldoHelperItemResult>{};
}

// What sends an item to the app's administrator script: not handled, as the helper doesn't
// manage it, with the sentence of the helper's records that can't take it.
void expectLeftForTheScript(const VeldoHelperItemResult& result, const std::string& what)
{
    // Only this outcome, reason, message and the absence of a destination are checked.
    EXPECT_EQ(result.outcome, Outcome::notHandled) << what;
    EXPECT_EQ(result.reason, VeldoHelperItemResult::Reason::notManaged) << what;
    EXPECT_EQ(result.message, "Veldo's helper couldn't prepare a private folder in your Trash.")
        << what;
    EXPECT_FALSE(result.destination) << what;
}

// A result as the reply carries it, so that a comparison says what differs.
std::string asSent(const VeldoHelperItemResult& result)
{
    // Encodes the result as the reply carries it. A mismatch then prints both as JSON, field by
    // field, instead of as opaque objects.
    common::VeldoHelperReply reply;
    reply.results.push_back(result);
    return reply.encodeJSON().value_or("");
}

// The identity of the host object at `path`, not following a link.
std::pair<dev_t, ino_t> identityOf(const std::string& path)
{
    // lstat gives the link itself, not its target. Device and inode tell the same object apart
    // from a copy with the same contents.
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

// Every entry of the host tree at `path` (itself included) by relative path, with its identity.
std::map<std::string, std::pair<dev_t, ino_t>> treeOf(const std::string& path)
{
    // Maps each relative path to its identity; the root itself is ".". The directory iterator
    // doesn't follow links to folders by default, so a link counts as one entry.
    std::map<std::string, std::pair<dev_t, ino_t>> tree;
    const auto add = [&](const fs::path& entry) {
        tree[fs::relative(entry, path).string()] = identityOf(entry);
    };
    // The root is added too, so replacing the folder itself shows up as a change.
    add(path);
    for (const auto& entry : fs::recursive_directory_iterator(path))
        add(entry.path());
    return tree;
}

TEST_F(HelperServiceTest, ATreeOverTheInventoryCapIsLeftWholeWhereItWas)
{
    // A cap of 20 entries per tree. The 1 GiB account budget is far above anything these trees
    // need, so only the entry cap decides here.
    const InventoryLimitsForTest limits({.entries = 20, .accountBytes = std::uint64_t{1} << 30});
    // 21 entries (the folder, 4 branches of 4), 20 entries (the folder, 19 branches), a file.
    const std::string over = mac.host(mac.wideTree("/Library/Caches/Over"_mac, 4, 4));
    // Exactly 20 entries moves, while Over's 21 does not: the cap allows a tree of its own size.
    mac.wideTree("/Library/Caches/AtTheCap"_mac, 19, 0);
    mac.write("/Library/Caches/file.txt"_mac, "x");
    const auto before = treeOf(over);

    const auto results =
        resultsOf(move(admin->uid(), moveRequest({
                                         {"/Library/Caches/Over", trash("Over")},
                                         {"/Library/Caches/AtTheCap", trash("AtTheCap")},
                                         {"/Library/Caches/file.txt", trash("file.txt")},
                                     })));
    ASSERT_EQ(results.size(), 3u);
    expectLeftForTheScript(results[0], "over the cap");
    EXPECT_EQ(results[1].outcome, Outcome::done) << results[1].message.value_or("");
    EXPECT_EQ(results[2].outcome, Outcome::done) << results[2].message.value_or("");
    // Untouched, every entry where it was; nothing of it in the Trash, journaled or recorded.
    EXPECT_EQ(treeOf(over), before);
    std::set<std::string> inTrash;
    for (const auto& entry :
         fs::directory_iterator(mac.host(platform::MacPath(home.path() + "/.Trash"))))
        inTrash.insert(entry.path().filename().string());
    EXPECT_EQ(inTrash, (std::set<std::string>{"AtTheCap", "file.txt"}));
    // The ledger is process-wide. It holds records only for the two items moved, and its staging
    // journal is empty, so nothing of Over was half-staged.
    common::HelperMoveLedger* ledger = HelperService::moveLedger();
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(ledger->records().size(), 2u);
    EXPECT_TRUE(ledger->stagingJournal().records().value().empty());
}

// Items of one request that name the same thing again, however spelt, get the first answer with
// their own path, and cost nothing more: the folder over the cap named four more times leaves
// room in the request's counts for the folder after it (which four counts of it would spend).
TEST_F(HelperServiceTest, AnItemNamedAgainIsAnsweredAsTheFirstTime)
{
    const InventoryLimitsForTest limits({.entries = 20, .accountBytes = std::uint64_t{1} << 30});
    mac.write("/Library/Caches/file.txt"_mac, "x");
    mac.write("/private/var/db/receipts/com.example.bom"_mac, "bom");
    // Over is counted once: 21 entries, plus Mid's 10, is 31 of the request's budget of 80. Five
    // counts of Over would be 105, leaving nothing for Mid.
    const std::string over = mac.host(mac.wideTree("/Library/Caches/Over"_mac, 4, 4)); // 21
    mac.wideTree("/Library/Caches/Mid"_mac, 9, 0);                                     // 10
    const auto before = treeOf(over);

    struct Item
    {
        std::string source;
        std::string destination;
        std::size_t answeredAs; // the item whose answer it gets
    };
    const std::vector<Item> items{
        {"/Library/Caches/file.txt", trash("file.txt"), 0},
        {"/Library/Caches//file.txt", trash("other.txt"), 0},
        {"/var/db/receipts/com.example.bom", trash("com.example.bom"), 2},
        {"/private/var/db/receipts/com.example.bom/", trash("com.example.bom"), 2},
        {"/Library/Caches/Over", trash("Over"), 4},
        {"/Library/Caches/Over/", trash("Over"), 4},
        {"//Library/Caches/Over", trash("Over 2"), 4},
        {"/Library//Caches///Over//", trash("Over"), 4},
        {"/Library/Caches/Over", trash("Over"), 4},
        {"/Library/Caches/./Over", trash("Over"), 9}, // not a spelling the helper takes
        {"/Library/Caches/Mid", trash("Mid"), 10},
        {"/Library/Caches/./Over", trash("Over"), 9},
    };
    std::vector<std::pair<std::string, std::string>> request;
    for (const Item& item : items)
        request.emplace_back(item.source, item.destination);
    const auto results = resultsOf(move(admin->uid(), moveRequest(request)));
    ASSERT_EQ(results.size(), items.size());
    for (std::size_t at = 0; at < items.size(); ++at) {
        // The expected result is the one whose answer this item shares, with this item's own path
        // in it. Every other field must match in the encoded form.
        VeldoHelperItemResult expected = results[items[at].answeredAs];
        expected.path = items[at].source;
        EXPECT_EQ(asSent(results[at]), asSent(expected));
    }
    EXPECT_EQ(results[0].outcome, Outcome::done) << results[0].message.value_or("");
    EXPECT_EQ(results[0].destination, trash("file.txt"));
    EXPECT_EQ(results[2].outcome, Outcome::done) << results[2].message.value_or("");
    expectLeftForTheScript(results[4], "over the cap");
    // "./" is not a spelling the helper accepts, so the item fails. The later item of the same
    // spelling gets the same failure.
    EXPECT_EQ(results[9].outcome, Outcome::failed);
    EXPECT_EQ(results[10].outcome, Outcome::done) << results[10].message.value_or("");
    EXPECT_EQ(treeOf(over), before);
    std::set<std::string> inTrash;
    for (const auto& entry :
         fs::directory_iterator(mac.host(platform::MacPath(home.path() + "/.Trash"))))
        inTrash.insert(entry.path().filename().string());
    // The second spelling of file.txt, with its own destination other.txt, got the first item's
    // answer, so nothing reached other.txt.
    EXPECT_EQ(inTrash, (std::set<std::string>{"file.txt", "com.example.bom", "Mid"}));

    // A put-back named again is answered as the first; the same Trash item with another original
    // path is another item.
    const std::vector<Item> back{
        {trash("file.txt"), "/Library/Caches/file.txt", 0},
        {home.path() + "/.Trash//file.txt", "/Library/Caches//file.txt", 0},
        {trash("Mid"), "/Library/Caches/Elsewhere", 2},
        {trash("Mid"), "/Library/Caches/Mid", 3},
        {trash("Mid") + "/", "/Library/Caches/Mid/", 3},
    };
    request.clear();
    for (const Item& item : back)
        request.emplace_back(item.source, item.destination);
    const auto restored = resultsOf(restore(admin->uid(), restoreRequest(request)));
    ASSERT_EQ(restored.size(), back.size());
    for (std::size_t at = 0; at < back.size(); ++at) {
        VeldoHelperItemResult expected = restored[back[at].answeredAs];
        expected.path = back[at].source;
        EXPECT_EQ(asSent(restored[at]), asSent(expected));
    }
    EXPECT_EQ(restored[0].outcome, Outcome::done) << restored[0].message.value_or("");
    // The same Trash item with another original path is another item, and it is answered
    // notHandled. Mid stays in the Trash for the item after it to put back.
    EXPECT_EQ(restored[2].outcome, Outcome::notHandled);
    EXPECT_EQ(restored[3].outcome, Outcome::done) << restored[3].message.value_or("");
    EXPECT_EQ(mac.contents("/Library/Caches/file.txt"_mac), "x");
    // One of Mid's branches back in place shows that the whole folder returned.
    EXPECT_TRUE(fs::is_directory(mac.host("/Library/Caches/Mid/b8"_mac)));
}

// The counts before the moves of one request visit at most four times the entry cap: a folder
// named again under another path (a bind mount of it) is not counted again, and once the counts
// have spent their budget, a later folder is left to the script uncounted while a file still
// moves.
TEST_F(HelperServiceTest, ARequestsCountsStopAtTheirBudgetAndCountNoFolderTwice)
{
    const InventoryLimitsForTest limits({.entries = 20, .accountBytes = std::uint64_t{1} << 30});
    // The request's counting budget: four times the entry cap, 80 for a cap of 20.
    const std::size_t budget = HelperService::inventoryLimits().countedPerRequest();
    ASSERT_EQ(budget, 80u);
    const int status = helpersupport::inPrivateMountNamespace([&] {
        const std::string over = mac.host(mac.wideTree("/Library/Caches/Over"_mac, 4, 4)); // 21
        std::vector<std::pair<std::string, std::string>> request{
            {"/Library/Caches/Over", trash("Over")}};
        // Three bind mounts of Over. Each names the same folder again, so none is counted a second
        // time, and each is left to the script as Over is.
        for (int alias = 1; alias <= 3; ++alias) {
            const std::string name = "Alias " + std::to_string(alias);
            const std::string at =
                mac.host(mac.mkdir(platform::MacPath("/Library/Caches/" + name)));
            if (::mount(over.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return 77;
            request.emplace_back("/Library/Caches/" + name, trash(name));
        }
        mac.wideTree("/Library/Caches/Mid"_mac, 9, 0); // 10
        request.emplace_back("/Library/Caches/Mid", trash("Mid"));
        // Trees over the cap until the counts have visited more than the budget: each costs its
        // 21 entries, the last what was left and one more.
        std::size_t counted = 21 + 10;
        int trees = 0;
        for (; counted <= budget; ++trees) {
            counted += std::min<std::size_t>(21, budget - counted + 1);
            const std::string name = "Tree " + std::to_string(trees);
            mac.wideTree(platform::MacPath("/Library/Caches/" + name), 4, 4);
            request.emplace_back("/Library/Caches/" + name, trash(name));
        }
        mac.wideTree("/Library/Caches/Late"_mac, 1, 0);
        mac.write("/Library/Caches/late.txt"_mac, "late");
        request.emplace_back("/Library/Caches/Late", trash("Late"));
        request.emplace_back("/Library/Caches/late.txt", trash("late.txt"));

        const auto results = resultsOf(move(admin->uid(), moveRequest(request)));
        EXPECT_EQ(results.size(), request.size());
        if (results.size() != request.size())
            return 1;
        for (std::size_t at = 0; at < results.size(); ++at) {
            const std::string& source = request[at].first;
            EXPECT_EQ(results[at].path, source);
            // Only Mid and the late file move. Late, a folder of 2 entries met after the budget is
            // spent, is left uncounted even though it is under the cap.
            if (source.ends_with("Mid") || source.ends_with("late.txt"))
                EXPECT_EQ(results[at].outcome, Outcome::done)
                    << source << ": " << results[at].message.value_or("");
            else
                expectLeftForTheScript(results[at], source);
        }
        // Everything left to the script is still in place: Late's branch, the deepest level of
        // Over, and the last tree.
        EXPECT_TRUE(fs::is_directory(mac.host("/Library/Caches/Late/b0"_mac)));
        EXPECT_TRUE(fs::is_directory(over + "/b3/l3"));
        EXPECT_TRUE(fs::is_directory(
            mac.host(platform::MacPath("/Library/Caches/Tree " + std::to_string(trees - 1)))));
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (status == 77)
        GTEST_SKIP() << "no mount namespace or bind mounts here";
    EXPECT_EQ(status, 0);
}

// A tree whose inventory could not be complete would be refused by the put-back: the script moves
// it, whole, and the helper takes the rest.
TEST_F(HelperServiceTest, TreesThatCouldNotBePutBackWholeAreLeftWhereTheyWere)
{
    // A folder holding one file under two names; folders 300 levels deep (the walk enters 256).
    mac.write("/Library/Caches/Linked/Contents/MacOS/tool"_mac, "t");
    // One file under two names, which the folder's inventory could not record whole.
    mac.hardlink("/Library/Caches/Linked/Contents/MacOS/tool"_mac,
                 "/Library/Caches/Linked/Contents/Resources/tool"_mac);
    std::string deep = "/Library/Caches/Deep";
    for (int level = 0; level < 300; ++level)
        deep += "/d";
    mac.mkdir(platform::MacPath(deep));
    mac.mkdir("/Library/Caches/Plain/a/b"_mac);
    mac.write("/Library/Caches/Plain/a/f"_mac, "x");
    const auto linked = treeOf(mac.host("/Library/Caches/Linked"_mac));
    // The deep tree by its two ends (a relative path per entry would cost a look-up per level).
    const auto ends = [&] {
        return std::pair(identityOf(mac.host("/Library/Caches/Deep"_mac)),
                         identityOf(mac.host(platform::MacPath(deep))));
    };
    const auto deepEnds = ends();

    const auto results =
        resultsOf(move(admin->uid(), moveRequest({
                                         {"/Library/Caches/Linked", trash("Linked")},
                                         {"/Library/Caches/Deep", trash("Deep")},
                                         {"/Library/Caches/Plain", trash("Plain")},
                                     })));
    ASSERT_EQ(results.size(), 3u);
    expectLeftForTheScript(results[0], "a file under two names");
    expectLeftForTheScript(results[1], "deeper than the walk");
    EXPECT_EQ(results[2].outcome, Outcome::done) << results[2].message.value_or("");
    EXPECT_EQ(treeOf(mac.host("/Library/Caches/Linked"_mac)), linked);
    EXPECT_EQ(ends(), deepEnds);
    std::set<std::string> inTrash;
    for (const auto& entry :
         fs::directory_iterator(mac.host(platform::MacPath(home.path() + "/.Trash"))))
        inTrash.insert(entry.path().filename().string());
    EXPECT_EQ(inTrash, (std::set<std::string>{"Plain"}));
    common::HelperMoveLedger* ledger = HelperService::moveLedger();
    ASSERT_NE(ledger, nullptr);
    // Only Plain is recorded; nothing of the refused trees is left staged.
    EXPECT_EQ(ledger->records().size(), 1u);
    EXPECT_TRUE(ledger->stagingJournal().records().value().empty());
}

TEST_F(HelperServiceTest, AnAccountAtItsInventoryBudgetGetsNoMoreWhileAnotherIsServed)
{
    auto second = veldo::testsupport::TestUser::make(/*admin=*/true);
    if (!second)
        GTEST_SKIP() << "the second caller is a test user: run as root";
    const platform::MacPath secondHome = second->homeIn(mac);
    // Room for the inventories of two files (66 bytes each) per account.
    const InventoryLimitsForTest limits({.entries = 1000, .accountBytes = 2 * 66});
    for (const char* name : {"a", "b", "c", "d", "e"})
        mac.write(platform::MacPath(std::string("/Library/Caches/") + name), name);
    const auto item = [this](const char* name, const platform::MacPath& to) {
        return std::pair<std::string, std::string>(std::string("/Library/Caches/") + name,
                                                   to.path() + "/.Trash/" + name);
    };

    auto results = resultsOf(
        move(admin->uid(), moveRequest({item("a", home), item("b", home), item("c", home)})));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].outcome, Outcome::done) << results[0].message.value_or("");
    EXPECT_EQ(results[1].outcome, Outcome::done) << results[1].message.value_or("");
    expectLeftForTheScript(results[2], "the first account's third file");
    EXPECT_EQ(mac.contents("/Library/Caches/c"_mac), "c");
    common::HelperMoveLedger* ledger = HelperService::moveLedger();
    ASSERT_NE(ledger, nullptr);
    // The ledger charges the account for exactly the two files it moved.
    EXPECT_EQ(ledger->inventoryBytes(admin->uid()), 2u * 66u);
    // A daemon that starts again finds what the account's inventories hold.
    const auto loaded = common::HelperMoveLedger::load(common::stateDirectoryURL());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->inventoryBytes(admin->uid()), 2u * 66u);

    // Another account has its own budget.
    results = resultsOf(move(second->uid(), moveRequest({item("d", secondHome)})));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Outcome::done) << results[0].message.value_or("");

    // A put-back gives its record's bytes back: the third file goes then.
    results = resultsOf(restore(admin->uid(), restoreRequest({{trash("a"), "/Library/Caches/a"}})));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Outcome::done) << results[0].message.value_or("");
    EXPECT_EQ(mac.contents("/Library/Caches/a"_mac), "a");
    // The put-back of a returned its 66 bytes, so c fits. That fills the budget again, and e is
    // left.
    results = resultsOf(move(admin->uid(), moveRequest({item("c", home), item("e", home)})));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, Outcome::done) << results[0].message.value_or("");
    expectLeftForTheScript(results[1], "the first account's file past its budget again");
    EXPECT_EQ(mac.contents("/Library/Caches/e"_mac), "e");
}

TEST_F(HelperServiceTest, UnreadableEnvelopeIsAnsweredAndClosesTheConnection)
{
    HelperService service(admin->uid(), 1234);
    // An empty text, bytes that are not UTF-8, an unknown method and a JSON array: each is
    // answered as unreadable and ends the connection.
    for (const std::string text : {"", "\xff\xfe", R"({"method":"erase"})", R"([1,2])"}) {
        const auto answer = service.handle(text);
        EXPECT_TRUE(answer.closeAfterwards) << text;
        EXPECT_EQ(common::HelperReplyEnvelope::decodeJSON(answer.payload)->error,
                  std::string(common::kHelperErrorUnreadableRequest));
    }
}

TEST_F(HelperServiceTest, VersionIsAnsweredWhileABatchHoldsTheWorkLock)
{
    // Holds the lock as if a batch were running. The guard releases it when the test ends, even
    // when an ASSERT ends it early.
    HelperService::workLock().acquire(admin->uid());
    const base::ScopeGuard batch([] { HelperService::workLock().release(); });
    // A plain account is asked: the version call needs no administrator standing and no work lock.
    HelperService service(plain->uid(), 1234);
    const auto answer = service.handle(envelope(common::HelperMethod::version));
    const auto version = common::HelperVersionReply::decodeJSON(answer.payload);
    ASSERT_TRUE(version) << answer.payload;
    EXPECT_EQ(version->protocolVersion, 3);
    EXPECT_EQ(version->build, "2");
    EXPECT_EQ(version->build, daemonBuild());
}

TEST(HelperServiceBuild, MissingOrOddBundleVersionIsBuildZero)
{
    // A CFBundleVersion string is taken as it stands. A missing key, or a value that isn't a
    // string, gives "0".
    EXPECT_EQ(buildOfInfoPlist(
                  R"(<plist><dict><key>CFBundleVersion</key><string>17.2</string></dict></plist>)"),
              "17.2");
    EXPECT_EQ(buildOfInfoPlist(
                  R"(<plist><dict><key>CFBundleName</key><string>x</string></dict></plist>)"),
              "0");
    EXPECT_EQ(buildOfInfoPlist(
                  R"(<plist><dict><key>CFBundleVersion</key><integer>3</integer></dict></plist>)"),
              "0");
}

TEST(HelperServiceBundles, OnlyAnAppThreeLevelsUpIsProtected)
{
    // The executable sits in Veldo.app/Contents/MacOS. Three levels up from it is the .app bundle,
    // which is protected.
    EXPECT_EQ(HelperService::protectedBundlesFor(
                  "/Applications/Veldo.app/Contents/MacOS/orbelkan.Veldo.Helper"_mac),
              std::vector<platform::MacPath>{"/Applications/Veldo.app"_mac});
    EXPECT_TRUE(HelperService::protectedBundlesFor("/usr/local/libexec/bin/helper"_mac).empty());
    EXPECT_TRUE(HelperService::protectedBundlesFor(std::nullopt).empty());
}

// The shutdown flag is set once for the whole process, so this runs in a child that reports by
// its exit status: 0 when every check held, else the number of the first that failed.
TEST_F(HelperServiceTest, ShutdownAtTheThirdItemStopsTheRestAndRefusesTheNextRequest)
{
    // Ten files, f1 to f10. The shutdown comes at the third, so f4 onward must still be in Caches.
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "f" + std::to_string(i);
        mac.write(platform::MacPath("/Library/Caches/" + name), "x");
        items.emplace_back("/Library/Caches/" + name, trash(name));
    }
    const std::string request = moveRequest(items);
    const uid_t uid = admin->uid();
    const uid_t other = plain->uid();
    EXPECT_EXIT(
        {
            helpersupport::PausePoint pause;
            testing::setFaultPoints("move.staged:" + pause.action());
            common::HelperReplyEnvelope reply;
            std::thread batch([&] { reply = move(uid, request); });
            for (int item = 1; item <= 3; ++item) {
                // Each wait is for one item reaching the staged fault point. Exit codes 1 to 6
                // name the check that failed.
                if (!pause.waitReached())
                    std::_Exit(1);
                if (item == 3) {
                    // The batch holds the work lock; the version call does not wait for it.
                    const auto version =
                        HelperService(other, 1).handle(envelope(common::HelperMethod::version));
                    // The batch is paused and still holds the work lock, yet the version call is
                    // answered.
                    if (!common::HelperVersionReply::decodeJSON(version.payload))
                        std::_Exit(2);
                    // The flag is set before the third item is released, so every item after it
                    // sees the stop.
                    HelperService::shutdownFlag().set();
                }
                // Lets the paused batch go on to its next item or to its end.
                pause.release();
            }
            batch.join();
            testing::setFaultPoints("");
            const auto decoded = common::VeldoHelperReply::decodeJSON(reply.data.value_or(""));
            if (!decoded || decoded->results.size() != 10)
                std::_Exit(3);
            for (std::size_t i = 0; i < 10; ++i) {
                const auto& result = decoded->results[i];
                const bool stopped =
                    result.outcome == Outcome::notHandled &&
                    result.reason == VeldoHelperItemResult::Reason::stopped &&
                    result.path == items[i].first &&
                    result.message == "Veldo's helper stopped before it got to this item.";
                // The third item, in hand at the stop, ends as the mover decides.
                if ((i < 2 && result.outcome != Outcome::done) || (i >= 3 && !stopped))
                    std::_Exit(4);
            }
            if (move(uid, request).error != std::string(common::kHelperErrorShuttingDown))
                std::_Exit(5);
            std::_Exit(fs::exists(mac.host("/Library/Caches/f4"_mac)) ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

// As above, in a child: the items of a restore not yet begun at the stop stay in the Trash and are
// answered with their Trash paths.
TEST_F(HelperServiceTest, ShutdownDuringARestoreAnswersTheRestByTheirTrashPaths)
{
    std::vector<std::pair<std::string, std::string>> moves;
    std::vector<std::pair<std::string, std::string>> restores;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "r" + std::to_string(i);
        mac.write(platform::MacPath("/Library/Caches/" + name), "x");
        moves.emplace_back("/Library/Caches/" + name, trash(name));
        restores.emplace_back(trash(name), "/Library/Caches/" + name);
    }
    const auto moved = move(admin->uid(), moveRequest(moves));
    ASSERT_TRUE(moved.data) << moved.error.value_or("");
    const std::string request = restoreRequest(restores);
    const uid_t uid = admin->uid();
    EXPECT_EXIT(
        {
            helpersupport::PausePoint pause;
            testing::setFaultPoints("restore.staged:" + pause.action());
            common::HelperReplyEnvelope reply;
            std::thread batch([&] { reply = restore(uid, request); });
            if (!pause.waitReached())
                std::_Exit(1);
            HelperService::shutdownFlag().set();
            pause.release();
            batch.join();
            testing::setFaultPoints("");
            const auto decoded = common::VeldoHelperReply::decodeJSON(reply.data.value_or(""));
            if (!decoded || decoded->results.size() != 3)
                std::_Exit(2);
            for (std::size_t i = 1; i < 3; ++i) {
                // Items two and three never began. Each is answered stopped with its Trash path
                // and is still in the Trash; the first item isn't checked.
                const auto& result = decoded->results[i];
                if (result.outcome != Outcome::notHandled ||
                    result.reason != VeldoHelperItemResult::Reason::stopped ||
                    result.path != restores[i].first ||
                    !fs::exists(mac.host(platform::MacPath(restores[i].first))))
                    std::_Exit(3);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HelperServiceTest, FlushWaitsForTheLatestRepliesSend)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const base::UniqueFd client(pair[1]);
    auto connection =
        std::make_shared<HelperConnection>(base::UniqueFd(pair[0]), admin->uid(), 1234);
    HelperService service(admin->uid(), 1234, connection);
    const auto answer =
        service.handle(envelope(common::HelperMethod::moveToTrash, moveRequest({})));
    // Handling a request leaves its reply owed on the connection, and no one has sent it yet, so a
    // 50 ms wait gives up.
    EXPECT_FALSE(connection->waitForReplies(std::chrono::milliseconds(50)));

    // Sends the reply 100 ms later, long enough for the flush below to be waiting when the send
    // arrives.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connection->sendReply(answer.payload);
    });
    // Returns once the latest reply has gone out, within two seconds. A zero wait then reports
    // nothing owed.
    HelperService::flushPendingReply(std::chrono::seconds(2));
    EXPECT_TRUE(connection->waitForReplies(std::chrono::milliseconds(0)));
    sender.join();
    // The client end receives exactly one frame, holding the payload the service produced.
    EXPECT_EQ(common::readFrame(client.get()).value(), answer.payload);
}

} // namespace
} // namespace veldo::helper

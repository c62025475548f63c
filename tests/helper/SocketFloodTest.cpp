// Floods through the genuine client. From one account that is no administrator: 5,000 idle
// connections, then 32 connections that each announce a 16 MiB frame, send all of it but its last
// byte and stall; throughout, the daemon stays small (resident memory under 64 MiB, fewer than
// 100 threads) and serves an administrator's moves. From eight such accounts at once, both ways:
// an administrator's moves of 200 KB are answered every time. And two requests of 16 MiB of an
// administrator at once: afterwards the daemon is small again. And moves of trees of a million and
// of 400,000 files: the state folder keeps at most one inventory of the capped size, and the
// daemon is small again afterwards. Four such accounts whose genuine clients call on four
// connections each with environments of 60 MiB, then of 6 MiB beside 14,000 mappings of a file
// with a 4,000-byte name: the daemon stays under 64 MiB and serves an administrator's moves. And
// the time the daemon spends on one version call of a client whose loader variables hold long
// names. And one request that names a folder over the inventory cap 200 times, or 200 folders
// over it, while another administrator moves a file; and 16 such requests of one administrator at
// once while another moves a file. Prints its figures; labelled long.
#include <algorithm>
#include <atomic>
#include <climits>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/RawValue.h"
#include "common/HelperFrame.h"
#include "common/HelperItemInventory.h"
#include "common/HelperMoveLedger.h"
#include "common/HelperReplyEnvelope.h"
#include "common/HelperRequestEnvelope.h"
#include "common/VeldoHelperMoveRequest.h"
#include "common/VeldoHelperProtocol.h"
#include "common/VeldoHelperReply.h"
#include "common/VeldoHelperRestoreRequest.h"
#include "helper/HelperTrashMover.h"
#include "tests/helper/InstalledHelper.h"
#include "tests/support/FakeMac.h"
#include "tests/support/MacPathLiteral.h"
#include "tests/support/TestUsers.h"

namespace veldo::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace veldo::testsupport::literals;
using testsupport::ClientUser;
using testsupport::InstalledHelper;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // shadow memory makes the daemon's resident memory no measure
#else
constexpr bool kSanitized = false;
#endif

struct Figures
{
    long residentKiB = 0;
    long peakKiB = 0;
    long threads = 0;
    long descriptors = 0;
};

// The processor time the process `pid` has spent, in seconds.
double processorSeconds(pid_t pid)
{
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14)
            ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Figures measure(pid_t pid)
{
    Figures figures;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        long value = 0;
        fields >> key >> value;
        if (key == "VmRSS:")
            figures.residentKiB = value;
        else if (key == "VmHWM:")
            figures.peakKiB = value;
        else if (key == "Threads:")
            figures.threads = value;
    }
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++figures.descriptors;
    return figures;
}

// Moves of an administrator through the genuine client: one file and `missing` files that aren't
// there (so that 150 of them make a frame of more than one piece, 420 one of over 200 KB) into
// the administrator's Trash; true when the file was moved and the rest answered missing.
class AdministratorMoves
{
public:
    AdministratorMoves(const veldo::testsupport::FakeMac& mac, const InstalledHelper& helper,
                       const veldo::testsupport::TestUser& admin, platform::MacPath home)
        : m_mac(mac), m_helper(helper), m_admin(admin), m_home(std::move(home))
    {
    }

    bool operator()(int missing)
    {
        common::VeldoHelperMoveRequest request;
        for (int at = 0; at <= missing; ++at) {
            const std::string name = "r" + std::to_string(m_round) + "-" + std::to_string(at) +
                                     "-" + std::string(200, 'n');
            const std::string source = "/Library/Caches/flood/" + name;
            if (at == 0)
                m_mac.write(platform::MacPath(source), "x");
            request.items.push_back({source, m_home.path() + "/.Trash/" + name});
        }
        const std::string envelope =
            *common::HelperRequestEnvelope{common::HelperMethod::moveToTrash, *request.encodeJSON()}
                 .encodeJSON();
        lastBytes = envelope.size();
        // Larger than an argument may be: the client reads it from a file.
        const std::string file = m_mac.root() + "/request-" + std::to_string(m_round++) + ".json";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << envelope;
        ::chmod(file.c_str(), 0644);
        auto run = testsupport::spawnClient(m_mac, m_helper.client(), {"call-file", file},
                                            ClientUser{m_admin.uid(), m_admin.gid()});
        const std::string line = run.line(60s).value_or("");
        fs::remove(file);
        if (!line.starts_with("reply "))
            return false;
        const auto replied = common::HelperReplyEnvelope::decodeJSON(line.substr(6));
        const auto reply = replied && replied->data
                               ? common::VeldoHelperReply::decodeJSON(*replied->data)
                               : Result<common::VeldoHelperReply>(Error{});
        using Outcome = common::VeldoHelperItemResult::Outcome;
        if (!reply || reply->results.size() != request.items.size())
            return false;
        for (std::size_t at = 0; at < reply->results.size(); ++at)
            if (reply->results[at].outcome != (at == 0 ? Outcome::done : Outcome::missing))
                return false;
        return true;
    }

    std::size_t lastBytes = 0; // the size of the latest request envelope

private:
    const veldo::testsupport::FakeMac& m_mac;
    const InstalledHelper& m_helper;
    const veldo::testsupport::TestUser& m_admin;
    platform::MacPath m_home;
    int m_round = 0;
};

// Room for the flooding clients' connections, which they inherit; put back when it goes.
class RoomForConnections
{
public:
    RoomForConnections()
    {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_saved), 0);
        rlimit files = m_saved;
        files.rlim_cur = files.rlim_max = std::max<rlim_t>(files.rlim_max, 16384);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    RoomForConnections(const RoomForConnections&) = delete;
    RoomForConnections& operator=(const RoomForConnections&) = delete;
    ~RoomForConnections() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

// The most the daemon holds while it lives, sampled every 20 ms.
class Sampler
{
public:
    explicit Sampler(pid_t pid)
        : m_thread([this, pid](const std::stop_token& stop) {
              while (!stop.stop_requested()) {
                  const Figures now = measure(pid);
                  const std::lock_guard guard(m_lock);
                  m_most.residentKiB = std::max(m_most.residentKiB, now.residentKiB);
                  m_most.peakKiB = std::max(m_most.peakKiB, now.peakKiB);
                  m_most.threads = std::max(m_most.threads, now.threads);
                  m_most.descriptors = std::max(m_most.descriptors, now.descriptors);
                  std::this_thread::sleep_for(20ms);
              }
          })
    {
    }
    Figures most()
    {
        const std::lock_guard guard(m_lock);
        return m_most;
    }

private:
    std::mutex m_lock;
    Figures m_most;
    std::jthread m_thread;
};

TEST(SocketFlood, IdleConnectionsAndStalledFramesLeaveTheDaemonSmallAndServing)
{
    auto admin = veldo::testsupport::TestUser::make(/*admin=*/true);
    auto plain = veldo::testsupport::TestUser::make();
    if (!admin || !plain)
        GTEST_SKIP() << "clients are test users: run as root";
    const RoomForConnections room;

    veldo::testsupport::FakeMac mac;
    const platform::MacPath home = admin->homeIn(mac);
    plain->homeIn(mac);
    InstalledHelper helper(mac, {});
    helper.start();

    AdministratorMoves adminMoves(mac, helper, *admin, home);

    const auto version =
        *common::HelperRequestEnvelope{common::HelperMethod::version, {}}.encodeJSON();
    auto first = testsupport::spawnClient(mac, helper.client(), {"call", version},
                                          ClientUser{admin->uid(), admin->gid()});
    ASSERT_TRUE(first.line().value_or("").starts_with("reply ")) << helper.log();
    const Figures rest = measure(helper.pid());
    std::cout << "daemon at rest: " << rest.residentKiB / 1024.0 << " MiB resident, "
              << rest.threads << " threads, " << rest.descriptors << " descriptors\n";

    struct Phase
    {
        const char* label;
        const char* count;
        const char* length;
        int missing;
    };
    for (const Phase& phase : {Phase{"5,000 idle connections", "5000", "0", 0},
                               Phase{"32 stalled 16 MiB frames", "32", "16777216", 150}}) {
        SCOPED_TRACE(phase.label);
        // The most the daemon held at any one time of the phase, sampled every 20 ms.
        Figures most;
        std::atomic<bool> sampling = true;
        std::jthread sampler([&] {
            while (sampling) {
                const Figures now = measure(helper.pid());
                most.residentKiB = std::max(most.residentKiB, now.residentKiB);
                most.peakKiB = std::max(most.peakKiB, now.peakKiB);
                most.threads = std::max(most.threads, now.threads);
                most.descriptors = std::max(most.descriptors, now.descriptors);
                std::this_thread::sleep_for(20ms);
            }
        });
        auto flood =
            testsupport::spawnClient(mac, helper.client(), {"flood", phase.count, phase.length},
                                     ClientUser{plain->uid(), plain->gid()});
        const std::string ready = flood.line(120s).value_or("");
        ASSERT_TRUE(ready.starts_with("ready ")) << ready << helper.log();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(adminMoves(phase.missing)) << helper.log();
        const auto served = std::chrono::steady_clock::now() - started;
        // Still within the frames' time: the stalled senders are held, not yet closed.
        EXPECT_LT(served, 8s);
        const Figures held = measure(helper.pid());
        sampling = false;
        sampler.join();
        std::cout << phase.label << " (client: " << ready.substr(6)
                  << " connections and body bytes sent): at most " << most.residentKiB / 1024.0
                  << " MiB resident (peak " << most.peakKiB / 1024.0 << " MiB), " << most.threads
                  << " threads, " << most.descriptors << " descriptors; after the administrator's "
                  << "move of " << phase.missing + 1 << " item(s) in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(served).count()
                  << " ms: " << held.residentKiB / 1024.0 << " MiB, " << held.threads
                  << " threads\n";
        if (!kSanitized) {
            EXPECT_LT(most.peakKiB, 64 * 1024);
        }
        EXPECT_LT(most.threads, 100);
        flood.send("\n");
        EXPECT_EQ(flood.wait(), 0);
    }
    EXPECT_TRUE(helper.logShows("connections open, the most one account may have")) << helper.log();
}

TEST(SocketFlood, AccountsThatAreNoAdministratorsNeverKeepAnAdministratorWaiting)
{
    auto admin = veldo::testsupport::TestUser::make(/*admin=*/true);
    std::vector<veldo::testsupport::TestUser> others;
    for (int i = 0; i < 8; ++i)
        if (auto other = veldo::testsupport::TestUser::make())
            others.push_back(std::move(*other));
    if (!admin || others.size() < 8)
        GTEST_SKIP() << "clients are test users: run as root";
    const RoomForConnections room;
    veldo::testsupport::FakeMac mac;
    const platform::MacPath home = admin->homeIn(mac);
    // The stalled frames stay stalled for the whole test.
    InstalledHelper::Options options;
    options.environment = {"VELDO_HELPER_FRAME_TIMEOUT=60"};
    InstalledHelper helper(mac, options);
    helper.start();
    AdministratorMoves adminMoves(mac, helper, *admin, home);
    ASSERT_TRUE(adminMoves(0)) << helper.log();

    // Each account: 16 idle connections, and 16 that announce 16 MiB and stall before the end.
    Sampler sampler(helper.pid());
    std::vector<testsupport::ClientRun> floods;
    for (const auto& other : others)
        for (const char* length : {"0", "16777216"})
            floods.push_back(testsupport::spawnClient(mac, helper.client(), {"flood", "16", length},
                                                      ClientUser{other.uid(), other.gid()}));
    long held = 0;
    for (auto& flood : floods) {
        const std::string ready = flood.line(120s).value_or("");
        ASSERT_TRUE(ready.starts_with("ready ")) << ready << helper.log();
        held += std::stol(ready.substr(6));
    }
    constexpr int kRounds = 5;
    int answered = 0;
    std::chrono::steady_clock::duration slowest{};
    for (int round = 0; round < kRounds; ++round) {
        const auto started = std::chrono::steady_clock::now();
        if (adminMoves(420))
            ++answered;
        slowest = std::max(slowest, std::chrono::steady_clock::now() - started);
    }
    EXPECT_GE(adminMoves.lastBytes, 200'000u);
    EXPECT_EQ(answered, kRounds) << helper.log();
    const Figures most = sampler.most();
    std::cout << "8 accounts that are no administrators, each with 16 idle connections and 16 "
              << "stalled 16 MiB frames (" << held << " connections made): " << answered << " of "
              << kRounds << " administrator moves of " << adminMoves.lastBytes
              << " bytes answered, the slowest in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
              << " ms; daemon at most " << most.residentKiB / 1024.0 << " MiB resident, "
              << most.threads << " threads, " << most.descriptors << " descriptors\n";
    if (!kSanitized) {
        EXPECT_LT(most.peakKiB, 64 * 1024);
    }
    for (auto& flood : floods)
        flood.send("\n");
    for (auto& flood : floods)
        EXPECT_EQ(flood.wait(), 0);
}

TEST(SocketFlood, LargeRequestsGiveTheirMemoryBackOnceAnswered)
{
    // Two administrators: each one's share of the frame budget holds one such request.
    auto first = veldo::testsupport::TestUser::make(/*admin=*/true);
    auto second = veldo::testsupport::TestUser::make(/*admin=*/true);
    if (!first || !second)
        GTEST_SKIP() << "the clients are test users: run as root";
    veldo::testsupport::FakeMac mac;
    first->homeIn(mac);
    second->homeIn(mac);
    InstalledHelper helper(mac, {});
    helper.start();

    // A move of 5,001 items with long names, just under the largest frame: read and decoded whole,
    // then refused as too large.
    common::VeldoHelperMoveRequest request;
    const std::string name(1560, 'n');
    for (int at = 0; at <= 5000; ++at)
        request.items.push_back(
            {"/Library/Caches/" + std::to_string(at) + name, "/Users/Shared/.Trash/" + name});
    const std::string envelope =
        *common::HelperRequestEnvelope{common::HelperMethod::moveToTrash, *request.encodeJSON()}
             .encodeJSON();
    ASSERT_GT(envelope.size(), std::size_t{15} << 20);
    ASSERT_LE(envelope.size(), common::kMaxHelperFramePayload);
    const std::string file = mac.root() + "/large.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << envelope;
    ::chmod(file.c_str(), 0644);
    const std::string unreadable =
        "reply " +
        *common::HelperReplyEnvelope::withError(std::string(common::kHelperErrorUnreadableRequest))
             .encodeJSON();

    const Figures before = measure(helper.pid());
    // Under a sanitizer (no figures) one round shows the answers.
    for (int round = 0; round < (kSanitized ? 1 : 2); ++round) {
        SCOPED_TRACE(round);
        Sampler sampler(helper.pid());
        // Two at once.
        std::vector<testsupport::ClientRun> calls;
        for (const auto* admin : {&*first, &*second})
            calls.push_back(testsupport::spawnClient(mac, helper.client(), {"call-file", file},
                                                     ClientUser{admin->uid(), admin->gid()}));
        for (auto& call : calls)
            EXPECT_EQ(call.line(60s).value_or(""), unreadable) << helper.log();
        std::this_thread::sleep_for(300ms); // the memory goes back once the replies are out
        const Figures rest = measure(helper.pid());
        const Figures most = sampler.most();
        std::cout << "two requests of " << envelope.size() << " bytes at once: daemon at most "
                  << most.residentKiB / 1024.0 << " MiB resident (from "
                  << before.residentKiB / 1024.0 << " MiB), at rest afterwards "
                  << rest.residentKiB / 1024.0 << " MiB\n";
        if (!kSanitized) {
            EXPECT_LT(rest.residentKiB, 64 * 1024);
        }
    }
}

// The bytes of the regular files under `folder` (none when it is missing).
std::uintmax_t bytesUnder(const std::string& folder)
{
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file(error))
            bytes += it->file_size(error);
    return bytes;
}

// A tree of `files` empty files (or empty folders) in folders of 1,000 at `hostPath`, made the
// quick way.
void makeTree(const std::string& hostPath, int files, bool folders = false)
{
    ASSERT_EQ(::mkdir(hostPath.c_str(), 0755), 0) << hostPath;
    for (int folder = 0; folder * 1000 < files; ++folder) {
        const std::string path = hostPath + "/" + std::to_string(folder);
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        const base::UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        for (int file = folder * 1000; file < std::min(files, (folder + 1) * 1000); ++file) {
            const std::string name = std::to_string(file);
            if (folders) {
                ASSERT_EQ(::mkdirat(fd.get(), name.c_str(), 0755), 0);
                continue;
            }
            const int made =
                ::openat(fd.get(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(made, 0);
            ::close(made);
        }
    }
}

TEST(SocketFlood, LargeTreesLeaveTheStateFolderBoundedAndTheDaemonSmall)
{
    auto admin = veldo::testsupport::TestUser::make(/*admin=*/true);
    if (!admin)
        GTEST_SKIP() << "the client is a test user: run as root";
    // In memory: a million files are made and removed several times faster there.
    veldo::testsupport::FakeMac mac(veldo::testsupport::FakeMac::Storage::memory);
    const platform::MacPath home = admin->homeIn(mac);
    InstalledHelper::Options options;
    options.idleSeconds = 600;
    // The daemon with its own cap; under a sanitizer (no figures) the test daemon with a cap a
    // hundred times smaller shows the answers on trees a hundred times smaller.
    const int scale = kSanitized ? 100 : 1;
    const std::size_t cap = common::HelperItemInventory::kMaximumEntries / scale;
    if (kSanitized) {
        options.environment = {"VELDO_HELPER_INVENTORY_ENTRIES=" + std::to_string(cap)};
    } else {
        options.daemonProgram = VELDO_HELPER_PROGRAM;
    }
    InstalledHelper helper(mac, options);
    helper.start();
    const std::string state = mac.host(common::stateDirectoryURL());
    // Through the genuine client: one item from the administrator's own home under a Trash name
    // of its own; the item's answer.
    int round = 0;
    const auto call = [&](common::HelperMethod method, const std::string& requestJSON) {
        const std::string file = mac.root() + "/request-" + std::to_string(round++) + ".json";
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << *common::HelperRequestEnvelope{method, requestJSON}.encodeJSON();
        ::chmod(file.c_str(), 0644);
        auto run = testsupport::spawnClient(mac, helper.client(), {"call-file", file},
                                            ClientUser{admin->uid(), admin->gid()});
        const std::string line = run.line(600s).value_or("");
        const auto replied = line.starts_with("reply ")
                                 ? common::HelperReplyEnvelope::decodeJSON(line.substr(6))
                                 : Result<common::HelperReplyEnvelope>(Error{});
        const auto reply = replied && replied->data
                               ? common::VeldoHelperReply::decodeJSON(*replied->data)
                               : Result<common::VeldoHelperReply>(Error{});
        EXPECT_TRUE(reply && reply->results.size() == 1) << line << helper.log();
        return reply && reply->results.size() == 1 ? reply->results[0]
                                                   : common::VeldoHelperItemResult{};
    };
    const auto moveOne = [&](const std::string& source, const std::string& trashName) {
        common::VeldoHelperMoveRequest request;
        request.items.push_back({source, home.path() + "/.Trash/" + trashName});
        return call(common::HelperMethod::moveToTrash, *request.encodeJSON());
    };
    const auto putBack = [&](const std::string& trashPath, const std::string& original) {
        common::VeldoHelperRestoreRequest request;
        request.items.push_back({trashPath, original});
        return call(common::HelperMethod::restore, *request.encodeJSON());
    };
    using Outcome = common::VeldoHelperItemResult::Outcome;

    // A million files, over what one inventory may hold; then one of 400,000, an Xcode-sized
    // tree, under it.
    struct Case
    {
        int files;
        Outcome outcome;
    };
    for (const Case& c :
         {Case{1'000'000 / scale, Outcome::notHandled}, Case{400'000 / scale, Outcome::done}}) {
        const std::string what = "a tree of " + std::to_string(c.files) + " files";
        SCOPED_TRACE(what);
        const std::string name = "Tree " + std::to_string(c.files);
        const platform::MacPath tree = home.appendingPathComponent("Library/Caches/" + name);
        mac.mkdir(tree.deletingLastPathComponent());
        makeTree(mac.host(tree), c.files);
        const std::uintmax_t stateBefore = bytesUnder(state);
        const Figures before = measure(helper.pid());
        Figures most;
        common::VeldoHelperItemResult result;
        {
            Sampler sampler(helper.pid());
            result = moveOne(tree.path(), name);
            std::this_thread::sleep_for(300ms);
            most = sampler.most();
        }
        const Figures rest = measure(helper.pid());
        const std::uintmax_t stateAfter = bytesUnder(state);
        std::cout << what << ": " << base::rawValue(result.outcome) << "; state folder "
                  << stateBefore << " -> " << stateAfter << " bytes; daemon "
                  << before.residentKiB / 1024.0 << " MiB resident before, at most "
                  << most.residentKiB / 1024.0 << " MiB, at rest afterwards "
                  << rest.residentKiB / 1024.0 << " MiB\n";
        EXPECT_EQ(result.outcome, c.outcome) << result.message.value_or("");
        EXPECT_LE(stateAfter - stateBefore,
                  common::HelperItemInventory::kHeaderSize +
                      common::HelperItemInventory::kRecordSize *
                          std::min<std::uintmax_t>(c.files + c.files / 1000 + 1, cap) +
                      64 * 1024)
            << "an inventory, its record and the ledger's change";
        if (!kSanitized) {
            EXPECT_LT(rest.residentKiB, 64 * 1024);
        }
        if (c.outcome == Outcome::done) {
            EXPECT_FALSE(fs::exists(mac.host(tree)));
            // Undo puts it back, and the daemon is small again after that too.
            Sampler sampler(helper.pid());
            const auto back = putBack(result.destination.value_or(""), tree.path());
            std::this_thread::sleep_for(300ms);
            const Figures undone = measure(helper.pid());
            std::cout << what << ", put back: " << base::rawValue(back.outcome) << "; state folder "
                      << bytesUnder(state) << " bytes; daemon at most "
                      << sampler.most().residentKiB / 1024.0 << " MiB, at rest afterwards "
                      << undone.residentKiB / 1024.0 << " MiB\n";
            EXPECT_EQ(back.outcome, Outcome::done) << back.message.value_or("");
            EXPECT_TRUE(fs::exists(mac.host(tree.appendingPathComponent(
                std::to_string((c.files - 1) / 1000) + "/" + std::to_string(c.files - 1)))));
            if (!kSanitized) {
                EXPECT_LT(undone.residentKiB, 64 * 1024);
            }
        } else {
            EXPECT_TRUE(fs::exists(mac.host(tree.appendingPathComponent(
                std::to_string((c.files - 1) / 1000) + "/" + std::to_string(c.files - 1)))));
        }
        std::error_code ignored;
        fs::remove_all(mac.host(tree), ignored);
    }
}

// A request that names root's folders over the inventory cap again and again: a tree of files
// and a tree of empty folders (each about 100 entries over the cap), each named once and then 200
// times, however spelt; and 200 names of the folder tree and of the folders on its way (each of
// them over the cap) while another administrator moves one file. Prints the daemon's processor
// time for one count and for each item named again, and how long the other administrator waited.
TEST(SocketFlood, AFolderNamedAgainAndAgainIsCountedOnceAndKeepsNoAdministratorWaiting)
{
    auto admin = veldo::testsupport::TestUser::make(/*admin=*/true);
    auto other = veldo::testsupport::TestUser::make(/*admin=*/true);
    if (!admin || !other)
        GTEST_SKIP() << "the clients are test users: run as root";
    veldo::testsupport::FakeMac mac(veldo::testsupport::FakeMac::Storage::memory);
    const platform::MacPath home = admin->homeIn(mac);
    const platform::MacPath otherHome = other->homeIn(mac);
    InstalledHelper::Options options;
    options.idleSeconds = 600;
    const int scale = kSanitized ? 100 : 1; // as in the test of large trees
    const int cap = static_cast<int>(common::HelperItemInventory::kMaximumEntries) / scale;
    if (kSanitized) {
        options.environment = {"VELDO_HELPER_INVENTORY_ENTRIES=" + std::to_string(cap)};
    } else {
        options.daemonProgram = VELDO_HELPER_PROGRAM;
    }
    InstalledHelper helper(mac, options);
    helper.start();

    // The trees, root's: with the folders of 1,000, about 100 entries over the cap. The folder
    // tree lies 20 folders down, each of which holds it and so is over the cap too.
    const int leaves = cap - cap / 1000 + 100;
    const int entries = 1 + (leaves + 999) / 1000 + leaves;
    const std::string files = "/Library/Caches/Files";
    makeTree(mac.host(platform::MacPath(files)), leaves);
    std::vector<std::string> chain{"/Library/Caches/Chain"};
    for (int depth = 1; depth <= 20; ++depth)
        chain.push_back(chain.back() + "/c");
    mac.mkdir(platform::MacPath(chain.back()));
    const std::string folders = chain.back() + "/Folders";
    chain.push_back(folders);
    makeTree(mac.host(platform::MacPath(folders)), leaves, /*folders=*/true);
    const std::string lastLeaf =
        "/" + std::to_string((leaves - 1) / 1000) + "/" + std::to_string(leaves - 1);

    // Sends the administrator's move request of `sources` through the genuine client.
    int round = 0;
    const auto send = [&](const std::vector<std::string>& sources) {
        common::VeldoHelperMoveRequest request;
        for (const std::string& source : sources)
            request.items.push_back({source, home.path() + "/.Trash/item"});
        const std::string file = mac.root() + "/request-" + std::to_string(round++) + ".json";
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << *common::HelperRequestEnvelope{common::HelperMethod::moveToTrash,
                                              *request.encodeJSON()}
                    .encodeJSON();
        ::chmod(file.c_str(), 0644);
        return testsupport::spawnClient(mac, helper.client(), {"call-file", file},
                                        ClientUser{admin->uid(), admin->gid()});
    };
    // Its answer: every item left for the script, with its own path.
    const auto expectAllLeft = [&](testsupport::ClientRun& run,
                                   const std::vector<std::string>& sources) {
        const std::string line = run.line(3600s).value_or("");
        const auto replied = line.starts_with("reply ")
                                 ? common::HelperReplyEnvelope::decodeJSON(line.substr(6))
                                 : Result<common::HelperReplyEnvelope>(Error{});
        const auto reply = replied && replied->data
                               ? common::VeldoHelperReply::decodeJSON(*replied->data)
                               : Result<common::VeldoHelperReply>(Error{});
        ASSERT_TRUE(reply && reply->results.size() == sources.size()) << line << helper.log();
        for (std::size_t at = 0; at < sources.size(); ++at) {
            EXPECT_EQ(reply->results[at].path, sources[at]);
            EXPECT_EQ(reply->results[at].outcome,
                      common::VeldoHelperItemResult::Outcome::notHandled)
                << sources[at] << ": " << reply->results[at].message.value_or("");
        }
    };
    // The daemon's processor time for the request of `sources`.
    const auto cost = [&](const std::vector<std::string>& sources) {
        const double before = processorSeconds(helper.pid());
        auto run = send(sources);
        expectAllLeft(run, sources);
        return processorSeconds(helper.pid()) - before;
    };
    constexpr int kNames = 200;
    const auto spelt = [](const std::string& path, int at) {
        switch (at % 4) {
        case 1:
            return path + "/";
        case 2:
            return "/" + path;
        case 3:
            return "/Library//" + path.substr(9) + "//";
        default:
            return path;
        }
    };

    double folderCount = 0;
    for (const auto& [what, path] :
         {std::pair<std::string, std::string>{"files", files},
          std::pair<std::string, std::string>{"empty folders", folders}}) {
        std::vector<std::string> again;
        for (int at = 0; at < kNames; ++at)
            again.push_back(spelt(path, at));
        const double once = cost({path});
        const double named = cost(again);
        const double repeated = std::max(0.0, named - once) / (kNames - 1);
        std::cout << "a tree of " << entries << " entries, " << what << " (the cap " << cap
                  << "): counted once in " << once << " CPU-s; named " << kNames << " times, "
                  << named << " CPU-s, " << repeated << " CPU-s for each item named again\n";
        // Every name again together costs less than two counts and the reading of 200 items,
        // where counting each again would cost 199 counts: a sanitizer's build on a busy machine
        // spends up to 0.1 CPU-s reading and answering them.
        EXPECT_LT(named - once, 2 * once + 0.15) << what;
        if (path == folders)
            folderCount = once;
    }

    // Another administrator's one file while 200 names of the folder tree and of the folders on its
    // way wait behind the work lock: its wait is at most a few counts.
    std::vector<std::string> ways;
    for (int at = 0; at < kNames; ++at)
        ways.push_back(spelt(chain[static_cast<std::size_t>(at) % chain.size()], at / 22));
    AdministratorMoves otherMoves(mac, helper, *other, otherHome);
    const double before = processorSeconds(helper.pid());
    const auto started = std::chrono::steady_clock::now();
    auto run = send(ways);
    std::this_thread::sleep_for(1s);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(otherMoves(0)) << helper.log();
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - asked;
    expectAllLeft(run, ways);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const double spent = processorSeconds(helper.pid()) - before;
    std::cout << kNames << " names of " << chain.size() << " folders over the cap: " << spent
              << " CPU-s, " << took.count()
              << " s; another administrator's move of one file, asked 1 s after it, waited "
              << waited.count() << " s\n";
    constexpr auto kCounts = common::HelperItemInventory::kCountedPerRequest;
    EXPECT_LT(spent, (kCounts + 1) * folderCount + 0.5);
    EXPECT_TRUE(fs::exists(mac.host(platform::MacPath(files + lastLeaf))));
    EXPECT_TRUE(fs::exists(mac.host(platform::MacPath(folders + lastLeaf))));
}

// One administrator's 16 connections at once, each sending a request whose counts take the whole
// budget of a request (the 22 folders of a chain each over the inventory cap), and another
// administrator's move of one file, asked once they all wait: the work lock serves the accounts in
// turn, so the other administrator waits for the request running and not for the 15 queued before
// its own. Prints how long one such request takes alone and how long the other administrator
// waited.
TEST(SocketFlood, SixteenConnectionsOfOneAdministratorKeepAnotherWaitingForOneRequestOnly)
{
    auto admin = veldo::testsupport::TestUser::make(/*admin=*/true);
    auto other = veldo::testsupport::TestUser::make(/*admin=*/true);
    if (!admin || !other)
        GTEST_SKIP() << "the clients are test users: run as root";
    const RoomForConnections room;
    veldo::testsupport::FakeMac mac(veldo::testsupport::FakeMac::Storage::memory);
    const platform::MacPath home = admin->homeIn(mac);
    // A cap that makes each request's counts take about half a second.
    const int cap = kSanitized ? 10'000 : 25'000;
    InstalledHelper::Options options;
    options.idleSeconds = 600;
    options.environment = {"VELDO_HELPER_INVENTORY_ENTRIES=" + std::to_string(cap)};
    InstalledHelper helper(mac, options);
    helper.start();

    // Root's tree of empty folders, 100 over the cap, 20 folders down: each folder on its way
    // holds it and is over the cap too.
    std::vector<std::string> chain{"/Library/Caches/Chain"};
    for (int depth = 1; depth <= 20; ++depth)
        chain.push_back(chain.back() + "/c");
    mac.mkdir(platform::MacPath(chain.back()));
    chain.push_back(chain.back() + "/Folders");
    const int leaves = cap - cap / 1000 + 100;
    makeTree(mac.host(platform::MacPath(chain.back())), leaves, /*folders=*/true);
    common::VeldoHelperMoveRequest request;
    for (const std::string& folder : chain)
        request.items.push_back({folder, home.path() + "/.Trash/item"});
    const std::string envelope =
        *common::HelperRequestEnvelope{common::HelperMethod::moveToTrash, *request.encodeJSON()}
             .encodeJSON();
    // A request's answer: every folder left for the script.
    const auto allLeft = [&](const std::optional<std::string>& line) {
        const auto replied = line && line->starts_with("reply ")
                                 ? common::HelperReplyEnvelope::decodeJSON(line->substr(6))
                                 : Result<common::HelperReplyEnvelope>(Error{});
        const auto reply = replied && replied->data
                               ? common::VeldoHelperReply::decodeJSON(*replied->data)
                               : Result<common::VeldoHelperReply>(Error{});
        return reply && reply->results.size() == chain.size() &&
               std::ranges::all_of(reply->results, [](const auto& result) {
                   return result.outcome == common::VeldoHelperItemResult::Outcome::notHandled;
               });
    };
    using Clock = std::chrono::steady_clock;
    const ClientUser user{admin->uid(), admin->gid()};

    // One request alone, through a client as the 16 send theirs.
    const auto started = Clock::now();
    {
        auto run = testsupport::spawnClient(mac, helper.client(), {"call", envelope}, user);
        ASSERT_TRUE(allLeft(run.line(120s))) << helper.log();
    }
    const std::chrono::duration<double> one = Clock::now() - started;

    // The 16 connect, then send at once; each answer's time is kept as it comes.
    constexpr int kConnections = 16;
    std::vector<testsupport::ClientRun> runs;
    for (int at = 0; at < kConnections; ++at) {
        runs.push_back(
            testsupport::spawnClient(mac, helper.client(), {"wait-then-call", envelope}, user));
        ASSERT_EQ(runs.back().line(60s), "ready") << helper.log();
    }
    std::mutex answersLock;
    std::vector<Clock::time_point> answers;
    int answeredWell = 0;
    {
        std::vector<std::jthread> readers;
        for (auto& run : runs) {
            run.send("go\n");
            readers.emplace_back([&] {
                const bool well = allLeft(run.line(300s));
                const std::lock_guard guard(answersLock);
                answers.push_back(Clock::now());
                answeredWell += well ? 1 : 0;
            });
        }
        // Long enough for every request to reach the work lock, short of a request's time.
        std::this_thread::sleep_for(300ms);
        AdministratorMoves otherMoves(mac, helper, *other, other->homeIn(mac));
        const auto asked = Clock::now();
        EXPECT_TRUE(otherMoves(0)) << helper.log();
        const auto moved = Clock::now();
        const std::chrono::duration<double> waited = moved - asked;
        long before = 0;
        {
            const std::lock_guard guard(answersLock);
            before = std::ranges::count_if(answers, [&](auto at) { return at < asked; });
        }
        readers.clear(); // joined
        const long meanwhile =
            std::ranges::count_if(answers, [&](auto at) { return at >= asked && at < moved; });
        std::cout << "a request counting " << chain.size() << " folders over the cap " << cap
                  << " alone: " << one.count() << " s; " << kConnections
                  << " of them on one administrator's connections at once, another "
                  << "administrator's move of one file asked after " << before
                  << " of them were answered waited " << waited.count() << " s, while " << meanwhile
                  << " more were answered\n";
        // The request running when it was asked, and perhaps the next if the move was not yet
        // waiting when that one was granted.
        EXPECT_LE(meanwhile, 2);
        EXPECT_LT(waited.count(), 2 * one.count());
    }
    EXPECT_EQ(answeredWell, kConnections) << helper.log();
    EXPECT_TRUE(fs::exists(mac.host(platform::MacPath(chain.back() + "/0/0"))));
}

// The swell mode of the client: an environment of `entries` variables of about `bytes` bytes
// (`head`, `pad` repeated, `tail`), `file` mapped `maps` times, calls on `connections` at once,
// `calls` each (0: until told).
std::vector<std::string> swelling(std::size_t entries, std::size_t bytes, const std::string& head,
                                  const std::string& pad, const std::string& tail,
                                  const std::string& file, std::size_t maps,
                                  std::size_t connections, std::size_t calls)
{
    return {"swell",
            std::to_string(entries),
            std::to_string(bytes),
            head,
            pad,
            tail,
            file,
            std::to_string(maps),
            std::to_string(connections),
            std::to_string(calls),
            *common::HelperRequestEnvelope{common::HelperMethod::version, {}}.encodeJSON()};
}

TEST(SocketFlood, HugeEnvironmentsAndMapsOfFourAccountsLeaveTheDaemonSmallAndServing)
{
    auto admin = veldo::testsupport::TestUser::make(/*admin=*/true);
    std::vector<veldo::testsupport::TestUser> others;
    for (int i = 0; i < 4; ++i)
        if (auto other = veldo::testsupport::TestUser::make())
            others.push_back(std::move(*other));
    if (!admin || others.size() < 4)
        GTEST_SKIP() << "clients are test users: run as root";
    veldo::testsupport::FakeMac mac;
    const platform::MacPath home = admin->homeIn(mac);
    // Each account's file with a name of about 4,000 bytes in its home.
    std::vector<std::string> files;
    for (const auto& other : others) {
        const std::string own = mac.host(other.homeIn(mac));
        std::string file = own;
        for (int depth = 0; depth < 15; ++depth)
            file += "/" + std::string(250, 'd');
        fs::create_directories(file);
        file += "/fonts.cache";
        std::ofstream(file) << "font cache, no code";
        for (fs::path at = file; at != fs::path(own); at = at.parent_path())
            ASSERT_EQ(::lchown(at.c_str(), other.uid(), other.gid()), 0);
        files.push_back(file);
    }
    InstalledHelper helper(mac, {});
    helper.start();
    AdministratorMoves adminMoves(mac, helper, *admin, home);
    ASSERT_TRUE(adminMoves(0)) << helper.log();
    const Figures rest = measure(helper.pid());

    struct Phase
    {
        std::string label;
        std::size_t entries;
        std::size_t maps;
    };
    for (const Phase& phase :
         {Phase{"environments of 60 MiB", 480, 0},
          Phase{"environments of 6 MiB and 14,000 mappings of a 4,000-byte name", 46, 14000}}) {
        SCOPED_TRACE(phase.label);
        Sampler sampler(helper.pid());
        std::vector<testsupport::ClientRun> floods;
        for (std::size_t at = 0; at < others.size(); ++at)
            floods.push_back(
                testsupport::spawnClient(mac, helper.client(),
                                         swelling(phase.entries, 131000, "VELDO_FILL=", "x", "",
                                                  files[at], phase.maps, 4, 0),
                                         ClientUser{others[at].uid(), others[at].gid()}));
        for (auto& flood : floods)
            ASSERT_EQ(flood.line(120s).value_or(""), "ready") << helper.log();
        std::this_thread::sleep_for(2s);
        int answered = 0;
        constexpr int kMoves = 3;
        for (int move = 0; move < kMoves; ++move)
            answered += adminMoves(0) ? 1 : 0;
        std::this_thread::sleep_for(2s);
        std::size_t calls[2] = {0, 0};
        for (auto& flood : floods) {
            flood.send("\n");
            std::istringstream line(flood.line(300s).value_or(""));
            std::string word;
            std::size_t answers = 0;
            std::size_t closed = 0;
            EXPECT_TRUE(line >> word >> answers >> closed && word == "calls");
            calls[0] += answers;
            calls[1] += closed;
        }
        const Figures most = sampler.most();
        std::cout << "4 accounts that are no administrators, 4 connections each, " << phase.label
                  << " (" << calls[0] << " calls answered, " << calls[1]
                  << " closed): daemon at most " << most.residentKiB / 1024.0
                  << " MiB resident (peak so far " << most.peakKiB / 1024.0 << " MiB, from "
                  << rest.residentKiB / 1024.0 << " MiB at rest); " << answered << " of " << kMoves
                  << " administrator moves answered\n";
        EXPECT_EQ(answered, kMoves) << helper.log();
        EXPECT_GT(calls[0] + calls[1], 0u);
        if (!kSanitized) {
            EXPECT_LT(most.peakKiB, 64 * 1024);
        }
    }
}

TEST(SocketFlood, LongLoaderNamesOfAnAccountCostTheDaemonLittleTime)
{
    auto plain = veldo::testsupport::TestUser::make();
    if (!plain)
        GTEST_SKIP() << "clients are test users: run as root";
    veldo::testsupport::FakeMac mac;
    plain->homeIn(mac);
    const std::string library = mac.host("/Library/erase.so"_mac);
    fs::copy_file(VELDO_HELPER_PRELOAD, library);
    InstalledHelper helper(mac, {});
    helper.start();

    // Names of root's library, padded to about 4,000 bytes: the longest the loader opens.
    const auto padded = [&](const std::string& pad) {
        std::string name;
        while (name.size() + pad.size() + library.size() < 4000)
            name += pad;
        return name + library + " ";
    };
    struct Attack
    {
        std::string label;
        std::string pad;
        std::string tail;
    };
    for (const Attack& attack : {
             Attack{"46 LD_PRELOAD names of 131,000 bytes of \"/.\"", "/.", library},
             Attack{"46 LD_PRELOAD variables of 32 names of 4,000 bytes of \"/.\"", padded("/."),
                    ""},
             Attack{"46 LD_PRELOAD variables of 32 names of 4,000 bytes of \"/usr/..\"",
                    padded("/usr/.."), ""},
         }) {
        SCOPED_TRACE(attack.label);
        // Enough for the clock's ticks of 10 ms to show a few milliseconds a call.
        constexpr std::size_t kCalls = 5;
        const double before = processorSeconds(helper.pid());
        auto run = testsupport::spawnClient(
            mac, helper.client(),
            swelling(46, 131000, "LD_PRELOAD=", attack.pad, attack.tail, "-", 0, 1, kCalls),
            ClientUser{plain->uid(), plain->gid()});
        ASSERT_EQ(run.line(60s).value_or(""), "ready") << helper.log();
        std::istringstream calls(run.line(280s).value_or(""));
        std::string word;
        std::size_t answered = 0;
        std::size_t closed = 0;
        EXPECT_TRUE(calls >> word >> answered >> closed && word == "calls");
        const double perCall = (processorSeconds(helper.pid()) - before) / kCalls;
        std::cout << attack.label << ": " << perCall << " processor seconds of the daemon a "
                  << "version call (" << answered << " answered, " << closed << " closed)\n";
        if (!kSanitized) {
            EXPECT_LT(perCall, 0.5);
        }
    }
}

} // namespace
} // namespace veldo::helper

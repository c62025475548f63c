// The system's requests to quit, sent as real signals to real processes. The application itself,
// idle, ends at once and normally on SIGTERM. A child process made as the application makes
// itself (its shell and controller, and the same handler) in the middle of a removal lets the
// removal move every item and count them before it ends, however many requests come. The child
// makes its own QApplication, so this file has no Qt application of its own.
#include "app/ui/QuitSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/controller/UninstallViewModel.h"
#include "app/core/CleanupSettings.h"
#include "app/core/CleanupStats.h"
#include "app/ui/AppShell.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/SpringAnimation.h"
#include "app/ui/WindowContent.h"
#include "app/ui/WindowOperations.h"
#include "base/UniqueFd.h"
#include "platform/Home.h"
#include "platform/UserDefaults.h"
#include "tests/support/FakeMac.h"
#include "tests/ui/CleanupFixture.h"

namespace veldo::ui {
namespace {

using platform::MacPath;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kReports = 200;

// What the child tells the parent, one byte each.
constexpr char kRemoving = 'R';  // the removal waits at its gate, its first item moved
constexpr char kFinishing = 'F'; // the quit waits for the removal
constexpr char kQuit = 'Q';      // the application quit

// Where the child keeps its statistics (a file of the fake Mac's home).
MacPath statisticsFile()
{
    return platform::homeDirectory().appendingPathComponent("Library/Preferences/veldo-ui.plist");
}

// One byte from `fd` within `timeout`; 0 at its end or after the time-out.
char readByte(int fd, std::chrono::milliseconds timeout)
{
    pollfd ready{fd, POLLIN, 0};
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int polled =
            ::poll(&ready, 1, static_cast<int>(std::max(left.count(), std::int64_t{0})));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return 0;
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1 ? byte : 0;
    }
}

// The status of the child `pid` once it ended, within `timeout`; none while it still runs.
std::optional<int> waitForEnd(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        if (ended < 0 && errno != EINTR)
            return std::nullopt;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::string described(int status)
{
    if (WIFEXITED(status))
        return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A child process: its status once it ended (reaped then), and killed if the test leaves it
// running.
struct ChildGuard
{
    pid_t pid = -1;

    std::optional<int> end(std::chrono::milliseconds timeout)
    {
        const std::optional<int> status = waitForEnd(pid, timeout);
        if (status)
            pid = -1;
        return status;
    }
    ~ChildGuard()
    {
        if (pid > 0 && !end(0ms)) {
            ::kill(pid, SIGKILL);
            (void)end(10s);
        }
    }
};

// The child: the application's shell and controller with the real Trash run behind a gate, and
// the handler, as main() connects it. Starts Quill's removal, tells `report` each step, lets the
// removal go on once a second request to quit came, and answers its exit status.
int runChild(int report, const std::vector<MacPath>& items)
{
    const auto tell = [report](char step) { return ::write(report, &step, 1) == 1; };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "ui_signal_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    setAnimationsEnabled(false);

    auto gate = std::make_shared<CleanupGate>();
    const auto defaults = std::make_shared<platform::UserDefaults>(statisticsFile());
    controller::UninstallViewModel model(std::make_shared<core::CleanupSettings>(defaults),
                                         std::make_shared<core::CleanupStats>(defaults), defaults,
                                         gatedTrashRun(gate));
    int quits = 0;
    AppShell::Options options;
    options.quit = [&] {
        ++quits;
        model.shutdown();
    };
    WindowOperations operations = WindowOperations::of(model);
    operations.startLibraryWatcher = {};
    AppShell shell(model, std::move(operations), WindowContent::standard(), options);
    QuitSignals quitSignals;
    if (!quitSignals.isInstalled())
        return 10;
    int requests = 0;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &shell, &AppShell::quit);
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&requests] { ++requests; });

    if (!shell.openWindow(QStringLiteral("main")) ||
        !QTest::qWaitFor([&] { return model.apps().size() == 1; }, 20'000))
        return 11;
    model.showApp(model.apps().front()).detach();
    if (!QTest::qWaitFor(
            [&] {
                return !model.isScanningLeftovers() &&
                       model.selectedLeftoverIDs().size() == items.size();
            },
            20'000))
        return 12;
    model.uninstallApp().detach();
    if (!QTest::qWaitFor([&] { return gate->hasEntered(); }, 20'000) || !tell(kRemoving))
        return 13;
    if (!QTest::qWaitFor([&] { return shell.isFinishingCleanup(); }, 20'000) || !tell(kFinishing))
        return 14;
    // The second request changes nothing: the removal goes on once it came.
    if (!QTest::qWaitFor([&] { return requests >= 2; }, 20'000))
        return 15;
    gate->release();
    if (!QTest::qWaitFor([&] { return quits == 1; }, 20'000) || !tell(kQuit))
        return 16;
    return 0;
}

class QuitSignalsTest : public testing::TestWithParam<int>
{
};

TEST_P(QuitSignalsTest, ARequestDuringARemovalLetsEveryItemMoveAndCountThenEndsTheProcess)
{
    const int signal = GetParam();
    testsupport::FakeMac mac;
    const std::vector<MacPath> items = makeQuill(mac, kReports);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::UniqueFd report(fds[0]);
    base::UniqueFd childEnd(fds[1]);
    ChildGuard child;
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        report.reset();
        std::_Exit(runChild(childEnd.get(), items));
    }
    childEnd.reset();

    ASSERT_EQ(readByte(report.get(), 60s), kRemoving);
    ASSERT_EQ(countOnMac(mac, items), items.size() - 1) << "the first item moved";
    ASSERT_EQ(::kill(child.pid, signal), 0);
    const char finishing = readByte(report.get(), 20s);
    if (finishing != kFinishing) {
        const std::optional<int> status = child.end(5s);
        FAIL() << "no quit waits for the removal; the child "
               << (status ? described(*status) : std::string("runs on")) << " with "
               << countOnMac(mac, items) << " of " << items.size() << " items in place";
    }
    ASSERT_EQ(::kill(child.pid, signal), 0);
    EXPECT_EQ(readByte(report.get(), 60s), kQuit);
    const std::optional<int> status = child.end(20s);
    ASSERT_TRUE(status) << "the child still runs";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << described(*status);

    EXPECT_EQ(countOnMac(mac, items), 0U) << "every item moved";
    EXPECT_EQ(trashCount(mac), items.size());
    const auto defaults = std::make_shared<platform::UserDefaults>(statisticsFile());
    const core::CleanupStats stats(defaults);
    EXPECT_EQ(stats.totalItemsRemoved(), static_cast<std::int64_t>(items.size()));
    EXPECT_EQ(stats.totalAppsCleaned(), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& row) {
                             return std::string(sigabbrev_np(row.param));
                         });

// A signal that whoever started Veldo ignored (nohup ignores SIGHUP) stays ignored; the others
// become requests to quit, and go back as they were with the object.
TEST(QuitSignalsDispositions, ASignalIgnoredAtTheStartStaysIgnored)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGHUP, SIG_IGN);
        int argc = 1;
        char name[] = "quit-signals";
        char* argv[] = {name, nullptr};
        const QCoreApplication application(argc, argv);
        const auto handler = [](int signal) {
            struct sigaction action = {};
            (void)::sigaction(signal, nullptr, &action);
            return action.sa_handler;
        };
        int failures = 0;
        {
            const QuitSignals requests;
            failures += requests.isInstalled() ? 0 : 1;
            failures += handler(SIGHUP) == SIG_IGN ? 0 : 2;
            failures += handler(SIGTERM) != SIG_DFL && handler(SIGTERM) != SIG_IGN ? 0 : 4;
            ::raise(SIGHUP); // ignored: the child goes on
        }
        failures += handler(SIGHUP) == SIG_IGN && handler(SIGTERM) == SIG_DFL ? 0 : 8;
        std::_Exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << described(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The application as built, on a fake Mac with nothing running: SIGTERM ends it at once, as its
// own quit, with status 0.
TEST(QuitSignalsApplication, AnIdleApplicationEndsNormallyOnSigterm)
{
    testsupport::FakeMac mac;
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    const std::string root = mac.root();
    const QByteArray runtimePath = QFile::encodeName(runtime.path());
    ChildGuard application;
    application.pid = ::fork();
    ASSERT_GE(application.pid, 0);
    if (application.pid == 0) {
        ::setenv("VELDO_MAC_ROOT", root.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtimePath.constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(VELDO_APP_PATH, "veldo", "-VeldoUITesting", static_cast<char*>(nullptr));
        std::_Exit(127);
    }

    // Once it answers a hand-over its event loop runs, and its handler is in place.
    const auto deadline = Clock::now() + 30s;
    bool serving = false;
    while (!serving && Clock::now() < deadline && application.pid > 0 && !application.end(0ms)) {
        const QStringList names =
            QDir(runtime.path())
                .entryList({QStringLiteral("veldo-*")}, QDir::System | QDir::Files)
                .filter(QRegularExpression(QStringLiteral("^veldo-[0-9]+-[0-9a-f]+$")));
        serving = !names.isEmpty() &&
                  SingleInstance::send(QDir(runtime.path()).filePath(names.front()), {}) == 0;
        if (!serving)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(serving) << "the application did not start";

    ASSERT_EQ(::kill(application.pid, SIGTERM), 0);
    const std::optional<int> status = application.end(10s);
    ASSERT_TRUE(status) << "still running 10 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << described(*status);
}

} // namespace
} // namespace veldo::ui

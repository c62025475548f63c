// A quit while a cleanup runs, in a main window over the real controller and the Trash executor
// on a fake Mac: the removal moves every item, the window says it is finishing, then the
// application quits; a cleanup that ends with something for the user stops the quit and shows
// it; a hanging package uninstall can be stopped from the window.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/controller/UninstallViewModel.h"
#include "app/core/CleanupSettings.h"
#include "app/core/CleanupStats.h"
#include "app/core/DevPackage.h"
#include "app/removal/TrashExecutor.h"
#include "app/scanners/PackageRemover.h"
#include "app/scanners/PackageRemoverResult.h"
#include "app/ui/AppDetailView.h"
#include "app/ui/AppShell.h"
#include "app/ui/CommandActions.h"
#include "app/ui/WindowContent.h"
#include "app/ui/WindowOperations.h"
#include "platform/Home.h"
#include "platform/UserDefaults.h"
#include "tests/support/FakeMac.h"
#include "tests/support/StandInBrew.h"
#include "tests/ui/ChildLookup.h"
#include "tests/ui/CleanupFixture.h"
#include "tests/ui/ShellWindows.h"
#include "tests/ui/ShownWindows.h"

namespace veldo::ui {

using testsupport::child;
using testsupport::shownDialog;

namespace {

using platform::MacPath;
using removal::UninstallOutcome;

constexpr std::size_t kReports = 200;

enum class QuitBy
{
    quitCommand,
    closingTheMainWindow,
};

void quit(QuitBy by, AppShell& shell, QWidget* window)
{
    if (by == QuitBy::quitCommand)
        child<QAction>(&CommandActions::of(shell), "quit")->trigger();
    else
        window->close();
}

// The text of the window's "Finishing the cleanup…" banner while it shows; empty otherwise.
QString finishingText(QWidget* window)
{
    auto* banner = window->findChild<QWidget*>(QStringLiteral("finishingBanner"));
    if (!banner || !banner->isVisible())
        return {};
    auto* label = banner->findChild<QLabel*>(QStringLiteral("messageLabel"));
    return label ? label->text() : QString();
}

// A controller over its own defaults in the current Mac root with `services`, and the shell of
// its windows, whose quit (counted) shuts the controller down as the application's does.
struct QuittingApp
{
    explicit QuittingApp(controller::ControllerServices services,
                         std::chrono::milliseconds noticeDuration = AppShell::kNoticeDuration)
        : defaults(std::make_shared<platform::UserDefaults>(
              platform::homeDirectory().appendingPathComponent(
                  "Library/Preferences/veldo-ui.plist"))),
          settings(std::make_shared<core::CleanupSettings>(defaults)),
          stats(std::make_shared<core::CleanupStats>(defaults)),
          model(settings, stats, defaults, std::move(services)),
          shell(model, unwatched(model), WindowContent::standard(), quitOptions(noticeDuration))
    {
    }

    static WindowOperations unwatched(controller::UninstallViewModel& model)
    {
        WindowOperations operations = WindowOperations::of(model);
        operations.startLibraryWatcher = {};
        return operations;
    }

    AppShell::Options quitOptions(std::chrono::milliseconds noticeDuration)
    {
        AppShell::Options options;
        options.noticeDuration = noticeDuration;
        options.quit = [this] {
            ++quits;
            model.shutdown();
        };
        return options;
    }

    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<core::CleanupSettings> settings;
    std::shared_ptr<core::CleanupStats> stats;
    int quits = 0;
    controller::UninstallViewModel model;
    AppShell shell;
};

// Picks the app (items.front()) in `window`, waits for its leftovers (`items`, all ticked),
// reviews and confirms their removal, as the user does. Whether the confirmation came.
bool confirmRemoval(QuittingApp& quitting, QWidget* window, const std::vector<MacPath>& items)
{
    controller::UninstallViewModel& model = quitting.model;
    if (!QTest::qWaitFor([&] { return model.apps().size() == 1; }, 10'000))
        return false;
    ShellWindows::clickApp(window, items.front().path());
    if (!QTest::qWaitFor(
            [&] {
                return !model.isScanningLeftovers() && model.leftovers().size() == items.size();
            },
            10'000)) {
        ADD_FAILURE() << "no leftovers";
        return false;
    }
    EXPECT_EQ(model.selectedLeftoverIDs().size(), items.size()) << "every item ticked";
    AppDetailView* detail = nullptr;
    if (!QTest::qWaitFor([&] { return (detail = window->findChild<AppDetailView*>()); }))
        return false;
    child<QPushButton>(detail, "primaryButton")->click();
    auto* sheet = shownDialog<QDialog>(detail, "reviewSheet");
    if (!sheet)
        return false;
    child<QPushButton>(sheet, "confirmButton")->click();
    return true;
}

// The finishing banner's "Stop Waiting" while it is on screen; none otherwise.
QPushButton* stopWaitingButton(QWidget* window)
{
    auto* button = window->findChild<QPushButton*>(QStringLiteral("stopWaitingButton"));
    return button && button->isVisible() ? button : nullptr;
}

// Whether the window, its cleanup over, stays on screen with nothing more to finish.
bool staysAfterTheCleanup(const QuittingApp& quitting, const QPointer<QWidget>& window)
{
    QTest::qWait(100);
    return window && window->isVisible() && quitting.quits == 0 && finishingText(window).isEmpty();
}

class QuitDuringCleanup : public testing::TestWithParam<QuitBy>
{
};

TEST_P(QuitDuringCleanup, TheRemovalMovesEveryItemTheWindowSaysItIsFinishingThenTheAppQuits)
{
    const QuitBy by = GetParam();
    testsupport::FakeMac mac;
    const std::vector<MacPath> items = makeQuill(mac, kReports);
    const MacPath& app = items.front();

    auto gate = std::make_shared<CleanupGate>();
    QuittingApp quitting(gatedTrashRun(gate));
    controller::UninstallViewModel& model = quitting.model;
    AppShell& shell = quitting.shell;
    const int& quits = quitting.quits;
    QPointer<QWidget> window = shell.openWindow(QStringLiteral("main"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(confirmRemoval(quitting, window, items));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->hasEntered(); }, 10'000));
    ASSERT_FALSE(isOnMac(mac, app)) << "the first item moved";

    quit(by, shell, window);
    QTest::qWait(50);
    EXPECT_TRUE(window && window->isVisible()) << "the window stays while the removal runs";
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(model.shutdownToken().stop_requested());
    if (window) {
        EXPECT_EQ(finishingText(window), QString::fromUtf8("Finishing the cleanup\u2026"));
        // A Trash move is never stopped halfway: nothing offers to, and nothing does.
        EXPECT_EQ(stopWaitingButton(window), nullptr);
        shell.stopWaiting();
        EXPECT_FALSE(model.shutdownToken().stop_requested());
        // Quitting again still waits.
        quit(QuitBy::quitCommand, shell, window);
        quit(QuitBy::closingTheMainWindow, shell, window);
        QTest::qWait(20);
        EXPECT_TRUE(window);
        EXPECT_EQ(quits, 0);
    }

    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 20'000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window; })) << "the window went with the quit";
    EXPECT_EQ(countOnMac(mac, items), 0U) << "every item moved";
    EXPECT_EQ(trashCount(mac), items.size());
    EXPECT_EQ(quitting.stats->totalItemsRemoved(), static_cast<std::int64_t>(items.size()));
    EXPECT_EQ(quitting.stats->totalAppsCleaned(), 1);
    EXPECT_EQ(quits, 1);
}

INSTANTIATE_TEST_SUITE_P(Quits, QuitDuringCleanup,
                         testing::Values(QuitBy::quitCommand, QuitBy::closingTheMainWindow),
                         [](const testing::TestParamInfo<QuitBy>& row) {
                             return row.param == QuitBy::quitCommand ? "QuitCommand"
                                                                     : "ClosingTheMainWindow";
                         });

TEST(QuitDuringCleanup, APackageRemovalRunsToItsEndBeforeTheQuitToo)
{
    testsupport::FakeMac mac;
    auto gate = std::make_shared<CleanupGate>();
    std::vector<core::DevPackage> packages;
    for (const char* name : {"left-pad", "is-odd", "is-even"})
        packages.push_back(core::DevPackage{core::PackageManagerKind::npm, name, "1.0", 1000});
    std::atomic<bool> stopped{false};
    controller::ControllerServices services;
    services.packageScan = [](std::stop_token) { return std::vector<core::PackageGroup>{}; };
    services.packageRemoval = [gate, &stopped](const std::vector<core::DevPackage>& chosen,
                                               std::stop_token stop, std::stop_token) {
        gate->enterAndWait(stop);
        stopped = stop.stop_requested();
        scanners::PackageRemover::Result result;
        if (!stopped)
            result.removed = chosen;
        return result;
    };
    QuittingApp quitting(std::move(services));
    controller::UninstallViewModel& model = quitting.model;
    QPointer<QWidget> window = quitting.shell.openWindow(QStringLiteral("main"));
    ASSERT_TRUE(window);
    model.setPackageGroups({core::PackageGroup{core::PackageManagerKind::npm, packages}});
    model.selectAllPackages();
    model.removePackages().detach();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->hasEntered(); }, 10'000));

    quit(QuitBy::quitCommand, quitting.shell, window);
    QTest::qWait(50);
    EXPECT_TRUE(window && window->isVisible());
    EXPECT_EQ(quitting.quits, 0);
    if (window) {
        EXPECT_EQ(finishingText(window), QString::fromUtf8("Finishing the cleanup\u2026"));
    }

    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitting.quits == 1; }, 10'000));
    EXPECT_FALSE(stopped) << "the uninstall ran without a stop";
    EXPECT_EQ(quitting.stats->totalItemsRemoved(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }));
}

// A cleanup that ends with something for the user stops the quit there: the window stays and
// shows it, and the next quit goes on at once. One item of the removal is locked; the others
// move and count.
TEST(QuitDuringCleanup, AFailedItemStopsTheQuitAndTheResultBannerSaysSo)
{
    testsupport::FakeMac mac;
    const std::vector<MacPath> items = makeQuill(mac, kReports);
    const MacPath& locked = items.back();
    auto gate = std::make_shared<CleanupGate>();
    QuittingApp quitting(gatedTrashRun(gate, {locked.path()}));
    QPointer<QWidget> window = quitting.shell.openWindow(QStringLiteral("main"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(confirmRemoval(quitting, window, items));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->hasEntered(); }, 10'000));
    quit(QuitBy::quitCommand, quitting.shell, window);
    ASSERT_EQ(finishingText(window), QString::fromUtf8("Finishing the cleanup\u2026"));

    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !quitting.model.isRemoving(); }, 20'000));
    ASSERT_TRUE(staysAfterTheCleanup(quitting, window));
    auto* banner = child<QWidget>(window.data(), "resultBanner");
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(child<QLabel>(banner, "titleLabel")->text(), QStringLiteral("Partly Removed"));
    EXPECT_TRUE(child<QLabel>(banner, "summaryLabel")
                    ->text()
                    .endsWith(QString::fromUtf8("1 item couldn\u2019t be removed: It's locked.")))
        << child<QLabel>(banner, "summaryLabel")->text().toStdString();
    EXPECT_EQ(countOnMac(mac, items), 1U);
    EXPECT_TRUE(isOnMac(mac, locked));
    EXPECT_EQ(quitting.stats->totalItemsRemoved(), static_cast<std::int64_t>(items.size() - 1));

    quit(QuitBy::quitCommand, quitting.shell, window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return quitting.quits == 1; }));
}

// The app would not quit, so nothing was removed: the quit stops, and the notice that says so
// stays past its usual time, until the user closes it.
TEST(QuitDuringCleanup, AnAppThatWouldNotQuitStopsTheQuitAndItsNoticeStays)
{
    testsupport::FakeMac mac;
    const std::vector<MacPath> items = makeQuill(mac, 3);
    controller::ControllerServices services;
    services.runningStatus = [](const core::InstalledApp&) {
        core::RunningAppStatus status;
        status.isRunning = true;
        return status;
    };
    services.requestQuit = [](const core::InstalledApp&) {};
    services.durations.quitWaitTimeout = std::chrono::milliseconds(300);
    services.durations.quitWaitInterval = std::chrono::milliseconds(50);
    constexpr std::chrono::milliseconds kNoticeDuration{100};
    QuittingApp quitting(std::move(services), kNoticeDuration);
    QPointer<QWidget> window = quitting.shell.openWindow(QStringLiteral("main"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(confirmRemoval(quitting, window, items));
    ASSERT_TRUE(quitting.model.isRemoving());
    quit(QuitBy::closingTheMainWindow, quitting.shell, window);
    ASSERT_EQ(finishingText(window), QString::fromUtf8("Finishing the cleanup\u2026"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !quitting.model.isRemoving(); }, 10'000));
    ASSERT_TRUE(staysAfterTheCleanup(quitting, window));
    QTest::qWait(static_cast<int>(3 * kNoticeDuration.count()));
    auto* notice = child<QWidget>(window.data(), "noticeBanner");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(child<QLabel>(notice, "messageLabel")->text(),
              QString::fromUtf8("\u201CQuill\u201D didn\u2019t quit, so nothing was removed. Quit "
                                "it and try again."));
    EXPECT_EQ(countOnMac(mac, items), items.size());

    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return quitting.quits == 1; }));
}

// A package uninstall that hangs (brew never returns): the banner says what the quit waits for
// and offers to stop waiting; stopping ends brew as its time-out would, reports that, begins no
// other uninstall, and the quit goes on.
TEST(QuitDuringCleanup, StopWaitingEndsAHangingPackageUninstallAndTheQuitGoesOn)
{
    testsupport::FakeMac mac;
    testsupport::StandInBrew brew(mac);
    brew.setMode("uninstall", "hang");
    const std::vector<core::DevPackage> packages{
        {core::PackageManagerKind::brewFormula, "wget", "1.24.5", 1000},
        {core::PackageManagerKind::brewFormula, "jq", "1.7.1", 1000}};
    controller::ControllerServices services;
    services.packageScan = [](std::stop_token) { return std::vector<core::PackageGroup>{}; };
    QuittingApp quitting(std::move(services));
    controller::UninstallViewModel& model = quitting.model;
    QPointer<QWidget> window = quitting.shell.openWindow(QStringLiteral("main"));
    ASSERT_TRUE(window);
    model.setPackageGroups({core::PackageGroup{core::PackageManagerKind::brewFormula, packages}});
    model.selectAllPackages();
    model.removePackages().detach();
    ASSERT_TRUE(QTest::qWaitFor([&] { return brew.hanging("uninstall"); }, 20'000));

    quit(QuitBy::quitCommand, quitting.shell, window);
    QPushButton* stop = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (stop = stopWaitingButton(window)); }));
    EXPECT_EQ(finishingText(window), QString::fromUtf8("Finishing the cleanup\u2026"));
    EXPECT_EQ(child<QLabel>(child<QWidget>(window.data(), "finishingBanner"), "waitLabel")->text(),
              QStringLiteral("Waiting for Homebrew to uninstall 2 packages."));
    EXPECT_EQ(stop->text(), QStringLiteral("Stop Waiting"));
    QTest::qWait(50);
    EXPECT_EQ(quitting.quits, 0) << "the quit waits for brew";

    stop->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitting.quits == 1; }, 20'000));
    ASSERT_TRUE(model.lastPackageResult());
    EXPECT_TRUE(model.lastPackageResult()->removed.empty());
    EXPECT_EQ(
        model.lastPackageResult()->failureLines(),
        (std::vector<std::string>{"wget: Timed out",
                                  "jq: " + std::string(scanners::PackageRemover::kStoppedReason)}));
    EXPECT_EQ(brew.calls(), std::vector<std::string>{"[uninstall][wget]"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window; }));
}

} // namespace
} // namespace veldo::ui

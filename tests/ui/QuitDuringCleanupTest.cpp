// A quit while a removal runs, in a main window over the real controller and the Trash executor
// on a fake Mac: the removal moves every item, the window says it is finishing, then the
// application quits.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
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
#include "app/scanners/PackageRemoverResult.h"
#include "app/ui/AppDetailView.h"
#include "app/ui/AppShell.h"
#include "app/ui/CommandActions.h"
#include "app/ui/WindowContent.h"
#include "app/ui/WindowOperations.h"
#include "platform/Home.h"
#include "platform/UserDefaults.h"
#include "tests/support/FakeMac.h"
#include "tests/ui/ChildLookup.h"
#include "tests/ui/ShellWindows.h"
#include "tests/ui/ShownWindows.h"

namespace veldo::ui {

using testsupport::child;
using testsupport::shownDialog;

namespace {

using platform::MacPath;
using removal::UninstallOutcome;

constexpr std::size_t kReports = 200;

// Holds a cleanup's work until the test lets it go on (or the controller's shutdown stops it),
// so that the quit comes while the cleanup runs.
struct Gate
{
    std::mutex mutex;
    std::condition_variable_any changed;
    bool entered = false;
    bool released = false;

    void enterAndWait(std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, stop, [this] { return released; });
    }
    bool hasEntered()
    {
        const std::scoped_lock lock(mutex);
        return entered;
    }
    void release()
    {
        const std::scoped_lock lock(mutex);
        released = true;
        changed.notify_all();
    }
};

bool isOnMac(const testsupport::FakeMac& mac, const MacPath& path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(mac.host(path)));
}

// The number of entries in the Trash.
std::size_t trashCount(const testsupport::FakeMac& mac)
{
    const std::filesystem::directory_iterator trash(
        mac.host(mac.home().appendingPathComponent(".Trash")));
    return static_cast<std::size_t>(std::distance(begin(trash), end(trash)));
}

template <typename T>
void append(std::vector<T>& to, const std::vector<T>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// The real Trash run, in two parts with the gate between them.
controller::ControllerServices gatedTrashRun(std::shared_ptr<Gate> gate)
{
    controller::ControllerServices services;
    services.trashRun = [gate](const std::vector<core::LeftoverItem>& items,
                               const common::RemovalSafety::Context& context,
                               const std::vector<core::ScopedAccessRoot>& roots,
                               std::stop_token stop) {
        // The first item moves before the gate, the others after it.
        const auto split = items.begin() + std::min<std::ptrdiff_t>(1, std::ssize(items));
        UninstallOutcome outcome =
            removal::TrashExecutor::runUninstall({items.begin(), split}, context, roots, stop);
        gate->enterAndWait(stop);
        const UninstallOutcome rest =
            removal::TrashExecutor::runUninstall({split, items.end()}, context, roots, stop);
        append(outcome.trashed, rest.trashed);
        append(outcome.restorePoints, rest.restorePoints);
        append(outcome.failed, rest.failed);
        append(outcome.alreadyMissing, rest.alreadyMissing);
        append(outcome.nested, rest.nested);
        outcome.escalatableIDs.insert(rest.escalatableIDs.begin(), rest.escalatableIDs.end());
        outcome.appManagementDenialIDs.insert(rest.appManagementDenialIDs.begin(),
                                              rest.appManagementDenialIDs.end());
        outcome.refusedIDs.insert(rest.refusedIDs.begin(), rest.refusedIDs.end());
        return outcome;
    };
    return services;
}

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
    explicit QuittingApp(controller::ControllerServices services)
        : defaults(std::make_shared<platform::UserDefaults>(
              platform::homeDirectory().appendingPathComponent(
                  "Library/Preferences/veldo-ui.plist"))),
          settings(std::make_shared<core::CleanupSettings>(defaults)),
          stats(std::make_shared<core::CleanupStats>(defaults)),
          model(settings, stats, defaults, std::move(services)),
          shell(model, unwatched(model), WindowContent::standard(), quitOptions())
    {
    }

    static WindowOperations unwatched(controller::UninstallViewModel& model)
    {
        WindowOperations operations = WindowOperations::of(model);
        operations.startLibraryWatcher = {};
        return operations;
    }

    AppShell::Options quitOptions()
    {
        AppShell::Options options;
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

class QuitDuringCleanup : public testing::TestWithParam<QuitBy>
{
};

TEST_P(QuitDuringCleanup, TheRemovalMovesEveryItemTheWindowSaysItIsFinishingThenTheAppQuits)
{
    const QuitBy by = GetParam();
    testsupport::FakeMac mac;
    const MacPath app("/Applications/Quill.app");
    mac.makeApp(app, platform::PlistValue::Dictionary{
                         {"CFBundleIdentifier", std::string("com.example.Quill")},
                         {"CFBundleName", std::string("Quill")}});
    const MacPath reports = mac.home().appendingPathComponent("Library/Logs/DiagnosticReports");
    std::vector<MacPath> items{app};
    for (std::size_t i = 0; i < kReports; ++i) {
        items.push_back(
            reports.appendingPathComponent("com.example.Quill-" + std::to_string(i) + ".ips"));
        mac.write(items.back(), "{}");
    }

    auto gate = std::make_shared<Gate>();
    QuittingApp quitting(gatedTrashRun(gate));
    controller::UninstallViewModel& model = quitting.model;
    AppShell& shell = quitting.shell;
    const int& quits = quitting.quits;
    QPointer<QWidget> window = shell.openWindow(QStringLiteral("main"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.apps().size() == 1; }, 10'000));
    ShellWindows::clickApp(window, app.path());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !model.isScanningLeftovers() && model.leftovers().size() == items.size(); },
        10'000));
    ASSERT_EQ(model.selectedLeftoverIDs().size(), items.size()) << "every item ticked";
    AppDetailView* detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (detail = window->findChild<AppDetailView*>()); }));
    child<QPushButton>(detail, "primaryButton")->click();
    auto* sheet = shownDialog<QDialog>(detail, "reviewSheet");
    ASSERT_NE(sheet, nullptr);
    child<QPushButton>(sheet, "confirmButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->hasEntered(); }, 10'000));
    ASSERT_FALSE(isOnMac(mac, app)) << "the first item moved";

    quit(by, shell, window);
    QTest::qWait(50);
    EXPECT_TRUE(window && window->isVisible()) << "the window stays while the removal runs";
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(model.shutdownToken().stop_requested());
    if (window) {
        EXPECT_EQ(finishingText(window), QString::fromUtf8("Finishing the cleanup\u2026"));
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
    std::size_t left = 0;
    for (const MacPath& item : items)
        left += isOnMac(mac, item) ? 1 : 0;
    EXPECT_EQ(left, 0U) << "every item moved";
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
    auto gate = std::make_shared<Gate>();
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

} // namespace
} // namespace veldo::ui

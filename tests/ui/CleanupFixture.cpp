// What the tests of a quit during a cleanup share.
#include "tests/ui/CleanupFixture.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "app/removal/TrashExecutor.h"
#include "platform/PlistValue.h"

namespace veldo::ui {

using platform::MacPath;

namespace {

template <typename T>
void append(std::vector<T>& to, const std::vector<T>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

std::vector<MacPath> makeQuill(const testsupport::FakeMac& mac, std::size_t reports)
{
    const MacPath app("/Applications/Quill.app");
    mac.makeApp(app, platform::PlistValue::Dictionary{
                         {"CFBundleIdentifier", std::string("com.example.Quill")},
                         {"CFBundleName", std::string("Quill")}});
    const MacPath folder = mac.home().appendingPathComponent("Library/Logs/DiagnosticReports");
    std::vector<MacPath> items{app};
    for (std::size_t i = 0; i < reports; ++i) {
        items.push_back(
            folder.appendingPathComponent("com.example.Quill-" + std::to_string(i) + ".ips"));
        mac.write(items.back(), "{}");
    }
    return items;
}

bool isOnMac(const testsupport::FakeMac& mac, const MacPath& path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(mac.host(path)));
}

std::size_t countOnMac(const testsupport::FakeMac& mac, const std::vector<MacPath>& items)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(items, [&](const MacPath& item) { return isOnMac(mac, item); }));
}

std::size_t trashCount(const testsupport::FakeMac& mac)
{
    const std::filesystem::directory_iterator trash(
        mac.host(mac.home().appendingPathComponent(".Trash")));
    return static_cast<std::size_t>(std::distance(begin(trash), end(trash)));
}

void CleanupGate::enterAndWait(std::stop_token stop)
{
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, stop, [this] { return released; });
}

bool CleanupGate::hasEntered()
{
    const std::scoped_lock lock(mutex);
    return entered;
}

void CleanupGate::release()
{
    const std::scoped_lock lock(mutex);
    released = true;
    changed.notify_all();
}

controller::ControllerServices gatedTrashRun(std::shared_ptr<CleanupGate> gate,
                                             std::unordered_set<std::string> locked)
{
    using removal::UninstallOutcome;
    controller::ControllerServices services;
    services.trashRun = [gate, locked](const std::vector<core::LeftoverItem>& all,
                                       const common::RemovalSafety::Context& context,
                                       const std::vector<core::ScopedAccessRoot>& roots,
                                       std::stop_token stop) {
        std::vector<core::LeftoverItem> items;
        std::vector<UninstallOutcome::Failure> refused;
        for (const core::LeftoverItem& item : all) {
            if (locked.contains(item.id()))
                refused.push_back({item, std::string(removal::TrashExecutor::kLockedMessage)});
            else
                items.push_back(item);
        }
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
        append(outcome.failed, refused);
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

} // namespace veldo::ui

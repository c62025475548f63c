// The Trash executor: safety check, attributes, launchd boot-out, the move, and the outcome.
#include "app/removal/TrashExecutor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include "app/core/AppManagementDenial.h"
#include "app/core/CommandRunner.h"
#include "app/core/RemovalSafetyApp.h"
#include "platform/Credentials.h"
#include "platform/FileFlags.h"
#include "platform/FileManager.h"
#include "platform/SecurityScopedAccess.h"
#include "platform/SystemError.h"

namespace veldo::removal::TrashExecutor {

using core::LeftoverItem;
using platform::MacPath;

namespace {

constexpr std::string_view kRequiresAdminMessage = "Requires administrator privileges.";

std::string_view verbText(LaunchctlVerb verb)
{
    return verb == LaunchctlVerb::bootout ? "bootout" : "bootstrap";
}

bool isPlistIn(const MacPath& url, const std::string& folder)
{
    return url.pathExtension() == "plist" &&
           url.deletingLastPathComponent().standardized().path() == folder;
}

// Flags that keep an entry where it is, and a folder's entries in it, whatever the rights of
// whoever moves it: root fails on them as the user does.
constexpr std::uint32_t kLockingFlags = platform::kUserImmutableFlag | platform::kUserAppendFlag |
                                        platform::kSystemImmutableFlag |
                                        platform::kSystemAppendFlag;
// Flags that keep a folder from taking a new entry (an append-only folder still takes one).
constexpr std::uint32_t kClosedFlags =
    platform::kUserImmutableFlag | platform::kSystemImmutableFlag;

bool carries(const MacPath& path, std::uint32_t flags)
{
    const auto found = platform::fileFlags(path);
    return found && (*found & flags) != 0;
}

// The sentence for a move that a lock refused: the item locked (immutable or append-only), the
// folder it lies in locked, or the Trash it goes to closed (immutable). None when the error is no
// permission error or nothing carries such a flag. A permission error is enough: an item only
// root may move fails for its owner before any lock is looked at, and for root on the lock. Flags
// that can't be read count as absent.
std::optional<std::string_view> lockedSentence(const LeftoverItem& item,
                                               const platform::SystemError& error,
                                               platform::FileManager& fileManager)
{
    if (!core::RemovalSafety::isPermissionError(error))
        return std::nullopt;
    if (carries(item.url, kLockingFlags))
        return kLockedMessage;
    if (carries(item.url.standardized().deletingLastPathComponent(), kLockingFlags))
        return kFolderLockedMessage;
    if (const auto trash = fileManager.trashDirectory(item.url);
        trash && carries(*trash, kClosedFlags))
        return kTrashLockedMessage;
    return std::nullopt;
}

// A failed item: its sentence, and whether an administrator move may still remove it. A locked
// item, or one whose Trash is locked, fails the same way for an administrator, and so does
// everything when Veldo already runs as root: none is escalatable, and no sentence promises
// administrator rights. Answers whether a lock refused it.
bool recordFailure(const LeftoverItem& item, const platform::SystemError& error,
                   platform::FileManager& fileManager, UninstallOutcome& outcome)
{
    if (const auto locked = lockedSentence(item, error, fileManager)) {
        outcome.failed.push_back({item, std::string(*locked)});
        return true;
    }
    const bool escalates = administratorCanHelp();
    if (escalates && (item.requiresAdmin || core::RemovalSafety::isPermissionError(error)))
        outcome.escalatableIDs.insert(item.url.path());
    outcome.failed.push_back({item, escalates && item.requiresAdmin
                                        ? std::string(kRequiresAdminMessage)
                                        : error.localizedDescription()});
    return false;
}

void handleItem(const LeftoverItem& item, const common::RemovalSafety::PreparedContext& context,
                platform::FileManager& fileManager, platform::FileManager::TrashRun& run,
                UninstallOutcome& outcome)
{
    // The check judges the item in the folder the run holds open for its attribute read and its
    // move, resolved as that descriptor names it.
    const std::optional<MacPath> folder = run.openFolderOfItem(item.url);
    auto refusal = folder ? common::removalRefusal(item.url, *folder, context)
                          : common::removalRefusal(item.url, context);
    if (refusal) {
        outcome.failed.push_back({item, common::removalRefusalMessage(*refusal)});
        outcome.refusedIDs.insert(item.url.path());
        return;
    }
    auto attributes = run.attributesOfItem(item.url);
    if (!attributes) {
        // Only a missing item is gone. One that can't be read (behind a folder only root can
        // search, a loop of links, a name too long) is still in place: a failure, never missing.
        if (platform::meansMissing(attributes.error()))
            outcome.alreadyMissing.push_back(item);
        else
            recordFailure(item, attributes.error(), fileManager, outcome);
        return;
    }
    const bool bootedOut = !item.requiresAdmin &&
                           isLaunchAgentPlist(item.url, context.context().homeDirectory) &&
                           fileManager.isWritableFile(item.url.deletingLastPathComponent());
    if (bootedOut)
        runLaunchctlInUserDomain(item.url, LaunchctlVerb::bootout);
    auto moved = run.trashItem(item.url);
    if (moved) {
        outcome.trashed.push_back(item);
        if (const auto& trashURL = moved.value())
            outcome.restorePoints.push_back(RestorePoint{.item = item, .trashURL = *trashURL});
        return;
    }
    if (bootedOut)
        runLaunchctlInUserDomain(item.url, LaunchctlVerb::bootstrap);
    // A lock refuses the move whatever App Management allows: the bundle's own, its folder's or
    // its Trash's.
    const bool locked = recordFailure(item, moved.error(), fileManager, outcome);
    if (!locked && item.category == core::LeftoverCategory::application &&
        core::isAppManagementDenial(moved.error(), item.url))
        outcome.appManagementDenialIDs.insert(item.url.path());
}

} // namespace

UninstallOutcome runUninstall(const std::vector<LeftoverItem>& items,
                              const common::RemovalSafety::Context& context,
                              const std::vector<core::ScopedAccessRoot>& roots,
                              std::stop_token stop)
{
    std::vector<std::unique_ptr<platform::SecurityScopedAccess>> accesses;
    for (const core::ScopedAccessRoot& root : roots) {
        auto access = std::make_unique<platform::SecurityScopedAccess>(root.url);
        if (access->isAccessing())
            accesses.push_back(std::move(access));
    }
    UninstallOutcome outcome = performUninstall(items, context, std::move(stop));
    // Stopped in root order, as they were started.
    for (auto& access : accesses)
        access.reset();
    return outcome;
}

UninstallOutcome performUninstall(const std::vector<LeftoverItem>& items,
                                  const common::RemovalSafety::Context& context,
                                  std::stop_token stop)
{
    UninstallOutcome outcome;
    auto split = core::RemovalSafety::filterRemovable(items, true);
    outcome.nested = std::move(split.covered);
    if (split.removable.empty())
        return outcome;
    // The home folder and the bundles are normalised, and the Trash is opened and listed, once
    // for the run; each item is still checked, read and moved on its own.
    const common::RemovalSafety::PreparedContext prepared(context);
    outcome.trashed.reserve(split.removable.size());
    outcome.restorePoints.reserve(split.removable.size());
    platform::FileManager& fileManager = platform::defaultFileManager();
    const std::unique_ptr<platform::FileManager::TrashRun> run = fileManager.beginTrashRun();
    for (const LeftoverItem& item : split.removable) {
        if (stop.stop_requested())
            outcome.failed.push_back({item, std::string(kStoppedMessage)});
        else
            handleItem(item, prepared, fileManager, *run, outcome);
    }
    return outcome;
}

bool administratorCanHelp()
{
    return platform::callerCredentials().effectiveUid != 0;
}

bool isLaunchAgentPlist(const MacPath& url, const MacPath& home)
{
    return isPlistIn(url, "/Library/LaunchAgents") ||
           isPlistIn(url, home.standardized()
                              .appendingPathComponent("Library")
                              .appendingPathComponent("LaunchAgents")
                              .path());
}

bool isSystemDaemonPlist(const MacPath& url)
{
    return isPlistIn(url, "/Library/LaunchDaemons");
}

void runLaunchctlInUserDomain(const MacPath& url, LaunchctlVerb verb, std::stop_token stop)
{
    // launchctl takes a host path; the Mac path itself would name another file.
    auto hostPath = platform::resolvedHostPath(url, platform::FollowLinks::no);
    if (!hostPath)
        return;
    const std::vector<std::string> arguments{
        std::string(verbText(verb)), "gui/" + std::to_string(::getuid()), hostPath->string()};
    (void)core::CommandRunner::run(MacPath("/bin/launchctl"), arguments,
                                   core::CommandRunner::processEnvironment(), kLaunchctlTimeout, {},
                                   std::move(stop));
}

void bootOutAgents(const std::vector<MacPath>& urls, std::stop_token stop)
{
    for (const MacPath& url : urls)
        runLaunchctlInUserDomain(url, LaunchctlVerb::bootout, stop);
}

void bootstrapAgents(const std::vector<MacPath>& urls, std::stop_token stop)
{
    for (const MacPath& url : urls)
        runLaunchctlInUserDomain(url, LaunchctlVerb::bootstrap, stop);
}

} // namespace veldo::removal::TrashExecutor

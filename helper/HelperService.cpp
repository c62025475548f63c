/*
 * Answers the envelopes of one connection: handle() decodes an envelope and dispatches on its
 * method, the version call straight to a fixed reply, a move or restore through performRequest.
 * performRequest refuses at once an account not accepted as an administrator's; otherwise it waits
 * its turn for the process-wide work lock, checks the caller again, builds a Trash mover and runs
 * the request's items through answerItems. It then commits the move ledger, encodes the reply and
 * records the connection as the latest one with a pending reply, all before the lock is released.
 * The work lock, the shutdown flag, the latest reply's connection, the ledger and the protected
 * bundles are function-local statics shared by every service in the process.
 */
#include "helper/HelperService.h"

#include <array>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/RawValue.h"
#include "base/ScopeGuard.h"
#include "common/HelperPathDigest.h"
#include "common/HelperPathRules.h"
#include "common/HelperRequestEnvelope.h"
#include "common/HelperVersionReply.h"
#include "common/VeldoHelperMoveRequest.h"
#include "common/VeldoHelperProtocol.h"
#include "common/VeldoHelperRestoreRequest.h"
#include "helper/CallerAccount.h"
#include "helper/DaemonBuild.h"
#include "helper/HelperLog.h"
#include "helper/ToolRunner.h"
#include "platform/ErrnoName.h"
#include "platform/MacRoot.h"

namespace veldo::helper {

namespace {

// Wraps a sentence as an error envelope; every refusal and failure answer below is made this way.
common::HelperReplyEnvelope refusal(std::string_view sentence)
{
    return common::HelperReplyEnvelope::withError(std::string(sentence));
}

// When the envelope can't be encoded, the unencodable-reply sentence is sent instead; its encoding
// is dereferenced unchecked, so an error envelope carrying that sentence must always encode.
std::string encodeEnvelope(const common::HelperReplyEnvelope& envelope)
{
    if (auto text = envelope.encodeJSON())
        return std::move(*text);
    return *refusal(common::kHelperErrorUnencodableReply).encodeJSON();
}

// The answer to an item not begun: outcome notHandled, reason stopped, carrying the item's own
// path.
common::VeldoHelperItemResult stoppedResult(const std::string& path)
{
    common::VeldoHelperItemResult result;
    result.path = path;
    result.outcome = common::VeldoHelperItemResult::Outcome::notHandled;
    result.message = "Veldo's helper stopped before it got to this item.";
    result.reason = common::VeldoHelperItemResult::Reason::stopped;
    return result;
}

// The digest of a path as the mover spells it, told apart from one it can't normalise (kept as
// sent): the keys of a request of up to 16 MiB of paths take 32 bytes a path.
common::HelperPathDigest spelling(const std::string& path)
{
    // The "n" and "r" prefixes keep the digest input of a normalised spelling apart from that of a
    // path kept as sent, even when both texts are the same.
    if (auto normalized = common::normalizePath(path))
        return common::HelperPathDigest::of("n" + *normalized);
    return common::HelperPathDigest::of("r" + path);
}

// What names an item of a request: its path's spelling, and its second path's for a put-back.
using ItemKey = std::pair<common::HelperPathDigest, common::HelperPathDigest>;

// Combines the hashes of both digests; for a move the second is a default digest, so move keys
// differ by their source alone.
struct ItemKeyHash
{
    std::size_t operator()(const ItemKey& key) const noexcept
    {
        std::size_t seed = std::hash<common::HelperPathDigest>{}(key.first);
        base::hashCombine(seed, std::hash<common::HelperPathDigest>{}(key.second));
        return seed;
    }
};

// Logs a line of `uid`'s through `lines` when given, else writes it.
void logThrough(RepeatedLines* lines, HelperLog::Level level, uid_t uid, std::string_view format,
                std::initializer_list<std::string_view> values)
{
    // The uid is handed only to the limiter; the direct write takes just the format and its
    // values.
    if (lines)
        lines->log(serviceLog(), level, uid, format, values);
    else
        serviceLog().log(level, format, values);
}

// One request's items in order, or nothing when the request can't be read or is too large. Once
// the shutdown flag is set, or when `perform` declines an item, the item is answered as stopped.
// An item whose key (`itemKey`) an earlier item of the request had is answered as that one was,
// without more work. Every answer carries its item's own path (`itemPath`). `countLine` is
// logged before the items, `summaryLine` after them with the count of each outcome, both through
// `requestLines` when given.
template <typename Decoded, typename ItemPath, typename KeyOf, typename Perform>
std::optional<common::VeldoHelperReply>
answerItems(const Decoded& request, std::string_view countLine, std::string_view summaryLine,
            uid_t callerUID, RepeatedLines* requestLines, const ItemPath& itemPath,
            const KeyOf& itemKey, const Perform& perform)
{
    using Outcome = common::VeldoHelperItemResult::Outcome;
    // The counts below have four slots on the condition that notHandled is 3; outcomes.at throws
    // for any outcome value above 3.
    static_assert(static_cast<std::size_t>(Outcome::notHandled) == 3, "one count for each outcome");
    // A request that couldn't be decoded and one with more than kMaximumItems both give nullopt,
    // which performRequest answers with the unreadable-request sentence.
    if (!request || request->items.size() > HelperService::kMaximumItems)
        return std::nullopt;
    // Formatted once, these fill the first two specifiers of both the count line and the summary
    // line.
    const std::string items = std::to_string(request->items.size());
    const std::string uid = std::to_string(callerUID);
    logThrough(requestLines, HelperLog::Level::notice, callerUID, countLine, {items, uid});
    common::VeldoHelperReply reply;
    reply.results.reserve(request->items.size());
    std::array<long, 4> outcomes{}; // by Outcome
    // The index of the first result of each key.
    std::unordered_map<ItemKey, std::size_t, ItemKeyHash> answered;
    answered.reserve(request->items.size());
    for (const auto& item : request->items) {
        std::optional<common::VeldoHelperItemResult> result;
        // The key is recorded with the index its result is about to take only when it is new; for
        // a repeat, `first` points at the earlier entry. With items A, B, A, the third finds A at
        // index 0 and copies that result.
        const auto [first, isFirst] = answered.try_emplace(itemKey(item), reply.results.size());
        if (!isFirst) {
            // The copy keeps the earlier outcome, message and reason but takes this item's own
            // path. A repeat is answered this way even after the shutdown flag is set.
            result = reply.results[first->second];
            result->path = itemPath(item);
        } else if (!HelperService::shutdownFlag().isSet()) {
            result = perform(item);
        }
        // No result, from the shutdown flag or from `perform` declining, becomes a stopped answer.
        reply.results.push_back(result ? std::move(*result) : stoppedResult(itemPath(item)));
        // Copied results are counted too, so the four counts add up to the item count.
        ++outcomes.at(static_cast<std::size_t>(reply.results.back().outcome));
    }
    const auto count = [&](Outcome outcome) {
        return std::to_string(outcomes.at(static_cast<std::size_t>(outcome)));
    };
    // The six values fill the summary's specifiers in order: item count, uid, then done, missing,
    // failed and notHandled.
    logThrough(requestLines, HelperLog::Level::notice, callerUID, summaryLine,
               {items, uid, count(Outcome::done), count(Outcome::missing), count(Outcome::failed),
                count(Outcome::notHandled)});
    return reply;
}

} // namespace

// One-way: nothing here clears the flag again.
void HelperService::ShutdownFlag::set()
{
    const std::lock_guard guard(m_lock);
    m_value = true;
}

bool HelperService::ShutdownFlag::isSet() const
{
    const std::lock_guard guard(m_lock);
    return m_value;
}

// Only a pointer to `users` is kept, so the database must outlive the service, as must any
// RepeatedLines given.
HelperService::HelperService(uid_t callerUID, pid_t callerPID,
                             std::weak_ptr<HelperConnection> connection, const UserDatabase& users,
                             CallerStanding standing, RepeatedLines* lines,
                             RepeatedLines* itemLines, RepeatedLines* requestLines)
    : m_callerUID(callerUID), m_callerPID(callerPID), m_connection(std::move(connection)),
      m_users(&users), m_standing(standing), m_lines(lines), m_itemLines(itemLines),
      m_requestLines(requestLines)
{
}

void HelperService::logItem(std::string_view format,
                            std::initializer_list<std::string_view> values) const
{
    logThrough(m_itemLines, HelperLog::Level::notice, m_callerUID, format, values);
}

void HelperService::logRefusal(std::string_view format,
                               std::initializer_list<std::string_view> values) const
{
    logThrough(m_lines, HelperLog::Level::error, m_callerUID, format, values);
}

// Made on first call and shared by every request of the process.
TurnLock& HelperService::workLock()
{
    static TurnLock lock;
    return lock;
}

HelperService::ShutdownFlag& HelperService::shutdownFlag()
{
    static ShutdownFlag flag;
    return flag;
}

HelperService::ReplyConnection& HelperService::replyConnection()
{
    static ReplyConnection connection;
    return connection;
}

// A strong reference is taken under the lock and the wait happens outside it, so performRequest,
// which takes the same lock to record the latest connection, is not held up by the wait. A
// connection already gone leaves nothing to wait for.
void HelperService::flushPendingReply(std::chrono::milliseconds timeout)
{
    std::shared_ptr<HelperConnection> connection;
    {
        auto& latest = replyConnection();
        const std::lock_guard guard(latest.lock);
        connection = latest.value.lock();
    }
    if (connection)
        connection->waitForReplies(timeout);
}

common::HelperMoveLedger* HelperService::moveLedger()
{
    // Loaded again after a change of Mac root (tests).
    struct Shared
    {
        std::mutex lock;
        std::optional<common::HelperMoveLedger> ledger;
        platform::MacRootResetHook hook;
    };
    // Made once and never freed. The reset hook drops the loaded ledger, so the next call loads it
    // again from the state directory then in effect.
    static Shared* const shared = [] {
        auto* made = new Shared; // never destroyed: requests may run until _exit
        made->hook = platform::addMacRootResetHook([made] {
            const std::lock_guard guard(made->lock);
            made->ledger.reset();
        });
        return made;
    }();
    const std::lock_guard guard(shared->lock);
    // A failed load leaves the ledger empty, so every later call tries again and logs the failure
    // again.
    if (!shared->ledger) {
        auto loaded = common::HelperMoveLedger::load(common::stateDirectoryURL());
        if (!loaded) {
            serviceLog().error("The move ledger couldn't be loaded (errno %{public}d)",
                               {std::to_string(loaded.error().systemErrno)});
            return nullptr;
        }
        shared->ledger.emplace(std::move(*loaded));
    }
    return &*shared->ledger;
}

std::vector<platform::MacPath>
HelperService::protectedBundlesFor(const std::optional<platform::MacPath>& executable)
{
    if (!executable)
        return {};
    // For "/Applications/X.app/Contents/MacOS/daemon", removing three components leaves
    // "/Applications/X.app", whose extension "app" makes it the one protected bundle.
    const platform::MacPath bundle = executable->deletingLastPathComponent()
                                         .deletingLastPathComponent()
                                         .deletingLastPathComponent();
    if (bundle.pathExtension() != "app")
        return {};
    return {bundle};
}

std::vector<platform::MacPath> HelperService::helperProtectedBundles()
{
    // Computed once per process; if the link can't be read, no bundle is protected.
    static const std::vector<platform::MacPath> bundles = [] {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        return protectedBundlesFor(error ? std::nullopt
                                         : platform::macPathForHost(executable.string()));
    }();
    return bundles;
}

HelperTrashMover::InventoryLimits& HelperService::inventoryLimits()
{
    static HelperTrashMover::InventoryLimits limits;
    return limits;
}

// The inventory limits are copied when the mover is made, so a change afterwards reaches only
// later movers. Each call makes a fresh RequestFacts, shared by the mover's copies and by no other
// request. The ledger may be null.
HelperTrashMover HelperService::makeMover(HelperCaller caller, std::function<bool()> isCancelled)
{
    HelperTrashMover mover;
    mover.caller = std::move(caller);
    mover.protectedBundles = helperProtectedBundles();
    mover.ledger = moveLedger();
    mover.launchctl = runLaunchctl;
    mover.maximumDepth = common::HelperItemInventory::kMaximumDepth;
    mover.inventoryLimits = inventoryLimits();
    mover.handsOverFoldersForTesting = false;
    mover.isCancelled = std::move(isCancelled);
    mover.requestFacts = std::make_shared<HelperTrashMover::RequestFacts>();
    return mover;
}

std::string HelperService::versionReply()
{
    const common::HelperVersionReply reply{common::kHelperProtocolVersion, daemonBuild()};
    // When the reply can't be encoded, a fixed text is sent instead.
    if (auto text = reply.encodeJSON())
        return std::move(*text);
    return R"({"protocolVersion":3,"build":"0"})";
}

HelperService::Answer HelperService::handle(std::string_view envelopeText)
{
    const auto envelope = common::HelperRequestEnvelope::decodeJSON(envelopeText);
    // Only an unreadable envelope or a method the switch doesn't name asks for the connection to
    // be closed; every answered method leaves it open.
    if (!envelope)
        return {encodeEnvelope(refusal(common::kHelperErrorUnreadableRequest)), true};
    switch (envelope->method) {
    case common::HelperMethod::version:
        return {versionReply(), false};
    case common::HelperMethod::moveToTrash:
        return {encodeEnvelope(moveToTrash(*envelope->request)), false};
    case common::HelperMethod::restore:
        return {encodeEnvelope(restore(*envelope->request)), false};
    }
    return {encodeEnvelope(refusal(common::kHelperErrorUnreadableRequest)), true};
}

common::HelperReplyEnvelope HelperService::refuse(CallerStanding standing) const
{
    // Only the unknown-account line carries the pid.
    if (standing == CallerStanding::unknownAccount)
        logRefusal("Refused a request from uid %{public}u (pid %{public}d)",
                   {std::to_string(m_callerUID), std::to_string(m_callerPID)});
    else
        logRefusal("Refused a request from non-administrator uid %{public}u",
                   {std::to_string(m_callerUID)});
    return refusal(refusalSentence(standing));
}

std::optional<HelperCaller>
HelperService::checkCaller(std::optional<common::HelperReplyEnvelope>& refused)
{
    // Uid 0 is never looked up, so root counts as an unknown account and is refused.
    const std::optional<CallerAccount> account =
        m_callerUID == 0 ? std::nullopt : CallerAccount::make(m_callerUID, *m_users);
    const CallerStanding standing = !account ? CallerStanding::unknownAccount
                                    : account->isAdministrator(*m_users)
                                        ? CallerStanding::administrator
                                        : CallerStanding::notAdministrator;
    if (standing != CallerStanding::administrator) {
        refused = refuse(standing);
        return std::nullopt;
    }
    // The groups are read from the users database at each check, not when the connection was
    // accepted.
    return HelperCaller{account->uid, account->gid, account->home, account->groups(*m_users)};
}

common::HelperReplyEnvelope HelperService::performRequest(const Work& work)
{
    // Nothing an account that can't be served sends waits for, or holds, the work lock.
    if (m_standing != CallerStanding::administrator)
        return shutdownFlag().isSet() ? refusal(common::kHelperErrorShuttingDown)
                                      : refuse(m_standing);
    // Copied before the work so the connection can be recorded afterwards even if the work takes
    // long.
    const std::weak_ptr<HelperConnection> connection = m_connection;
    TurnLock& turns = workLock();
    turns.acquire(m_callerUID);
    // Releases the turn on every way out of this function, the throwing ones included.
    const base::ScopeGuard released([&turns] { turns.release(); });
    auto answer = [&]() -> common::HelperReplyEnvelope {
        // Read again after the wait, since the flag may have been set while this request queued.
        if (shutdownFlag().isSet())
            return refusal(common::kHelperErrorShuttingDown);
        std::optional<common::HelperReplyEnvelope> refused;
        // The account is checked again here because its standing may have changed since the
        // connection was accepted.
        auto caller = checkCaller(refused);
        if (!caller)
            return *refused;
        const HelperTrashMover mover =
            makeMover(std::move(*caller), [] { return shutdownFlag().isSet(); });
        const auto reply = work(mover);
        // What the reply says was moved or put back is recorded on the disk before it goes.
        if (mover.ledger) {
            if (const auto committed = mover.ledger->commit(); !committed)
                serviceLog().error("The move ledger couldn't be flushed to disk (%{public}s)",
                                   {platform::errnoName(committed.error().systemErrno)});
        }
        if (!reply)
            return refusal(common::kHelperErrorUnreadableRequest);
        auto text = reply->encodeJSON();
        if (!text)
            return refusal(common::kHelperErrorUnencodableReply);
        return common::HelperReplyEnvelope::withData(std::move(*text));
    }();
    {
        auto& latest = replyConnection();
        const std::lock_guard guard(latest.lock);
        latest.value = connection;
        if (const auto open = connection.lock())
            open->replyPending();
    }
    return answer;
}

common::HelperReplyEnvelope HelperService::moveToTrash(std::string_view requestJSON)
{
    // The lambda holds `requestJSON` and `this` by reference; performRequest runs it before
    // returning, while both are still valid.
    return performRequest([&](const HelperTrashMover& mover) {
        return answerItems(
            common::VeldoHelperMoveRequest::decodeJSON(requestJSON),
            "Move of %{public}ld item(s) for uid %{public}u",
            "Move of %{public}ld item(s) for uid %{public}u ended: %{public}ld done, %{public}ld "
            "missing, %{public}ld failed, %{public}ld notHandled",
            m_callerUID, m_requestLines, [](const auto& item) { return item.source; },
            // A move names its item by the source alone: named again, with any destination, the
            // item is where the first answer left it.
            [](const auto& item) { return ItemKey(spelling(item.source), {}); },
            [&](const auto& item) -> std::optional<common::VeldoHelperItemResult> {
                // Without its ledger the daemon could not put an item back: it takes none.
                if (!mover.ledger)
                    return std::nullopt;
                auto result = mover.moveItems(item.source, item.destination);
                // The source is written as "<private>" in the log; only the outcome's raw value is
                // public.
                logItem("move %{private}s -> %{public}s",
                        {item.source, base::rawValue(result.outcome)});
                return result;
            });
    });
}

common::HelperReplyEnvelope HelperService::restore(std::string_view requestJSON)
{
    return performRequest([&](const HelperTrashMover& mover) {
        return answerItems(
            common::VeldoHelperRestoreRequest::decodeJSON(requestJSON),
            "Restore of %{public}ld item(s) for uid %{public}u",
            "Restore of %{public}ld item(s) for uid %{public}u ended: %{public}ld done, "
            "%{public}ld missing, %{public}ld failed, %{public}ld notHandled",
            m_callerUID, m_requestLines, [](const auto& item) { return item.trashPath; },
            [](const auto& item) {
                // Both paths name a put-back: the same Trash path with another original path is
                // new work.
                return ItemKey(spelling(item.trashPath), spelling(item.originalPath));
            },
            [&](const auto& item) -> std::optional<common::VeldoHelperItemResult> {
                // Unlike a move, a restore runs even when the mover has no ledger.
                auto result = mover.restoreItems(item.trashPath, item.originalPath);
                // The line names the original path, privately, not the Trash path.
                logItem("restore %{private}s -> %{public}s",
                        {item.originalPath, base::rawValue(result.outcome)});
                return result;
            });
    });
}

} // namespace veldo::helper

// The result banner's texts.
#include "app/ui/ResultBannerContent.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include <QStringList>

#include "app/controller/UninstallViewModel.h"
#include "platform/ByteCountFormatter.h"
#include "platform/Inflection.h"

namespace veldo::ui {

namespace {

QString items(std::size_t count)
{
    return QString::fromStdString(
        platform::pluralizedCount(static_cast<std::int64_t>(count), "item"));
}

std::int64_t trashedBytes(const removal::UninstallOutcome& outcome)
{
    std::int64_t total = 0;
    for (const core::LeftoverItem& item : outcome.trashed) {
        if (item.sizeBytes > 0 && total > std::numeric_limits<std::int64_t>::max() - item.sizeBytes)
            return std::numeric_limits<std::int64_t>::max();
        total += item.sizeBytes;
    }
    return total;
}

// How many distinct failure sentences the summary quotes.
constexpr std::size_t kQuotedReasons = 2;

// "<count> couldn’t be removed", then ": " and the failures' own sentences, each once, in order:
// the first two, and "…" when others differ.
QString notRemoved(const std::vector<const removal::UninstallOutcome::Failure*>& failures)
{
    QString part = items(failures.size()) + QStringLiteral(" couldn’t be removed");
    QStringList reasons;
    bool more = false;
    for (const removal::UninstallOutcome::Failure* failure : failures) {
        const QString reason = QString::fromStdString(failure->message);
        if (reason.isEmpty() || reasons.contains(reason))
            continue;
        if (reasons.size() == static_cast<qsizetype>(kQuotedReasons)) {
            more = true;
            break;
        }
        reasons << reason;
    }
    if (more)
        reasons << QStringLiteral("…");
    if (!reasons.isEmpty())
        part += QStringLiteral(": ") + reasons.join(QLatin1Char(' '));
    return part;
}

// `needAdmin` tells the failed items an administrator move may still remove (those "Reveal in
// Finder" offers for it), and `offersReveal` whether the banner shows that button; every other
// failure "couldn’t be removed", with its sentence.
QString summaryOf(const removal::UninstallOutcome& outcome, bool blocked,
                  const std::function<bool(const core::LeftoverItem&)>& needAdmin,
                  bool offersReveal)
{
    if (blocked)
        return QStringLiteral("macOS blocked Veldo from changing other apps. Turn on Veldo in App "
                              "Management and reopen Veldo; apps then move to the Trash without a "
                              "password.");
    const std::size_t failed = outcome.failed.size();
    std::size_t admin = 0;
    std::vector<const removal::UninstallOutcome::Failure*> others;
    for (const removal::UninstallOutcome::Failure& failure : outcome.failed) {
        if (offersReveal && needAdmin(failure.item))
            ++admin;
        else
            others.push_back(&failure);
    }
    if (outcome.trashed.empty() && failed > 0) {
        // Nothing moved: the failures alone, unless both kinds need telling apart.
        if (!offersReveal)
            return notRemoved(others);
        if (others.empty()) {
            const QString pronoun = failed == 1 ? QStringLiteral("it") : QStringLiteral("them");
            return items(failed) + QStringLiteral(" couldn’t be moved — reveal ") + pronoun +
                   QStringLiteral(" to remove ") + pronoun + QStringLiteral(" in Finder.");
        }
    }
    QStringList parts;
    if (!outcome.trashed.empty())
        parts << QStringLiteral("Moved ") + items(outcome.trashed.size()) + QStringLiteral(" (") +
                     QString::fromStdString(platform::sizeText(trashedBytes(outcome))) +
                     QStringLiteral(") to the Trash — freed after you empty it");
    else if (failed == 0)
        parts << QStringLiteral("Nothing needed moving");
    if (!outcome.alreadyMissing.empty())
        parts << items(outcome.alreadyMissing.size()) + QStringLiteral(" already gone");
    if (admin > 0)
        parts << items(admin) + QStringLiteral(" need") +
                     (admin == 1 ? QStringLiteral("s") : QString()) +
                     QStringLiteral(" admin — reveal in Finder");
    if (!others.empty())
        parts << notRemoved(others);
    const std::size_t withoutRestore = outcome.trashedWithoutRestorePointCount();
    if (!outcome.restorePoints.empty() && withoutRestore >= 1)
        parts << QString::number(withoutRestore) + QStringLiteral(" can’t be undone");
    return parts.join(QStringLiteral(" · "));
}

} // namespace

std::vector<core::LeftoverItem>
ResultBannerContent::revealable(const removal::UninstallOutcome& outcome)
{
    std::vector<core::LeftoverItem> revealed;
    for (const removal::UninstallOutcome::Failure& failure : outcome.failed)
        if (!outcome.refusedIDs.contains(failure.item.id()))
            revealed.push_back(failure.item);
    return revealed;
}

ResultBannerContent ResultBannerContent::of(const removal::UninstallOutcome& outcome)
{
    ResultBannerContent c;
    const bool blocked = outcome.appBlockedByAppManagement();
    const std::vector<core::LeftoverItem> revealed = revealable(outcome);
    // Only what an administrator move may still remove needs admin: not a locked item, and
    // nothing while Veldo runs as root (the Trash run escalates neither).
    const auto escalatable = [&outcome](const core::LeftoverItem& item) {
        return outcome.escalatableIDs.contains(item.id());
    };
    const bool offersReveal = std::ranges::any_of(revealed, [&](const core::LeftoverItem& item) {
        return item.requiresAdmin && escalatable(item);
    });
    // What "Reveal in Finder" offers for an administrator: not what the policy refused.
    const auto needAdmin = [&](const core::LeftoverItem& item) {
        return escalatable(item) && !outcome.refusedIDs.contains(item.id());
    };
    if (outcome.failed.empty()) {
        c.title = QStringLiteral("Moved to Trash");
        c.symbol = "checkmark.circle.fill";
        c.tint = SystemColor::green;
    } else if (blocked) {
        c.title = QStringLiteral("Permission Needed");
        c.symbol = "gearshape.fill";
        c.tint = SystemColor::blue;
    } else if (outcome.trashed.empty()) {
        c.title = QStringLiteral("Couldn’t Remove");
        c.symbol = "lock.shield.fill";
        c.tint = SystemColor::blue;
    } else {
        c.title = QStringLiteral("Partly Removed");
        c.symbol = "exclamationmark.triangle.fill";
        c.tint = SystemColor::orange;
    }
    c.summary = summaryOf(outcome, blocked, needAdmin, offersReveal);
    c.showsOpenSettings = blocked;
    c.showsRevealInFinder = offersReveal;
    c.showsUndo = controller::UninstallViewModel::canBeUndone(outcome);
    c.undoHelp = controller::UninstallViewModel::undoNeedsAdministrator(outcome)
                     ? QStringLiteral("Put everything back (⌥⌘Z). Items moved with your "
                                      "administrator password need it again.")
                     : QStringLiteral("Put everything back where it was (⌥⌘Z). Also in Edit "
                                      "▸ Undo Last Cleanup.");
    return c;
}

} // namespace veldo::ui

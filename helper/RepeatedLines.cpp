// Counting the helper daemon's repeated log lines.
#include "helper/RepeatedLines.h"

#include <algorithm>
#include <cstdio>

namespace veldo::helper {

namespace {

// "the last minute", "the last 0.5 seconds".
std::string windowText(std::chrono::duration<double> window)
{
    if (window == std::chrono::minutes(1))
        return "the last minute";
    char text[48];
    std::snprintf(text, sizeof text, "the last %g seconds", window.count());
    return text;
}

// What `line` says but for the process ids it names: "Refusing pid 4711: …" as "Refusing pid : …".
std::string withoutProcessIds(std::string_view line)
{
    static constexpr std::string_view kPid = "pid ";
    std::string kind;
    kind.reserve(line.size());
    for (std::size_t at = 0; at < line.size();) {
        if (!line.substr(at).starts_with(kPid)) {
            kind.push_back(line[at++]);
            continue;
        }
        kind.append(kPid);
        at += kPid.size();
        while (at < line.size() && line[at] >= '0' && line[at] <= '9')
            ++at;
    }
    return kind;
}

// " " and `counted`, or nothing when it is empty: appended, since GCC 12's optimiser misreads an
// insertion at the front as an overlapping copy.
std::string countedWords(std::string_view counted)
{
    std::string words;
    if (!counted.empty()) {
        words.reserve(counted.size() + 1);
        words.push_back(' ');
        words.append(counted);
    }
    return words;
}

} // namespace

RepeatedLines::RepeatedLines(std::chrono::duration<double> window,
                             std::function<void(Clock::duration)> schedule,
                             std::string_view counted)
    : m_window(std::chrono::duration_cast<Clock::duration>(window)),
      m_windowText(windowText(window)), m_counted(countedWords(counted)),
      m_schedule(std::move(schedule))
{
}

std::string RepeatedLines::countText(long count)
{
    const std::string plain = std::to_string(count < 0 ? 0 : count);
    std::string digits;
    digits.reserve(plain.size() + plain.size() / 3);
    for (std::size_t at = 0; at < plain.size(); ++at) {
        if (at > 0 && (plain.size() - at) % 3 == 0)
            digits.push_back(',');
        digits.push_back(plain[at]);
    }
    return digits;
}

void RepeatedLines::log(const HelperLog& log, HelperLog::Level level, uid_t account,
                        std::string_view format, std::initializer_list<std::string_view> values)
{
    const std::string line = HelperLog::render(format, values, kLongestLine);
    std::string kind = withoutProcessIds(line);
    const auto now = Clock::now();
    bool opened = false;
    {
        const std::lock_guard guard(m_lock);
        sweepLocked(now, false);
        auto [window, isNew] = m_windows.try_emplace(account);
        if (isNew) {
            window->second.opened = now;
            opened = true;
        }
        auto& kinds = window->second.kinds;
        const bool seen = std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
        if (seen || kinds.size() >= kKindsPerWindow) {
            ++window->second.counted;
        } else {
            kinds.push_back(std::move(kind));
            log.log(level, "%{public}s", {line});
        }
    }
    // Outside the lock: the scheduler may run sweep() at once.
    if (opened && m_schedule)
        m_schedule(m_window + std::chrono::milliseconds(1));
}

void RepeatedLines::sweep(bool all)
{
    const std::lock_guard guard(m_lock);
    sweepLocked(Clock::now(), all);
}

void RepeatedLines::sweepLocked(Clock::time_point now, bool all)
{
    for (auto window = m_windows.begin(); window != m_windows.end();) {
        if (!all && now - window->second.opened < m_window) {
            ++window;
            continue;
        }
        if (window->second.counted > 0)
            HelperLog::category("listener")
                .notice("… and %{public}s more%{public}s from uid %{public}u in %{public}s",
                        {countText(window->second.counted), m_counted,
                         std::to_string(window->first), m_windowText});
        window = m_windows.erase(window);
    }
}

} // namespace veldo::helper

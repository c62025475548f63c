// veldo-helper-faulty: the helper daemon with its fault points live (VELDO_HELPER_FAULT), an idle
// time in seconds from VELDO_HELPER_IDLE_TIMEOUT, the time a request frame may take, in seconds,
// from VELDO_HELPER_FRAME_TIMEOUT and the window its repeated lines are counted in, in seconds,
// from VELDO_HELPER_LINES_WINDOW, the most entries of one inventory from
// VELDO_HELPER_INVENTORY_ENTRIES, the most bytes of one account's inventories from
// VELDO_HELPER_INVENTORY_BYTES and the most bytes of root's log file from VELDO_HELPER_LOG_BYTES,
// for the tests only. VELDO_HELPER_PIDFD=off pins clients as a kernel without SO_PEERPIDFD and
// SO_PASSPIDFD would.
#include <cstdlib>
#include <optional>
#include <string_view>

#include "helper/DaemonMain.h"

namespace {

// A positive number of seconds from the environment variable `name`.
std::optional<veldo::helper::HelperListener::Seconds> secondsFrom(const char* name)
{
    const char* text = std::getenv(name); // NOLINT(concurrency-mt-unsafe): before any thread
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds > 0))
        return std::nullopt;
    return veldo::helper::HelperListener::Seconds(seconds);
}

// A whole number from the environment variable `name`.
std::optional<unsigned long long> countFrom(const char* name)
{
    const char* text = std::getenv(name); // NOLINT(concurrency-mt-unsafe): before any thread
    if (!text || *text < '0' || *text > '9')
        return std::nullopt;
    char* end = nullptr;
    const unsigned long long count = std::strtoull(text, &end, 10);
    if (*end != '\0')
        return std::nullopt;
    return count;
}

} // namespace

int main()
{
    veldo::helper::DaemonSettings settings;
    if (const auto idle = secondsFrom("VELDO_HELPER_IDLE_TIMEOUT"))
        settings.idleTimeout = *idle;
    if (const auto frame = secondsFrom("VELDO_HELPER_FRAME_TIMEOUT"))
        settings.limits.wholeFrame = *frame;
    if (const auto window = secondsFrom("VELDO_HELPER_LINES_WINDOW"))
        settings.limits.repeatedLines = *window;
    if (const auto entries = countFrom("VELDO_HELPER_INVENTORY_ENTRIES"))
        settings.inventoryLimits.entries = static_cast<std::size_t>(*entries);
    if (const auto bytes = countFrom("VELDO_HELPER_INVENTORY_BYTES"))
        settings.inventoryLimits.accountBytes = *bytes;
    if (const auto bytes = countFrom("VELDO_HELPER_LOG_BYTES"))
        settings.logFileBytes = *bytes;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread
    if (const char* pidfd = std::getenv("VELDO_HELPER_PIDFD");
        pidfd && std::string_view(pidfd) == "off")
        settings.usePidfdOptions = false;
    veldo::helper::daemonMain(settings);
}

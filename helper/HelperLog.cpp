// The helper daemon's loggers: syslog and a standard-error copy.
#include "helper/HelperLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>

#include <syslog.h>
#include <unistd.h>

#include "base/Utf8.h"
#include "platform/ErrnoName.h"
#include "platform/Unicode.h"

namespace veldo::helper {

namespace {

constexpr std::string_view kSubsystem = "orbelkan.Veldo.Helper";

std::atomic<bool>& syslogEnabled()
{
    static std::atomic<bool> enabled{true};
    return enabled;
}

// Standard error's writes, and its bound once the daemon has set one.
struct StandardError
{
    std::mutex lock;
    std::optional<BoundedLogFile> bound;
};

StandardError& standardError()
{
    static auto* const made = new StandardError; // never destroyed: lines come until _exit
    return *made;
}

// openlog keeps the tag pointer: every tag ever used stays alive for the process.
std::mutex& syslogMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string_view levelName(HelperLog::Level level)
{
    switch (level) {
    case HelperLog::Level::debug:
        return "debug";
    case HelperLog::Level::info:
        return "info";
    case HelperLog::Level::notice:
        return "default";
    case HelperLog::Level::error:
        return "error";
    case HelperLog::Level::fault:
        return "fault";
    }
    return "default";
}

int syslogPriority(HelperLog::Level level)
{
    switch (level) {
    case HelperLog::Level::debug:
        return LOG_DEBUG;
    case HelperLog::Level::info:
        return LOG_INFO;
    case HelperLog::Level::notice:
        return LOG_NOTICE;
    case HelperLog::Level::error:
        return LOG_ERR;
    case HelperLog::Level::fault:
        return LOG_CRIT;
    }
    return LOG_NOTICE;
}

std::string utcNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    ::gmtime_r(&now.tv_sec, &parts);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    char millis[24];
    std::snprintf(millis, sizeof millis, ".%03ldZ", now.tv_nsec / 1'000'000);
    return std::string(text, length) + millis;
}

void writeWhole(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

unsigned char byteAt(std::string_view text, std::size_t at)
{
    return static_cast<unsigned char>(text[at]);
}

// The code point of the well-formed character at `at`.
char32_t codePointAt(std::string_view text, std::size_t at)
{
    return platform::decodeNext(text, at);
}

// "\x1B", "\u0085", "\U000E0001": `prefix` and `value` in `digits` upper-case hexadecimal digits.
void appendEscape(std::string& out, std::string_view prefix, unsigned value, int digits)
{
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    out.append(prefix);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(kDigits[(value >> shift) & 0xFU]);
}

// `text` with its controls, format characters, separators and malformed bytes escaped
// (HelperLog.h). Escaped text is printable ASCII and well-formed UTF-8 without any of those, which
// this leaves as it is.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = byteAt(text, at);
        const std::size_t length = base::utf8CharacterLength(text.substr(at));
        if (byte == '\n' || byte == '\r' || byte == '\t') {
            out.append(byte == '\n' ? "\\n" : byte == '\r' ? "\\r" : "\\t");
            ++at;
        } else if (byte < 0x20 || byte == 0x7F || length == 0) {
            appendEscape(out, "\\x", byte, 2); // a control, or no part of a character
            ++at;
        } else if (length == 1) {
            out.push_back(static_cast<char>(byte));
            ++at;
        } else if (const char32_t c = codePointAt(text, at);
                   c < 0xA0 || platform::isFormatOrSeparatorCharacter(c)) {
            // U+0080 to U+009F, or a character that would break, reorder or hide the text
            if (c <= 0xFFFF)
                appendEscape(out, "\\u", c, 4);
            else
                appendEscape(out, "\\U", c, 8);
            at += length;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The length of the character or escape at `at` in escaped text: a cut goes around it whole.
std::size_t unitLength(std::string_view text, std::size_t at)
{
    const std::string_view rest = text.substr(at);
    const auto hexDigits = [&](std::size_t from, std::size_t count) {
        if (rest.size() < from + count)
            return false;
        for (std::size_t i = from; i < from + count; ++i)
            if (!isHexDigit(rest[i]))
                return false;
        return true;
    };
    if (rest[0] == '\\' && rest.size() > 1) {
        if (rest[1] == 'n' || rest[1] == 'r' || rest[1] == 't')
            return 2;
        if (rest[1] == 'x' && hexDigits(2, 2))
            return 4;
        if (rest[1] == 'u' && hexDigits(2, 4))
            return 6;
        if (rest[1] == 'U' && hexDigits(2, 8))
            return 10;
    }
    return std::max<std::size_t>(base::utf8CharacterLength(rest), 1);
}

// Escaped `text` cut to at most `most` bytes, between characters and escapes, with "…" in place
// of the rest.
std::string shortened(std::string text, std::size_t most)
{
    static constexpr std::string_view kEllipsis = "…";
    if (text.size() <= most)
        return text;
    const std::size_t room = most > kEllipsis.size() ? most - kEllipsis.size() : 0;
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        at += unitLength(text, at);
        if (at > room)
            break;
        end = at;
    }
    text.resize(end);
    return text.append(kEllipsis);
}

} // namespace

HelperLog::HelperLog(std::string category) : m_category(std::move(category))
{
}

HelperLog& HelperLog::category(std::string_view name)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<HelperLog>, std::less<>> loggers;
    std::lock_guard lock(mutex);
    auto it = loggers.find(name);
    if (it == loggers.end())
        it = loggers.emplace(std::string(name), std::make_unique<HelperLog>(std::string(name)))
                 .first;
    return *it->second;
}

std::string HelperLog::render(std::string_view format,
                              std::initializer_list<std::string_view> values, std::size_t most)
{
    std::string out;
    const std::string_view* value = values.begin();
    std::size_t i = 0;
    while (i < format.size()) {
        const bool isPublic = format.substr(i).starts_with("%{public}");
        const bool isPrivate = format.substr(i).starts_with("%{private}");
        if (!isPublic && !isPrivate) {
            out.push_back(format[i++]);
            continue;
        }
        i += isPublic ? 9 : 10;
        // The conversion letter(s) after the braces: "s", "d", "lld", …
        while (i < format.size() && format[i] == 'l')
            ++i;
        if (i < format.size())
            ++i;
        const std::string_view text = value != values.end() ? *value++ : std::string_view{};
        out.append(isPublic ? text : std::string_view("<private>"));
    }
    return shortened(escaped(out), most);
}

void HelperLog::log(Level level, std::string_view format,
                    std::initializer_list<std::string_view> values) const
{
    const std::string text = render(format, values);
    std::string line = utcNow();
    line.append(" ").append(levelName(level)).append(" [").append(m_category).append("] ");
    line.append(text).push_back('\n');
    std::optional<int> rotationFailure;
    bool fits = true; // after a failed rotation: whether the file was cut
    {
        StandardError& out = standardError();
        const std::lock_guard guard(out.lock);
        if (out.bound) {
            rotationFailure = out.bound->makeRoom(line.size());
            fits = !rotationFailure || out.bound->fits(line.size());
        }
        if (fits)
            writeWhole(STDERR_FILENO, line);
    }
    // Once: the line saying so may meet a log that can't be rotated again.
    thread_local bool reportingRotation = false;
    if (rotationFailure && !reportingRotation) {
        reportingRotation = true;
        HelperLog::category("main").error(
            fits ? "The log file couldn't be rotated (%{public}s): its earlier lines were cut"
                 : "The log file couldn't be rotated or cut (%{public}s): lines past its bound "
                   "are left out",
            {platform::errnoName(*rotationFailure)});
        reportingRotation = false;
    }

    if (!syslogEnabled().load())
        return;
    static std::map<std::string, std::string, std::less<>> tags;
    std::lock_guard lock(syslogMutex());
    auto it = tags.find(m_category);
    if (it == tags.end())
        it = tags.emplace(m_category, std::string(kSubsystem) + "/" + m_category).first;
    ::openlog(it->second.c_str(), LOG_PID, LOG_DAEMON);
    ::syslog(syslogPriority(level), "%s", text.c_str());
}

bool HelperLog::boundStandardError(std::uint64_t mostBytes)
{
    StandardError& out = standardError();
    const std::lock_guard guard(out.lock);
    out.bound = BoundedLogFile::adopt(STDERR_FILENO, mostBytes);
    return out.bound.has_value();
}

HelperLog& toolsLog()
{
    return HelperLog::category("tools");
}

HelperLog& journalLog()
{
    return HelperLog::category("journal");
}

HelperLog& serviceLog()
{
    return HelperLog::category("service");
}

namespace testing {
void setSyslogEnabled(bool enabled)
{
    syslogEnabled().store(enabled);
}
} // namespace testing

} // namespace veldo::helper

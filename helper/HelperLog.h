// HelperLog: the helper daemon's loggers, one per category ("main", "listener", "service",
// "journal", "tools").
//
// Each line goes to syslog (facility daemon, tag "orbelkan.Veldo.Helper/<category>") and to
// standard error as "<UTC time> <level> [<category>] <text>". Formats are the unified-logging
// ones the daemon was written against: "%{public}s" and "%{public}d" are replaced by their value,
// every "%{private}…" by "<private>", so that no path a user named reaches the system log.
//
// Every line is made by render(), which writes the C0 controls, DEL, the C1 controls, the format
// characters (Unicode's category Cf: the bidirectional controls, zero-width characters, the soft
// hyphen, tags, …), the line and paragraph separators and every byte that is not part of a
// well-formed UTF-8 character as escapes ("\n", "\r", "\t", "\x1B", "\x9B", "\u0085", "\u202E",
// "\U000E0001"): a value of a user's choosing can neither start a line of its own, nor speak to
// the terminal that shows the log, nor reorder or hide the text a reader sees. A backslash is left
// as it is, so that rendering a rendered line again changes nothing. A line cut short is cut
// between characters and escapes.
//
// Standard error is written with one write(2) per line, unbuffered, so that a process that ends
// with _exit loses nothing; once it has been bounded (boundStandardError), the file is rotated
// before a line would take it past its bound, and a rotation that failed is logged (once: not
// again for its own line); a line that would take a file that can be neither rotated nor cut past
// its bound is left out of it. syslog's tag is process-wide, so openlog and syslog run under one
// lock; openlog is called without LOG_CONS. Loggers live for the whole process and are safe on
// any thread.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "helper/BoundedLogFile.h"

namespace veldo::helper {

class HelperLog final
{
public:
    enum class Level
    {
        debug,
        info,
        notice, // unified logging's "default"
        error,
        fault,
    };

    // The logger of `category`, made on first use and never destroyed.
    static HelperLog& category(std::string_view name);

    const std::string& name() const { return m_category; }

    // Logs `format` with its "%{public}…" and "%{private}…" specifiers replaced, in order, by
    // `values` (a specifier without a value becomes empty text).
    void log(Level level, std::string_view format,
             std::initializer_list<std::string_view> values = {}) const;

    void debug(std::string_view format, std::initializer_list<std::string_view> values = {}) const
    {
        log(Level::debug, format, values);
    }
    void info(std::string_view format, std::initializer_list<std::string_view> values = {}) const
    {
        log(Level::info, format, values);
    }
    void notice(std::string_view format, std::initializer_list<std::string_view> values = {}) const
    {
        log(Level::notice, format, values);
    }
    void error(std::string_view format, std::initializer_list<std::string_view> values = {}) const
    {
        log(Level::error, format, values);
    }

    // The text a line carries: `format` with its specifiers replaced as above, escaped, and cut
    // to at most `most` bytes with "…" in place of the rest (between characters and escapes, never
    // inside one). Pure.
    static std::string render(std::string_view format,
                              std::initializer_list<std::string_view> values,
                              std::size_t most = std::string::npos);

    // From now on keeps standard error within `mostBytes` when it is root's log file
    // (BoundedLogFile.h); whether it is. Once, before the first thread that logs.
    static bool boundStandardError(std::uint64_t mostBytes);

    explicit HelperLog(std::string category);

private:
    std::string m_category;
};

// The logger of the tool runner ("tools") and of the journal ("journal").
HelperLog& toolsLog();
HelperLog& journalLog();
HelperLog& serviceLog();

namespace testing {
// Turns the syslog copy off (tests: CI has no syslog daemon) or on again; the standard-error
// copy is always written.
void setSyslogEnabled(bool enabled);
} // namespace testing

} // namespace veldo::helper

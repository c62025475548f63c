// The helper's loggers: redaction of private values, the standard-error line, and the counting of
// one account's repeated lines.
#include "helper/HelperLog.h"

#include <algorithm>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "helper/RepeatedLines.h"

namespace veldo::helper {
namespace {

using namespace std::chrono_literals;

TEST(HelperLog, PublicValuesStayPrivateValuesAreRedacted)
{
    EXPECT_EQ(HelperLog::render("move %{private}s -> %{public}s", {"/Users/u/secret", "done"}),
              "move <private> -> done");
    EXPECT_EQ(HelperLog::render("%{public}s exited %{public}d", {"/bin/launchctl", "-1"}),
              "/bin/launchctl exited -1");
    EXPECT_EQ(HelperLog::render("n=%{public}lld, %{private}d.", {"7", "42"}), "n=7, <private>.");
    EXPECT_EQ(HelperLog::render("100% sure %{public}s", {}), "100% sure ");
}

TEST(HelperLog, StandardErrorLineCarriesTimeLevelAndCategory)
{
    testing::setSyslogEnabled(false);
    ::testing::internal::CaptureStderr();
    HelperLog::category("journal").error("kept %{private}s", {"/x"});
    journalLog().info("same %{public}s", {"logger"});
    const std::string out = ::testing::internal::GetCapturedStderr();
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z error \[journal\] kept <private>
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z info \[journal\] same logger
)");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
    EXPECT_EQ(&HelperLog::category("journal"), &journalLog());
}

// What a value of a user's choosing becomes in a line: controls, DEL, C1 controls and bytes that
// are no part of a character are escaped; characters, and a backslash, stay as they are.
TEST(HelperLog, ValuesAreEscapedSoThatNoneEndsALineOrReachesTheTerminal)
{
    using namespace std::string_literals;
    const struct
    {
        const char* label;
        std::string value;
        std::string written;
    } cases[] = {
        {"a forged line", "a.so\n2026-01-02 03:04:05.000Z default [service] Move of 1 item(s)",
         R"(a.so\n2026-01-02 03:04:05.000Z default [service] Move of 1 item(s))"},
        {"carriage return and tab", "a\r\nb\tc", R"(a\r\nb\tc)"},
        {"erase line, conceal, window title", "\x1b[2K\x1b[8mx\x1b]0;owned\x07",
         R"(\x1B[2K\x1B[8mx\x1B]0;owned\x07)"},
        {"NUL and other C0", "a\0b\x01\x1f"s, R"(a\x00b\x01\x1F)"},
        {"DEL", "a\x7f", R"(a\x7F)"},
        {"C1 as characters: NEL, CSI", "a\xc2\x85z\xc2\x9b", R"(a\u0085z\u009B)"},
        {"a raw CSI byte",
         "a\x9b"
         "2J",
         R"(a\x9B2J)"},
        {"bytes of no character", "\xff\xfe", R"(\xFF\xFE)"},
        {"an overlong slash", "\xc0\xaf", R"(\xC0\xAF)"},
        {"a surrogate", "\xed\xa0\x80", R"(\xED\xA0\x80)"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"(\xF4\x90\x80\x80)"},
        {"a character cut short", "a\xe2\x82", R"(a\xE2\x82)"},
        {"a lone continuation byte before a character", "\x80é", R"(\x80é)"},
        {"characters", "é € 😀 \xc2\xa0 ß", "é € 😀 \xc2\xa0 ß"},
        {"a backslash", R"(C:\x41\n)", R"(C:\x41\n)"},
    };
    testing::setSyslogEnabled(false);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const std::string rendered =
            HelperLog::render("Refusing pid %{public}d: %{public}s", {"7", test.value});
        EXPECT_EQ(rendered, "Refusing pid 7: " + test.written);
        // Rendering a rendered line changes nothing.
        EXPECT_EQ(HelperLog::render("%{public}s", {rendered}), rendered);
        // The line written holds it, and ends at its only line feed.
        ::testing::internal::CaptureStderr();
        HelperLog::category("listener")
            .error("Refusing pid %{public}d: %{public}s", {"7", test.value});
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(out.ends_with("] Refusing pid 7: " + test.written + "\n")) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

// A line cut short ends between characters and escapes: wherever the limit of a written line
// falls in a value (each account's line pushed one byte further), the line keeps the longest run
// of whole pieces that fits with "…".
TEST(HelperLog, ACutLineEndsBetweenCharactersAndEscapes)
{
    const std::pair<std::string, std::string> pieces[] = {
        {"a", "a"},          {"€", "€"},      {"\x1b", R"(\x1B)"},
        {"😀", "😀"},          {"\n", R"(\n)"}, {"\xc2\x85", R"(\u0085)"},
        {"\x9b", R"(\x9B)"}, {"é", "é"},      {"\xe2", R"(\xE2)"},
        {"\x82", R"(\x82)"}, {"z", "z"},
    };
    std::string value;
    std::string whole;
    std::vector<std::size_t> ends{0}; // where a cut may fall in the written value
    for (int round = 0; round < 3; ++round)
        for (const auto& [raw, written] : pieces) {
            value += raw;
            whole += written;
            ends.push_back(whole.size());
        }
    const std::string ellipsis = "…";
    const std::size_t room = RepeatedLines::kLongestLine - ellipsis.size();
    testing::setSyslogEnabled(false);
    RepeatedLines lines(std::chrono::duration<double>(60.0));
    ::testing::internal::CaptureStderr();
    for (uid_t shift = 1; shift + ellipsis.size() < whole.size(); ++shift)
        lines.log(HelperLog::category("listener"), HelperLog::Level::error, shift,
                  "%{public}s%{public}s", {std::string(room - shift, '.'), value});
    const std::string out = ::testing::internal::GetCapturedStderr();
    std::size_t at = 0;
    for (std::size_t shift = 1; shift + ellipsis.size() < whole.size(); ++shift) {
        SCOPED_TRACE(shift);
        const std::size_t kept = *std::prev(std::upper_bound(ends.begin(), ends.end(), shift));
        const std::string line =
            "] " + std::string(room - shift, '.') + whole.substr(0, kept) + ellipsis + "\n";
        const auto found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << out.substr(at, 400);
        at = found + line.size();
    }
    EXPECT_EQ(HelperLog::render("%{public}s", {value}), whole);
}

TEST(RepeatedLines, AnAccountsLinesAreWrittenOnceAKindUpToTheCapThenCounted)
{
    testing::setSyslogEnabled(false);
    RepeatedLines lines(std::chrono::duration<double>(0.2));
    const HelperLog& log = HelperLog::category("listener");
    ::testing::internal::CaptureStderr();
    // Account 7: the same kind 100 times, then more kinds than a window writes; account 8 beside.
    for (int i = 0; i < 100; ++i)
        lines.log(log, HelperLog::Level::info, 7, "Connection from pid %{public}d",
                  {std::to_string(i)});
    const char* kinds[] = {"kind b", "kind c", "kind d", "kind e", "kind f"};
    for (const char* kind : kinds)
        lines.log(log, HelperLog::Level::error, 7, kind);
    lines.log(log, HelperLog::Level::error, 8, "kind b");
    lines.sweep(); // nothing has ended yet
    const std::string during = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(during.find("Connection from pid 0\n"), std::string::npos) << during;
    EXPECT_EQ(during.find("Connection from pid 1\n"), std::string::npos) << during;
    for (const char* kind : {"kind b", "kind c", "kind d"})
        EXPECT_NE(during.find(std::string("] ") + kind + "\n"), std::string::npos) << kind;
    EXPECT_EQ(during.find("kind e"), std::string::npos) << during;
    EXPECT_EQ(during.find(" more from "), std::string::npos) << during;

    std::this_thread::sleep_for(250ms);
    ::testing::internal::CaptureStderr();
    lines.sweep();
    lines.log(log, HelperLog::Level::error, 7, "kind e"); // opens the next window
    lines.sweep(/*all=*/true);                            // as before an exit: nothing counted
    const std::string after = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(after.find("default [listener] … and 101 more from uid 7 in the last 0.2 seconds\n"),
              std::string::npos)
        << after;
    EXPECT_EQ(after.find("from uid 8"), std::string::npos) << after;
    EXPECT_NE(after.find("] kind e\n"), std::string::npos) << after;
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2) << after;
}

// What a line says, but for the process it names, makes its kind: the same refusal of another
// process is counted, another reason is written. A line is written no longer than a few hundred
// bytes, cut between characters, whatever it was given.
TEST(RepeatedLines, LinesOfOneKindSayTheSameButForTheirProcess)
{
    testing::setSyslogEnabled(false);
    RepeatedLines lines(std::chrono::duration<double>(60.0));
    const HelperLog& log = HelperLog::category("listener");
    std::string accented;
    for (int i = 0; i < 5000; ++i)
        accented += "é";
    const std::string_view refusing = "Refusing pid %{public}d: %{public}s";
    const std::string_view request = "Refused a request from uid %{public}u (pid %{public}d)";
    const struct
    {
        std::string_view format;
        std::vector<std::string> values;
        bool written;
    } cases[] = {
        {refusing, {"101", "it runs code from /a"}, true},
        {refusing, {"102", "it runs code from /a"}, false},
        {refusing, {"103", "it runs code from /b"}, true},
        {request, {"9", "104"}, true},
        {request, {"9", "105"}, false},
        {refusing, {"106", "it maps " + accented}, true},
        {refusing, {"107", "it runs code from /c"}, false}, // past the kinds of a window
    };
    ::testing::internal::CaptureStderr();
    for (const auto& line : cases)
        lines.log(log, HelperLog::Level::error, 9, line.format, {line.values[0], line.values[1]});
    lines.sweep(/*all=*/true);
    const std::string out = ::testing::internal::GetCapturedStderr();
    for (const auto& line : cases) {
        const std::string text = HelperLog::render(line.format, {line.values[0], line.values[1]});
        const std::string start = "] " + text.substr(0, 40);
        EXPECT_EQ(out.find(start) != std::string::npos, line.written) << text.substr(0, 60) << out;
    }
    EXPECT_NE(out.find("] … and 3 more from uid 9 in the last minute\n"), std::string::npos) << out;

    const auto cut = out.find("] Refusing pid 106: it maps ");
    ASSERT_NE(cut, std::string::npos) << out;
    const std::string written = out.substr(cut + 2, out.find('\n', cut) - cut - 2);
    EXPECT_LE(written.size(), RepeatedLines::kLongestLine) << written;
    EXPECT_GT(written.size(), RepeatedLines::kLongestLine - 8) << written;
    EXPECT_TRUE(written.ends_with("é…")) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\xc3'),
              std::count(written.begin(), written.end(), '\xa9'))
        << "a character was cut in two: " << written;
}

TEST(RepeatedLines, CountsAreWrittenWithThousandsSeparated)
{
    const std::pair<long, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {1396, "1,396"}, {1234567, "1,234,567"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(RepeatedLines::countText(count), text);
}

} // namespace
} // namespace veldo::helper

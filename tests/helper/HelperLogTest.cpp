// The helper's loggers: redaction of private values, the standard-error line, the counting of one
// account's repeated lines, and root's log file kept within its bound.
#include "helper/HelperLog.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/UniqueFd.h"
#include "helper/BoundedLogFile.h"
#include "helper/RepeatedLines.h"
#include "tests/common/HelperTestSupport.h"
#include "tests/support/FakeMac.h"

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

// `c` in UTF-8.
std::string utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

// Characters a reader's terminal shows as nothing, or that break the line, reorder the text around
// them or hide it, are written as escapes of their code points; their visible neighbours stay.
TEST(HelperLog, FormatCharactersAndSeparatorsAreEscapedSoThatNoneReordersOrHidesText)
{
    const struct
    {
        const char* label;
        char32_t first;
        char32_t last;
    } escapedRanges[] = {
        {"line and paragraph separators", 0x2028, 0x2029},
        {"bidirectional embeddings and overrides", 0x202A, 0x202E},
        {"bidirectional isolates", 0x2066, 0x2069},
        {"zero-width space, joiners and directional marks", 0x200B, 0x200F},
        {"word joiner and invisible operators", 0x2060, 0x2064},
        {"byte order mark", 0xFEFF, 0xFEFF},
        {"soft hyphen", 0x00AD, 0x00AD},
        {"Arabic letter mark", 0x061C, 0x061C},
        {"Arabic number signs", 0x0600, 0x0605},
        {"Mongolian vowel separator", 0x180E, 0x180E},
        {"interlinear annotation", 0xFFF9, 0xFFFB},
        {"language tag and tags", 0xE0001, 0xE0001},
        {"tag characters", 0xE0020, 0xE007F},
        {"shorthand format controls", 0x1BCA0, 0x1BCA3},
    };
    for (const auto& range : escapedRanges) {
        SCOPED_TRACE(range.label);
        for (char32_t c = range.first; c <= range.last; ++c) {
            char code[16];
            std::snprintf(code, sizeof code, c <= 0xFFFF ? "\\u%04X" : "\\U%08X",
                          static_cast<unsigned>(c));
            const std::string rendered = HelperLog::render("a%{public}sb", {utf8(c)});
            EXPECT_EQ(rendered, std::string("a") + code + "b") << code;
            EXPECT_EQ(HelperLog::render("%{public}s", {rendered}), rendered) << code;
        }
    }
    // Visible characters beside them, spaces and joining marks among them.
    for (const char32_t c : {0x00A0U, 0x00AEU, 0x0606U, 0x200AU, 0x2010U, 0x2027U, 0x202FU, 0x205FU,
                             0x2070U, 0xFE0FU, 0xFEFCU, 0xFFFCU, 0xFFFDU, 0x1F600U, 0xE0100U}) {
        const std::string text = "a" + utf8(c) + "b";
        EXPECT_EQ(HelperLog::render("%{public}s", {text}), text)
            << std::hex << static_cast<unsigned>(c);
    }
}

// A line cut short ends between characters and escapes: wherever the limit of a written line
// falls in a value (each account's line pushed one byte further), the line keeps the longest run
// of whole pieces that fits with "…".
TEST(HelperLog, ACutLineEndsBetweenCharactersAndEscapes)
{
    const std::pair<std::string, std::string> pieces[] = {
        {"a", "a"},
        {"€", "€"},
        {"\x1b", R"(\x1B)"},
        {"😀", "😀"},
        {"\n", R"(\n)"},
        {"\xc2\x85", R"(\u0085)"},
        {"\x9b", R"(\x9B)"},
        {"é", "é"},
        {"\xe2", R"(\xE2)"},
        {"\x82", R"(\x82)"},
        {"z", "z"},
        {"\u202E", R"(\u202E)"},
        {"\U000E0041", R"(\U000E0041)"},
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

// Root's log folder in a fake Mac, its log file open for appending as the activator opens it.
struct LogFolder
{
    veldo::testsupport::FakeMac mac;
    platform::MacPath folder = mac.mkdir(platform::MacPath(std::string(BoundedLogFile::kFolder)));
    platform::MacPath log = folder.appendingPathComponent(std::string(BoundedLogFile::kName));
    platform::MacPath rotated =
        folder.appendingPathComponent(std::string(BoundedLogFile::kRotatedName));

    base::UniqueFd open(const platform::MacPath& path) const
    {
        return base::UniqueFd(
            ::open(mac.host(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    }
    // Appends line `number` ("line 0007 ……\n", `length` bytes) as the daemon does; the errno of a
    // rotation that failed.
    static std::optional<int> append(BoundedLogFile& file, int number, std::size_t length = 40)
    {
        char head[16];
        std::snprintf(head, sizeof head, "line %04d ", number);
        std::string line(head);
        line.resize(length - 1, '.');
        line.push_back('\n');
        const auto failure = file.makeRoom(line.size());
        EXPECT_EQ(::write(file.fd(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
        return failure;
    }
    // The numbers of the lines in the file at `path`.
    std::vector<int> lines(const platform::MacPath& path) const
    {
        std::vector<int> numbers;
        const std::string text = mac.contents(path);
        for (std::size_t at = 0; at + 9 < text.size(); at = text.find('\n', at) + 1)
            numbers.push_back(std::stoi(text.substr(at + 5, 4)));
        return numbers;
    }
    std::uintmax_t size(const platform::MacPath& path) const
    {
        return std::filesystem::file_size(mac.host(path));
    }
};

// Before a line would take root's log past its bound, the file is renamed with ".1" (replacing
// what was there, a link included, without following it) and a new one takes its place on the
// same descriptor: the two files hold the newest lines in order, neither past the bound. A log
// moved away meanwhile is left alone and a new file takes the name.
TEST(BoundedLogFile, TheLogIsRotatedBeforeALineWouldTakeItPastItsBound)
{
    LogFolder folder;
    const platform::MacPath canary("/Library/canary.log");
    folder.mac.write(canary, "untouched");
    folder.mac.symlink(folder.rotated, folder.mac.host(canary));
    base::UniqueFd fd = folder.open(folder.log);
    auto file = BoundedLogFile::adopt(fd.get(), 200);
    ASSERT_TRUE(file);

    for (int number = 1; number <= 23; ++number)
        EXPECT_EQ(LogFolder::append(*file, number), std::nullopt);
    // Five lines of 40 bytes fill a file: 21 to 23 in the log, 16 to 20 before them.
    EXPECT_EQ(folder.lines(folder.log), (std::vector<int>{21, 22, 23}));
    EXPECT_EQ(folder.lines(folder.rotated), (std::vector<int>{16, 17, 18, 19, 20}));
    EXPECT_EQ(folder.mac.contents(canary), "untouched");
    struct stat written
    {
    };
    struct stat named
    {
    };
    ASSERT_EQ(::fstat(fd.get(), &written), 0);
    ASSERT_EQ(::lstat(folder.mac.host(folder.log).c_str(), &named), 0);
    EXPECT_EQ(written.st_ino, named.st_ino);
    EXPECT_EQ(named.st_mode & 07777, 0644u);
    ASSERT_EQ(::lstat(folder.mac.host(folder.rotated).c_str(), &named), 0);
    EXPECT_TRUE(S_ISREG(named.st_mode));

    // An administrator moves the log away to keep it.
    const platform::MacPath kept = folder.folder.appendingPathComponent("kept.log");
    std::filesystem::rename(folder.mac.host(folder.log), folder.mac.host(kept));
    for (int number = 24; number <= 26; ++number)
        EXPECT_EQ(LogFolder::append(*file, number), std::nullopt);
    EXPECT_EQ(folder.lines(kept), (std::vector<int>{21, 22, 23, 24, 25}));
    EXPECT_EQ(folder.lines(folder.log), (std::vector<int>{26}));
    EXPECT_EQ(folder.lines(folder.rotated), (std::vector<int>{16, 17, 18, 19, 20}));
}

// An administrator's own rotation moves the log away and puts a file in its place: what was moved
// away keeps every line, and once it is full the file now named so takes the next ones, rotated
// in turn when it is full itself.
TEST(BoundedLogFile, ALogMovedAwayAndReplacedKeepsItsLinesAndTheNewOneTakesTheNext)
{
    LogFolder folder;
    base::UniqueFd fd = folder.open(folder.log);
    auto file = BoundedLogFile::adopt(fd.get(), 200);
    ASSERT_TRUE(file);
    for (int number = 1; number <= 3; ++number)
        EXPECT_EQ(LogFolder::append(*file, number), std::nullopt);

    const platform::MacPath kept = folder.folder.appendingPathComponent("kept.log");
    std::filesystem::rename(folder.mac.host(folder.log), folder.mac.host(kept));
    // The new file is full already: lines 90 to 94, of 40 bytes each.
    std::string full;
    for (int number = 90; number <= 94; ++number)
        full += "line 00" + std::to_string(number) + " " + std::string(30, '.') + "\n";
    folder.mac.write(folder.log, full, 0644);
    ASSERT_EQ(folder.lines(folder.log), (std::vector<int>{90, 91, 92, 93, 94}));

    for (int number = 4; number <= 8; ++number)
        EXPECT_EQ(LogFolder::append(*file, number), std::nullopt);
    EXPECT_EQ(folder.lines(kept), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(folder.lines(folder.rotated), (std::vector<int>{90, 91, 92, 93, 94}));
    EXPECT_EQ(folder.lines(folder.log), (std::vector<int>{6, 7, 8}));
}

// When the log can't be rotated, it is cut to nothing instead: the bound holds, the newest lines
// stay, and the failure is answered.
TEST(BoundedLogFile, ALogThatCantBeRotatedIsCutInstead)
{
    LogFolder folder;
    // A folder with an entry in it can't be replaced by a rename.
    folder.mac.write(folder.rotated.appendingPathComponent("keep"), "kept");
    base::UniqueFd fd = folder.open(folder.log);
    auto file = BoundedLogFile::adopt(fd.get(), 200);
    ASSERT_TRUE(file);
    std::vector<std::optional<int>> failures;
    for (int number = 1; number <= 12; ++number)
        failures.push_back(LogFolder::append(*file, number));
    EXPECT_EQ(folder.lines(folder.log), (std::vector<int>{11, 12}));
    EXPECT_LE(folder.size(folder.log), 200u);
    EXPECT_EQ(std::count(failures.begin(), failures.end(), std::nullopt), 10);
    EXPECT_EQ(failures[5], EISDIR);
    EXPECT_EQ(failures[10], EISDIR);
    EXPECT_EQ(folder.mac.contents(folder.rotated.appendingPathComponent("keep")), "kept");
}

// A full log that can be neither rotated nor cut (an administrator made it append-only) takes no
// more lines, the line saying so included: the daemon's lines go on, the bound holds and what the
// log held stays.
TEST(BoundedLogFile, AFullLogThatCantBeRotatedOrCutTakesNoMoreLines)
{
    LogFolder folder;
    std::string held;
    for (int number = 1; number <= 4; ++number)
        held += "line 000" + std::to_string(number) + " " + std::string(30, '.') + "\n";
    folder.mac.write(folder.log, held, 0644);
    common::testsupport::InodeFlagGuard flags;
    if (const int err = flags.set(folder.mac.host(folder.log), FS_APPEND_FL); err != 0)
        GTEST_SKIP() << "the kernel refused chattr +a (errno " << err << ")";

    // The daemon's standard error in a child of the test, which ends when its lines are written.
    const base::UniqueFd log = folder.open(folder.log);
    ASSERT_TRUE(log);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testing::setSyslogEnabled(false);
        if (::dup2(log.get(), STDERR_FILENO) < 0 || !HelperLog::boundStandardError(200))
            ::_exit(2);
        for (int number = 0; number < 10; ++number)
            HelperLog::category("main").notice("line %{public}d", {std::to_string(number)});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(folder.mac.contents(folder.log), held);
}

// Only root's log file itself is bounded: a descriptor of any other file, or of that file by
// another way, or in a folder others may change, is left as its owner chose.
TEST(BoundedLogFile, OnlyRootsLogFileInRootsFolderIsAdopted)
{
    const struct
    {
        const char* label;
        std::function<base::UniqueFd(LogFolder&)> open;
    } cases[] = {
        {"root's log", [](LogFolder& folder) { return folder.open(folder.log); }},
        {"a file elsewhere",
         [](LogFolder& folder) { return folder.open(platform::MacPath("/Library/other.log")); }},
        {"a file of that name elsewhere",
         [](LogFolder& folder) {
             folder.open(folder.log);
             folder.mac.mkdir(platform::MacPath("/Library/log"));
             return folder.open(platform::MacPath("/Library/log")
                                    .appendingPathComponent(std::string(BoundedLogFile::kName)));
         }},
        {"the log's name a link to the file",
         [](LogFolder& folder) {
             const platform::MacPath other("/Library/other.log");
             auto fd = folder.open(other);
             folder.mac.symlink(folder.log, folder.mac.host(other));
             return fd;
         }},
        {"the log with a second link",
         [](LogFolder& folder) {
             auto fd = folder.open(folder.log);
             folder.mac.hardlink(folder.log, platform::MacPath("/Library/second.log"));
             return fd;
         }},
        {"a folder others may change",
         [](LogFolder& folder) {
             ::chmod(folder.mac.host(folder.folder).c_str(), 0777);
             return folder.open(folder.log);
         }},
        {"a pipe",
         [](LogFolder&) {
             int ends[2];
             EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
             ::close(ends[0]);
             return base::UniqueFd(ends[1]);
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        LogFolder folder;
        const base::UniqueFd fd = test.open(folder);
        ASSERT_TRUE(fd);
        EXPECT_EQ(BoundedLogFile::adopt(fd.get(), 200).has_value(),
                  std::string_view(test.label) == "root's log");
    }
}

} // namespace
} // namespace veldo::helper

// Counting a folder's tree as the helper's inventory walk would take it: whole, over its limit,
// incomplete (a file under two names, a folder too deep or on another mount) or unreadable.
#include "common/HelperTreeCount.h"

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/HelperFileAccess.h"
#include "tests/common/HelperTestSupport.h"
#include "tests/support/FakeMac.h"
#include "tests/support/MacPathLiteral.h"
#include "tests/support/Unprivileged.h"

namespace {

using namespace veldo::common;
using veldo::platform::MacPath;
using Kind = HelperTreeCount::Kind;
using veldo::testsupport::FakeMac;
using namespace veldo::testsupport::literals;

class HelperTreeCountTest : public ::testing::Test
{
protected:
    HelperTreeCount count(const std::string& path, std::size_t limit = 1000, int depth = 3) const
    {
        auto folder = openPathBeneath(path);
        EXPECT_TRUE(folder) << path;
        return folder ? countTree(*folder, limit, depth) : HelperTreeCount{Kind::unreadable, 0};
    }
    // Folders `a/b/c` in `path`, the last three levels below it, with a file in each.
    void threeLevels(const std::string& path) const
    {
        mac.mkdir(MacPath(path + "/a/b/c"));
        for (const char* file : {"/f", "/a/f", "/a/b/f", "/a/b/c/f"})
            mac.write(MacPath(path + file), "x");
    }

    FakeMac mac;
};

TEST_F(HelperTreeCountTest, AFileUnderTwoNamesOrAFolderTooDeepMakesTheTreeIncomplete)
{
    // 9 entries: the folder, a, b, c, four files and a link.
    const auto plain = [this](const std::string& path) {
        threeLevels(path);
        mac.symlink(MacPath(path + "/a/link"), "../f");
    };
    const struct
    {
        const char* name;
        std::function<void(const std::string&)> make;
        std::size_t limit;
        int depth;
        Kind expected;
        std::size_t entries;
    } cases[] = {
        {"plain", plain, 9, 3, Kind::whole, 9},
        {"one over", plain, 8, 3, Kind::overLimit, 9},
        {"no room", plain, 0, 3, Kind::overLimit, 0},
        // Not entered, "a/b/c" holds its file back from the count.
        {"deeper than the walk", plain, 1000, 2, Kind::incomplete, 8},
        {"deeper and over", plain, 7, 2, Kind::overLimit, 8},
        {"hard link inside",
         [&](const std::string& path) {
             plain(path);
             mac.hardlink(MacPath(path + "/f"), MacPath(path + "/a/b/c/g"));
         },
         1000, 3, Kind::incomplete, 10},
        {"hard link to a file outside",
         [&](const std::string& path) {
             plain(path);
             mac.hardlink(MacPath(path + "/f"), MacPath(path + " outside"));
         },
         1000, 3, Kind::whole, 9},
        {"empty folder", [&](const std::string& path) { mac.mkdir(MacPath(path)); }, 1, 0,
         Kind::whole, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/Library/Tree " + std::to_string(++n);
        c.make(path);
        const HelperTreeCount counted = count(path, c.limit, c.depth);
        EXPECT_EQ(counted.kind, c.expected);
        EXPECT_EQ(counted.entries, c.entries);
    }
}

TEST_F(HelperTreeCountTest, AFolderOnAnotherMountIsNotEnteredAndMakesTheTreeIncomplete)
{
    threeLevels("/Library/Mounted");
    mac.mkdir("/Library/Mounted/a/volume"_mac);
    testsupport::TmpfsMount mount(mac.host("/Library/Mounted/a/volume"_mac));
    if (!mount.mounted())
        GTEST_SKIP() << "mounting a tmpfs was refused (errno " << mount.error() << ")";
    EXPECT_EQ(count("/Library/Mounted").kind, Kind::incomplete);
}

// What another account can't read, the count can't tell; but a proof found beside it stands.
TEST_F(HelperTreeCountTest, AFolderClosedToTheAccountLeavesTheCountUnsure)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the count runs as another account: run as root";
    if (!veldo::testsupport::unprivilegedCanSearch(mac.root()))
        GTEST_SKIP() << "the fake Mac's folder is closed to other accounts";
    threeLevels("/Library/Closed");
    ::chmod(mac.host("/Library/Closed/a/b"_mac).c_str(), 0700);
    threeLevels("/Library/Closed and linked");
    ::chmod(mac.host("/Library/Closed and linked/a/b"_mac).c_str(), 0700);
    mac.hardlink("/Library/Closed and linked/f"_mac, "/Library/Closed and linked/a/g"_mac);
    threeLevels("/Library/Open");

    // The child's exit status: 10 + the answer.
    const auto asAnotherAccount = [this](const std::string& path) {
        return veldo::testsupport::runUnprivileged(
            [&] { return 10 + static_cast<int>(count(path).kind); });
    };
    const auto status = [](Kind answer) { return 10 + static_cast<int>(answer); };
    EXPECT_EQ(asAnotherAccount("/Library/Closed"), status(Kind::unreadable));
    EXPECT_EQ(asAnotherAccount("/Library/Closed and linked"), status(Kind::incomplete));
    EXPECT_EQ(asAnotherAccount("/Library/Open"), status(Kind::whole));
    // Root reads it whole.
    EXPECT_EQ(count("/Library/Closed").kind, Kind::whole);
}

} // namespace

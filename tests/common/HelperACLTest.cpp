// ACL state, fingerprint and clearing through open descriptors of every kind.
#include "common/HelperACL.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/HelperFileAccess.h"
#include "tests/common/HelperTestSupport.h"
#include "tests/support/FakeMac.h"
#include "tests/support/MacPathLiteral.h"
#include "tests/support/ResultAssertions.h"

namespace {

using namespace veldo::common;
using namespace veldo::common::testsupport;
using veldo::UniqueFd;
using veldo::platform::MacPath;
using veldo::testsupport::FakeMac;
using namespace veldo::testsupport::literals;

class HelperACL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mac.mkdir("/Library/Folder"_mac);
        mac.write("/Library/file"_mac, "x", 0640);
        // Probe once: a file system without ACLs cannot run these tests.
        acl_t probe = ::acl_from_text("u::rw-,u:nobody:r--,g::r--,m::r--,o::---");
        const int rc = ::acl_set_file(host("/Library/file").c_str(), ACL_TYPE_ACCESS, probe);
        ::acl_free(probe);
        if (rc != 0)
            GTEST_SKIP() << "the file system refused an ACL (errno " << errno << ")";
        set("/Library/file", ACL_TYPE_ACCESS, "u::rw-,g::r--,o::---");
    }

    std::string host(const char* mac_path) const { return mac.host(MacPath(mac_path)); }

    void set(const char* path, acl_type_t type, const char* text) const
    {
        acl_t acl = ::acl_from_text(text);
        ASSERT_NE(acl, nullptr) << text;
        EXPECT_EQ(::acl_set_file(host(path).c_str(), type, acl), 0) << path << " " << text;
        ::acl_free(acl);
    }

    // A readable descriptor (O_RDONLY) and a search-only one (O_PATH) of the same object.
    std::pair<UniqueFd, UniqueFd> descriptors(const char* path) const
    {
        return {UniqueFd(::open(host(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)),
                UniqueFd(::open(host(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC))};
    }

    FakeMac mac;
};

TEST_F(HelperACL, BaseEntriesAloneMeanNoEntries)
{
    for (const char* path : {"/Library/file", "/Library/Folder"}) {
        auto [readable, pathOnly] = descriptors(path);
        for (const int fd : {readable.get(), pathOnly.get()}) {
            EXPECT_EQ(extendedACLState(fd), false) << path;
            EXPECT_EQ(aclDigest(fd), 0u) << path;
        }
    }
}

TEST_F(HelperACL, NamedEntriesAndDefaultsAreExtendedWithAStableDigest)
{
    set("/Library/file", ACL_TYPE_ACCESS, "u::rw-,u:nobody:r--,g::r--,m::r--,o::---");
    auto [readable, pathOnly] = descriptors("/Library/file");
    EXPECT_EQ(extendedACLState(readable.get()), true);
    EXPECT_EQ(extendedACLState(pathOnly.get()), true);
    const auto digest = aclDigest(readable.get());
    ASSERT_TRUE(digest);
    EXPECT_NE(*digest, 0u);
    EXPECT_EQ(aclDigest(pathOnly.get()), digest);
    EXPECT_EQ(aclDigest(readable.get()), digest);

    // Another permission, another digest; the same ACL on another object, the same digest.
    set("/Library/file", ACL_TYPE_ACCESS, "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---");
    EXPECT_NE(aclDigest(readable.get()), digest);
    mac.write("/Library/twin"_mac, "y", 0640);
    set("/Library/twin", ACL_TYPE_ACCESS, "u::rw-,u:nobody:r--,g::r--,m::r--,o::---");
    auto [twin, twinPath] = descriptors("/Library/twin");
    EXPECT_EQ(aclDigest(twin.get()), digest);

    // A folder with only a default ACL has entries, and its digest covers the default ACL.
    auto [folder, folderPath] = descriptors("/Library/Folder");
    set("/Library/Folder", ACL_TYPE_DEFAULT, "u::rwx,g::r-x,o::---");
    EXPECT_EQ(extendedACLState(folderPath.get()), true);
    const auto d1 = aclDigest(folderPath.get());
    set("/Library/Folder", ACL_TYPE_DEFAULT, "u::rwx,g::r-x,o::r-x");
    const auto d2 = aclDigest(folder.get());
    ASSERT_TRUE(d1 && d2);
    EXPECT_NE(*d1, 0u);
    EXPECT_NE(*d1, *d2);
}

TEST_F(HelperACL, LinksHaveNoEntries)
{
    mac.symlink("/Library/link"_mac, "file");
    set("/Library/file", ACL_TYPE_ACCESS, "u::rw-,u:nobody:r--,g::r--,m::r--,o::---");
    const UniqueFd link(::open(host("/Library/link").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_TRUE(link);
    EXPECT_EQ(extendedACLState(link.get()), false);
    EXPECT_EQ(aclDigest(link.get()), 0u);
}

TEST_F(HelperACL, InstallEmptyACLClearsEntriesWithoutWideningTheGroup)
{
    // The mode's group bits show the mask (rwx) although the owning group has nothing.
    ASSERT_EQ(::chmod(host("/Library/Folder").c_str(), 0700), 0);
    set("/Library/Folder", ACL_TYPE_ACCESS, "u::rwx,u:nobody:rwx,g::---,m::rwx,o::---");
    set("/Library/Folder", ACL_TYPE_DEFAULT, "u::rwx,u:nobody:rwx,g::---,m::rwx,o::---");
    struct stat st = {};
    ASSERT_EQ(::stat(host("/Library/Folder").c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0777, 0770u);

    auto [folder, folderPath] = descriptors("/Library/Folder");
    EXPECT_OK(installEmptyACL(folderPath.get()));
    EXPECT_EQ(extendedACLState(folder.get()), false);
    EXPECT_EQ(aclDigest(folder.get()), 0u);
    ASSERT_EQ(::stat(host("/Library/Folder").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A file keeps what its base entries gave.
    set("/Library/file", ACL_TYPE_ACCESS, "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::r--");
    auto [file, filePath] = descriptors("/Library/file");
    EXPECT_OK(installEmptyACL(file.get()));
    EXPECT_EQ(extendedACLState(filePath.get()), false);
    ASSERT_EQ(::stat(host("/Library/file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(HelperACL, UnreadableIsNotZero)
{
    EXPECT_FALSE(extendedACLState(-1));
    EXPECT_FALSE(aclDigest(-1));
    EXPECT_FALSE(isWritableOnlyByRoot(-1, false));
}

// Whether only root can change a file and a folder of root's, read from their mode and access ACL
// through both descriptor kinds.
TEST_F(HelperACL, WritableOnlyByRootReadsTheACLThroughItsMask)
{
    struct Case
    {
        const char* label;
        mode_t mode;
        gid_t group;
        const char* access;   // set after the mode; none: no ACL
        const char* defaults; // the folder's default ACL
        bool rootsAlone;
    };
    const Case cases[] = {
        {"0755 without ACL", 0755, 0, nullptr, nullptr, true},
        {"0775 of root's group without ACL", 0775, 0, nullptr, nullptr, true},
        {"0775 of another group without ACL", 0775, 4242, nullptr, nullptr, false},
        {"0757 without ACL", 0757, 0, nullptr, nullptr, false},
        {"a user's write entry", 0755, 0, "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x", nullptr, false},
        {"a user's write entry the mask takes away", 0755, 0,
         "u::rwx,u:4242:rwx,g::r-x,m::r-x,o::r-x", nullptr, true},
        {"a group's write entry", 0755, 0, "u::rwx,g::r-x,g:4242:rwx,m::rwx,o::r-x", nullptr,
         false},
        {"write entries of root and root's group", 0755, 0,
         "u::rwx,u:0:rwx,g::rwx,g:0:rwx,m::rwx,o::r-x", nullptr, true},
        {"a default ACL only", 0755, 0, nullptr, "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::r-x", true},
    };
    const std::string file = host("/Library/file");
    const std::string folder = host("/Library/Folder");
    for (const Case& c : cases) {
        for (const bool isFolder : {false, true}) {
            if (c.defaults && !isFolder)
                continue; // only a folder has a default ACL
            const std::string& path = isFolder ? folder : file;
            const char* macPath = isFolder ? "/Library/Folder" : "/Library/file";
            SCOPED_TRACE(std::string(c.label) + (isFolder ? " (folder)" : " (file)"));
            ASSERT_EQ(::acl_delete_def_file(folder.c_str()), 0);
            ASSERT_EQ(::chown(path.c_str(), 0, c.group), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
            if (c.access)
                set(macPath, ACL_TYPE_ACCESS, c.access);
            if (c.defaults)
                set(macPath, ACL_TYPE_DEFAULT, c.defaults);
            auto [readable, pathOnly] = descriptors(macPath);
            EXPECT_EQ(isWritableOnlyByRoot(readable.get(), false), c.rootsAlone);
            EXPECT_EQ(isWritableOnlyByRoot(pathOnly.get(), false), c.rootsAlone);
            // Checks that refuse any group write need no ACL: the mask shows in the group bits.
            struct stat st = {};
            ASSERT_EQ(::fstat(pathOnly.get(), &st), 0);
            if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
                EXPECT_TRUE(c.rootsAlone);
            }
            set(macPath, ACL_TYPE_ACCESS, "u::rwx,g::r-x,o::r-x");
        }
    }

    // Another owner never passes; a sticky folder of root's passes when the caller lets it.
    ASSERT_EQ(::chown(file.c_str(), 4242, 0), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
    EXPECT_FALSE(isWritableOnlyByRoot(descriptors("/Library/file").second.get(), false));
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    set("/Library/Folder", ACL_TYPE_ACCESS, "u::rwx,u:4242:rwx,g::rwx,m::rwx,o::rwx");
    const UniqueFd sticky = std::move(descriptors("/Library/Folder").second);
    EXPECT_TRUE(isWritableOnlyByRoot(sticky.get(), true));
    EXPECT_FALSE(isWritableOnlyByRoot(sticky.get(), false));
}

} // namespace

// Sets a test object's access ACL from its text form, for the cases of who may change what.
#pragma once

#include <cerrno>
#include <string>

#include <acl/libacl.h>
#include <sys/acl.h>

#include <gtest/gtest.h>

namespace veldo::testsupport {

// Sets the access ACL of `path` (a link is followed) to `text`, such as
// "u::rwx,u:1001:rwx,g::r-x,m::rwx,o::r-x"; a failure fails the test.
inline void setAccessACL(const std::string& path, const std::string& text)
{
    acl_t acl = ::acl_from_text(text.c_str());
    ASSERT_NE(acl, nullptr) << text;
    const int rc = ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
    const int err = errno;
    ::acl_free(acl);
    ASSERT_EQ(rc, 0) << path << " " << text << ": errno " << err;
}

// The ACL that holds only the mode's own entries, for `mode` 0755.
inline constexpr const char* kPlainACL = "u::rwx,g::r-x,o::r-x";

} // namespace veldo::testsupport

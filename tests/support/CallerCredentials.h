// CallerCredentials: the credentials platform::callerCredentials answers, set for the life of
// the object. Tests run as root; an ordinary user's credentials make Veldo judge what it may do
// (escalate a failed move, promise a password) as it does for a user who isn't root.
#pragma once

#include <optional>
#include <utility>

#include "platform/Credentials.h"

namespace veldo::testsupport {

class CallerCredentials
{
public:
    // An ordinary user's by default, else the given ones.
    explicit CallerCredentials(platform::Credentials credentials = {501, {20}})
    {
        platform::testing::setCallerCredentials(std::move(credentials));
    }
    ~CallerCredentials() { platform::testing::setCallerCredentials(std::nullopt); }
    CallerCredentials(const CallerCredentials&) = delete;
    CallerCredentials& operator=(const CallerCredentials&) = delete;
};

} // namespace veldo::testsupport

// Which feed addresses the updater accepts, and where its feed comes from.
#include "platform/qt/UpdateFeed.h"

#include <gtest/gtest.h>

#include "tests/support/FakeMac.h"
#include "tests/support/MacPathLiteral.h"

using namespace veldo::platform;
using veldo::testsupport::FakeMac;
using namespace veldo::testsupport::literals;

TEST(UpdateFeed, AcceptsSecureLoopbackAndFileAddressesOnly)
{
    struct Case
    {
        const char* address;
        std::optional<UpdateCheckError> refusal;
    } cases[] = {
        {"https://updates.example.com/appcast.xml", std::nullopt},
        {"http://127.0.0.1:8080/appcast.xml", std::nullopt},
        {"http://127.200.3.4/appcast.xml", std::nullopt},
        {"http://[::1]:8080/appcast.xml", std::nullopt},
        {"http://localhost:8080/appcast.xml", std::nullopt},
        {"http://LocalHost/appcast.xml", std::nullopt},
        {"file:///Library/Veldo/appcast.xml", std::nullopt},
        {"http://updates.example.com/appcast.xml", UpdateCheckError::insecureFeedUrl},
        {"http://10.0.0.1/appcast.xml", UpdateCheckError::insecureFeedUrl},
        {"http://128.0.0.1/appcast.xml", UpdateCheckError::insecureFeedUrl},
        {"http://localhost./appcast.xml", UpdateCheckError::insecureFeedUrl},
        {"http://localhost.example.com/appcast.xml", UpdateCheckError::insecureFeedUrl},
        {"http://[::ffff:127.0.0.1]/appcast.xml", UpdateCheckError::insecureFeedUrl},
        {"ftp://updates.example.com/appcast.xml", UpdateCheckError::insecureFeedUrl},
        {"https://user:secret@updates.example.com/appcast.xml",
         UpdateCheckError::credentialsInFeedUrl},
        {"https://user@updates.example.com/appcast.xml", UpdateCheckError::credentialsInFeedUrl},
        {"http://user:secret@127.0.0.1/appcast.xml", UpdateCheckError::credentialsInFeedUrl},
        {"file://server/Library/appcast.xml", UpdateCheckError::invalidFeedUrl},
        {"https:///appcast.xml", UpdateCheckError::invalidFeedUrl},
        {"appcast.xml", UpdateCheckError::invalidFeedUrl},
        {"", UpdateCheckError::invalidFeedUrl},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkFeedAddress(QString::fromUtf8(c.address)).refusal, c.refusal) << c.address;
}

TEST(UpdateFeed, ComesFromTheBundleInfoElseTheBuiltInAddress)
{
    FakeMac mac;
    EXPECT_EQ(configuredFeedUrl(bundleInfo()), kDefaultFeedUrl);
    EXPECT_FALSE(checkFeedAddress(kDefaultFeedUrl).refusal);

    const auto bundle = "/Applications/Veldo.app"_mac;
    mac.makeApp(bundle, PlistValue::Dictionary{{"SUFeedURL", PlistValue(7)}});
    EXPECT_EQ(configuredFeedUrl(bundleInfo()), kDefaultFeedUrl);
    mac.makeApp(bundle, PlistValue::Dictionary{{"SUFeedURL", "  "}});
    EXPECT_EQ(configuredFeedUrl(bundleInfo()), kDefaultFeedUrl);
    mac.makeApp(bundle, PlistValue::Dictionary{{"SUFeedURL", "http://127.0.0.1:9/feed.xml"}});
    EXPECT_EQ(configuredFeedUrl(bundleInfo()), "http://127.0.0.1:9/feed.xml");
}

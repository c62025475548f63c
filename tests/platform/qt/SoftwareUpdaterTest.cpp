// The updater against loopback HTTP servers started here: answers, errors, the network rules
// (one connection per check, no proxy, refused addresses never connect), file feeds, the
// state it publishes and its background checks.
#include "platform/qt/SoftwareUpdater.h"

#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTest>

#include "platform/qt/StandardUpdaterController.h"
#include "platform/qt/UpdateFeed.h"
#include "tests/platform/qt/LoopbackFeedServer.h"
#include "tests/platform/qt/UpdaterTestSupport.h"
#include "tests/support/FakeMac.h"
#include "tests/support/MacPathLiteral.h"

using namespace veldo::platform;
using namespace std::chrono_literals;
using veldo::testsupport::appcastXml;
using veldo::testsupport::FakeMac;
using veldo::testsupport::LoopbackFeedServer;
using veldo::testsupport::RecordingUserDriver;
using namespace veldo::testsupport::literals;
using Kind = RecordingUserDriver::Shown::Kind;

namespace {

const QByteArray kNewerFeed = appcastXml({{"26", "1.3", "https://example.com/1.3"},
                                          {"28", "1.5", "https://example.com/1.5"},
                                          {"27", "1.4", "https://example.com/1.4"}});
using Response = LoopbackFeedServer::Response;

Response answer(QByteArray body, int status = 200)
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

Response withHeader(Response response, QByteArray name, QByteArray value)
{
    response.headers.push_back({std::move(name), std::move(value)});
    return response;
}

Response undeclared(Response response)
{
    response.declareLength = false;
    return response;
}

Response stalling(Response response)
{
    response.stall = true;
    return response;
}

SoftwareUpdater::Options withTimeout(std::chrono::milliseconds timeout)
{
    SoftwareUpdater::Options options;
    options.requestTimeout = timeout;
    return options;
}

SoftwareUpdater::Options withInterval(std::chrono::milliseconds interval)
{
    SoftwareUpdater::Options options;
    options.checkInterval = interval;
    return options;
}

const QByteArray kSameFeed = appcastXml(
    {{"26", "1.3", "https://example.com/1.3"}, {"27", "1.4", "https://example.com/1.4"}});

class SoftwareUpdaterTest : public ::testing::Test
{
protected:
    // Installs Veldo 1.4 (27) whose feed is `feed`, with more Info.plist keys.
    void installVeldo(const QString& feed, PlistValue::Dictionary more = {})
    {
        more["CFBundleVersion"] = "27";
        more["CFBundleShortVersionString"] = "1.4";
        more["SUFeedURL"] = feed.toStdString();
        mac.makeApp("/Applications/Veldo.app"_mac, more);
    }

    std::unique_ptr<SoftwareUpdater> startedUpdater(SoftwareUpdater::Options options = {})
    {
        options.defaults = defaults;
        if (options.requestTimeout == SoftwareUpdater::kRequestTimeout)
            options.requestTimeout = 5s;
        auto updater = std::make_unique<SoftwareUpdater>(driver, std::move(options));
        updater->start();
        return updater;
    }

    bool waitForAnswers(std::size_t count = 1)
    {
        return QTest::qWaitFor([&] { return driver->shown.size() >= count; }, 10'000);
    }

    FakeMac mac;
    std::shared_ptr<UserDefaults> defaults =
        std::make_shared<UserDefaults>("/Users/Shared/updater.plist"_mac);
    std::shared_ptr<RecordingUserDriver> driver = std::make_shared<RecordingUserDriver>();
    LoopbackFeedServer server;
};

} // namespace

TEST_F(SoftwareUpdaterTest, ANewerItemIsOfferedWithItsVersionAndLink)
{
    server.setResponse(answer(kNewerFeed));
    installVeldo(server.url());
    auto updater = startedUpdater();
    std::vector<bool> canCheck;
    auto observation = updater->observe(SoftwareUpdater::Flag::canCheckForUpdates,
                                        [&](bool value) { canCheck.push_back(value); });

    updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(waitForAnswers());
    QTest::qWait(50);

    ASSERT_EQ(driver->shown.size(), 1u);
    EXPECT_EQ(driver->shown[0].kind, Kind::update);
    EXPECT_EQ(driver->shown[0].update, (AppcastItem{"28", "1.5", "https://example.com/1.5"}));
    EXPECT_EQ(driver->shown[0].text, "1.4");
    EXPECT_EQ(canCheck, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(server.connections(), 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].contains("GET /appcast.xml HTTP/1.1"));
    EXPECT_TRUE(server.requests()[0].contains("User-Agent: Veldo/1.4"));
}

TEST_F(SoftwareUpdaterTest, TheSameVersionIsUpToDate)
{
    server.setResponse(answer(kSameFeed));
    installVeldo(server.url());
    auto updater = startedUpdater();
    updater->checkForUpdates();
    ASSERT_TRUE(waitForAnswers());
    ASSERT_EQ(driver->shown.size(), 1u);
    EXPECT_EQ(driver->shown[0].kind, Kind::upToDate);
    EXPECT_EQ(driver->shown[0].text, "1.4");
}

TEST_F(SoftwareUpdaterTest, AFailedFetchIsAnErrorAndNothingElse)
{
    LoopbackFeedServer elsewhere;
    const QByteArray tooLarge(SoftwareUpdater::kMaxFeedBytes + 1, 'x');
    struct Case
    {
        const char* what;
        LoopbackFeedServer::Response response;
        UpdateCheckError error;
    } cases[] = {
        {"malformed XML", answer("<rss><channel><item>"), UpdateCheckError::unreadableFeed},
        {"not found", answer(kNewerFeed, 404), UpdateCheckError::serverError},
        {"server error", answer(kNewerFeed, 500), UpdateCheckError::serverError},
        {"declared too large", answer(tooLarge), UpdateCheckError::tooLarge},
        {"streamed too large", undeclared(answer(tooLarge)), UpdateCheckError::tooLarge},
        {"stalls", stalling(answer(kNewerFeed)), UpdateCheckError::timedOut},
        {"redirect to another host",
         withHeader(
             answer({}, 302), "Location",
             QStringLiteral("http://localhost:%1/appcast.xml").arg(elsewhere.port()).toUtf8()),
         UpdateCheckError::redirected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackFeedServer feed;
        feed.setResponse(c.response);
        installVeldo(feed.url());
        driver->shown.clear();
        // Only the stalling server is meant to meet the time-out; the others end by themselves,
        // in whatever time a loaded machine takes to stream a feed over the limit.
        const auto timeout = c.error == UpdateCheckError::timedOut ? 500ms : 8s;
        auto updater = startedUpdater(withTimeout(timeout));
        updater->checkForUpdates();
        ASSERT_TRUE(waitForAnswers());
        QTest::qWait(50);
        ASSERT_EQ(driver->shown.size(), 1u);
        EXPECT_EQ(driver->shown[0].kind, Kind::error);
        EXPECT_EQ(driver->shown[0].text, updateCheckErrorSentence(c.error));
        EXPECT_EQ(feed.connections(), 1);
        EXPECT_TRUE(updater->canCheckForUpdates());
        EXPECT_FALSE(updater->lastUpdateCheckDate());
    }
    EXPECT_EQ(elsewhere.connections(), 0);
}

TEST_F(SoftwareUpdaterTest, RefusedAddressesNeverConnect)
{
    // A name other than "localhost" that the hosts file maps to a loopback address, found
    // without asking any name server.
    QString loopbackName;
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (hosts.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : hosts.readAll().split('\n')) {
            const QList<QByteArray> fields = line.left(line.indexOf('#')).simplified().split(' ');
            QHostAddress address;
            if (fields.size() < 2 || !address.setAddress(QString::fromLatin1(fields[0])) ||
                !address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            for (qsizetype i = 1; i < fields.size() && loopbackName.isEmpty(); ++i) {
                if (fields[i] != "localhost")
                    loopbackName = QString::fromLatin1(fields[i]);
            }
        }
    }
    const QString port = QString::number(server.port());
    struct Case
    {
        QString address;
        UpdateCheckError error;
    };
    std::vector<Case> cases{
        {"http://203.0.113.7:" + port + "/appcast.xml", UpdateCheckError::insecureFeedUrl},
        {"http://user:secret@127.0.0.1:" + port + "/appcast.xml",
         UpdateCheckError::credentialsInFeedUrl},
        {"gopher://127.0.0.1:" + port + "/appcast.xml", UpdateCheckError::insecureFeedUrl},
    };
    if (!loopbackName.isEmpty())
        cases.push_back({"http://" + loopbackName + ":" + port + "/appcast.xml",
                         UpdateCheckError::insecureFeedUrl});
    else
        std::cout << "No name besides localhost maps to a loopback address here; that case is left "
                     "out.\n";
    server.setResponse(answer(kNewerFeed));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        installVeldo(c.address);
        driver->shown.clear();
        auto updater = startedUpdater();
        updater->checkForUpdates();
        ASSERT_TRUE(waitForAnswers());
        ASSERT_EQ(driver->shown.size(), 1u);
        EXPECT_EQ(driver->shown[0].text, updateCheckErrorSentence(c.error));
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(SoftwareUpdaterTest, EachCheckMakesOneConnectionWithoutCookies)
{
    server.setResponse(withHeader(answer(kSameFeed), "Set-Cookie", "session=abc; Path=/"));
    installVeldo(server.url());
    auto updater = startedUpdater();

    updater->checkForUpdates();
    ASSERT_TRUE(waitForAnswers(1));
    updater->checkForUpdates();
    ASSERT_TRUE(waitForAnswers(2));
    QTest::qWait(50);

    EXPECT_EQ(driver->shown[1].kind, Kind::upToDate);
    EXPECT_EQ(server.connections(), 2);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests()[1].toLower().contains("cookie"));
}

TEST_F(SoftwareUpdaterTest, AProxySetInTheEnvironmentIsNotUsed)
{
    // Qt never proxies loopback addresses, so the feed lies at this computer's own address on
    // another interface; the traffic still never leaves the computer.
    QHostAddress own;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            own = address;
            break;
        }
    }
    if (own.isNull())
        GTEST_SKIP() << "this computer has no address besides loopback";
    LoopbackFeedServer direct(own);
    LoopbackFeedServer proxy;
    const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.port());
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        qputenv(name, proxyUrl);
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    installVeldo(
        QStringLiteral("https://%1:%2/appcast.xml").arg(own.toString()).arg(direct.port()));
    auto updater = startedUpdater(withTimeout(500ms));
    updater->checkForUpdates();
    const bool answered = waitForAnswers();
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        qunsetenv(name);

    ASSERT_TRUE(answered);
    // The server speaks no TLS, so the check fails; what matters is where it went.
    EXPECT_EQ(driver->shown[0].kind, Kind::error);
    EXPECT_EQ(direct.connections(), 1);
    EXPECT_EQ(proxy.connections(), 0);
}

TEST_F(SoftwareUpdaterTest, ReadsAFileFeedThroughTheMacRoot)
{
    mac.write("/Library/Veldo Feed/appcast.xml"_mac, kNewerFeed.toStdString());
    installVeldo("file:///Library/Veldo%20Feed/appcast.xml");
    auto updater = startedUpdater();
    updater->checkForUpdates();
    ASSERT_TRUE(waitForAnswers());
    ASSERT_EQ(driver->shown.size(), 1u);
    EXPECT_EQ(driver->shown[0].kind, Kind::update);
    EXPECT_EQ(driver->shown[0].update.version, "28");

    driver->shown.clear();
    installVeldo("file:///Library/Veldo%20Feed/missing.xml");
    auto missing = startedUpdater();
    missing->checkForUpdates();
    ASSERT_TRUE(waitForAnswers());
    EXPECT_EQ(driver->shown[0].text, updateCheckErrorSentence(UpdateCheckError::unreadableFeed));
}

TEST_F(SoftwareUpdaterTest, AnUnreadableOwnVersionIsAnErrorWithoutConnecting)
{
    server.setResponse(answer(kNewerFeed));
    mac.makeApp("/Applications/Veldo.app"_mac,
                PlistValue::Dictionary{{"CFBundleVersion", "27b"},
                                       {"SUFeedURL", server.url().toStdString()}});
    auto updater = startedUpdater();
    updater->checkForUpdates();
    ASSERT_TRUE(waitForAnswers());
    EXPECT_EQ(driver->shown[0].text,
              updateCheckErrorSentence(UpdateCheckError::unreadableOwnVersion));
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(SoftwareUpdaterTest, TheLastCheckDateIsSetByACompletedCheckAndPersists)
{
    server.setResponse(answer(kSameFeed));
    installVeldo(server.url());
    auto updater = startedUpdater();
    EXPECT_FALSE(updater->lastUpdateCheckDate());
    std::vector<std::optional<QDateTime>> dates;
    auto observation = updater->observeLastUpdateCheckDate(
        [&](std::optional<QDateTime> date) { dates.push_back(date); });

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    updater->checkForUpdates();
    ASSERT_TRUE(waitForAnswers());
    const auto checked = updater->lastUpdateCheckDate();
    ASSERT_TRUE(checked);
    EXPECT_GE(*checked, before);
    EXPECT_LE(*checked, QDateTime::currentDateTimeUtc().addSecs(1));
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_FALSE(dates[0]);
    EXPECT_EQ(dates[1], checked);

    UserDefaults reread(defaults->file());
    ASSERT_TRUE(reread.object("SULastCheckTime"));
    EXPECT_EQ(reread.object("SULastCheckTime")->type(), PlistValue::Type::date);
}

TEST_F(SoftwareUpdaterTest, SettingsComeFromTheDefaultsElseTheBundle)
{
    installVeldo(server.url(), {{"SUEnableAutomaticChecks", true}});
    ASSERT_TRUE(defaults->setObject("SULastCheckTime", "yesterday"));
    auto updater = startedUpdater();
    EXPECT_FALSE(updater->lastUpdateCheckDate());
    EXPECT_FALSE(updater->allowsAutomaticUpdates());
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_FALSE(updater->automaticallyDownloadsUpdates());
    EXPECT_EQ(updater->checkInterval(), SoftwareUpdater::kDefaultCheckInterval);

    updater->setAutomaticallyChecksForUpdates(false);
    updater->setAutomaticallyDownloadsUpdates(true);
    EXPECT_EQ(defaults->object("SUEnableAutomaticChecks")->asBoolean(), false);
    EXPECT_EQ(defaults->object("SUAutomaticallyUpdate")->asBoolean(), true);
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());

    ASSERT_TRUE(defaults->setInteger("SUScheduledCheckInterval", 3600));
    EXPECT_EQ(updater->checkInterval(), 3600s);
    ASSERT_TRUE(defaults->setInteger("SUScheduledCheckInterval", -5));
    EXPECT_EQ(updater->checkInterval(), SoftwareUpdater::kDefaultCheckInterval);
}

TEST_F(SoftwareUpdaterTest, ChangesOfTheDefaultsReachObserversOnceAndOnTheUpdatersThread)
{
    installVeldo(server.url());
    auto updater = startedUpdater();
    std::vector<bool> seen;
    auto observation = updater->observe(SoftwareUpdater::Flag::automaticallyChecksForUpdates,
                                        [&](bool value) { seen.push_back(value); });
    ASSERT_TRUE(defaults->setBool("SUEnableAutomaticChecks", true));
    ASSERT_TRUE(defaults->setBool("SUEnableAutomaticChecks", true));
    EXPECT_EQ(seen, std::vector<bool>{false});
    QTest::qWait(20);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));

    // A set through the updater is heard every time, as key-value observing does.
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
    observation = {};
    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(SoftwareUpdaterTest, BackgroundChecksRunWhenDueAndShowOnlyUpdates)
{
    server.setResponse(answer(kSameFeed));
    installVeldo(server.url());
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    ASSERT_TRUE(defaults->setObject("SULastCheckTime", PlistDate{now}));
    ASSERT_TRUE(defaults->setBool("SUEnableAutomaticChecks", false));
    auto updater = startedUpdater(withInterval(300ms));
    QTest::qWait(600);
    EXPECT_EQ(server.connections(), 0);

    // Turned on, a check is due 300 ms after the last one: up to date, it stays silent.
    updater->setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections() == 1; }, 5'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->canCheckForUpdates(); }, 5'000));
    EXPECT_TRUE(driver->shown.empty());
    ASSERT_TRUE(updater->lastUpdateCheckDate());
    EXPECT_GT(*updater->lastUpdateCheckDate(),
              QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000)));

    // The next one finds an update and shows it.
    server.setResponse(answer(kNewerFeed));
    ASSERT_TRUE(waitForAnswers());
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(driver->shown[0].kind, Kind::update);
}

TEST_F(SoftwareUpdaterTest, BackgroundErrorsStaySilent)
{
    server.setResponse(answer({}, 500));
    installVeldo(server.url(), {{"SUEnableAutomaticChecks", true}});
    auto updater = startedUpdater(withInterval(200ms));
    // Never checked: due at start, then again an interval after the failed attempt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections() >= 2; }, 5'000));
    EXPECT_TRUE(driver->shown.empty());
    EXPECT_FALSE(updater->lastUpdateCheckDate());
}

TEST(StandardUpdaterController, StartsTheUpdaterWhenMade)
{
    FakeMac mac;
    auto defaults = std::make_shared<UserDefaults>("/Users/Shared/updater.plist"_mac);
    SoftwareUpdater::Options options;
    options.defaults = defaults;
    StandardUpdaterController controller(nullptr, options);
    ASSERT_NE(controller.updater(), nullptr);
    EXPECT_TRUE(controller.updater()->canCheckForUpdates());
    EXPECT_EQ(controller.updater()->feedUrl(), kDefaultFeedUrl);
}

TEST(SoftwareUpdaterLimits, AreThirtySecondsAndOneMebibyte)
{
    EXPECT_EQ(SoftwareUpdater::kRequestTimeout, 30s);
    EXPECT_EQ(SoftwareUpdater::kMaxFeedBytes, 1 << 20);
    EXPECT_EQ(SoftwareUpdater::kDefaultCheckInterval, 86'400s);
}

TEST_F(SoftwareUpdaterTest, AStalledServerIsGivenUpAfterThirtySeconds)
{
    server.setResponse(stalling(answer(kSameFeed)));
    installVeldo(server.url());
    SoftwareUpdater::Options options;
    options.defaults = defaults;
    SoftwareUpdater updater(driver, options);
    updater.start();
    QElapsedTimer elapsed;
    elapsed.start();
    updater.checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !driver->shown.empty(); }, 40'000));
    EXPECT_GE(elapsed.elapsed(), 29'900);
    EXPECT_EQ(driver->shown[0].text, updateCheckErrorSentence(UpdateCheckError::timedOut));
}

// The app itself, installed as the helper's client and started by a program of its user: started
// from its set-group-ID executable it loads no Qt plug-in from a folder that its user's variables
// or arguments name; started as a developer starts it (the same program without the bit) it loads
// such a plug-in as before.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/helper/InstalledClient.h"
#include "tests/support/FakeMac.h"
#include "tests/support/TestUsers.h"

namespace veldo::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ClientRun;
using testsupport::ClientUser;

// Whether the app's single-instance socket ("veldo-<uid>-<hash>") is in the folder `runtime`: the
// app makes it once its QApplication is made, and with it the platform theme.
bool serving(const fs::path& runtime)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(runtime, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("veldo-") && !name.ends_with(".lock") && entry.is_socket(error))
            return true;
    }
    return false;
}

// Whether the process `pid`, the test's child, has ended (it is left to be reaped).
bool ended(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

TEST(AppStart, TheInstalledAppLoadsNoPlugInFromAFolderItsUsersProgramNamed)
{
    auto user = veldo::testsupport::TestUser::make();
    if (!user)
        GTEST_SKIP() << "a test account needs root";
    veldo::testsupport::FakeMac mac;
    // The installed app, and the same program as a developer runs it.
    mac.mkdir(testsupport::kTestBundle.appendingPathComponent("Contents/MacOS"));
    const std::string installed =
        mac.host(testsupport::kTestBundle.appendingPathComponent("Contents/MacOS/Veldo"));
    testsupport::copyExecutable(VELDO_APP_PROGRAM, installed);
    testsupport::installClient(mac, testsupport::kTestBundle, installed);
    const std::string ordinary = testsupport::reachableCopy(mac, VELDO_APP_PROGRAM);
    const fs::path home = mac.host(user->homeIn(mac));

    struct Start
    {
        std::string label;
        bool secure;
        std::string variable;               // names the folder, or none
        std::vector<std::string> arguments; // the folder follows
        std::string subfolder;              // where in the folder Qt looks for a theme
    };
    const std::vector<Start> starts{
        {"QT_PLUGIN_PATH", true, "QT_PLUGIN_PATH", {}, "platformthemes"},
        {"QT_QPA_PLATFORM_PLUGIN_PATH", true, "QT_QPA_PLATFORM_PLUGIN_PATH", {}, ""},
        {"-platformpluginpath", true, "", {"-platformpluginpath"}, ""},
        {"a developer's start, QT_PLUGIN_PATH", false, "QT_PLUGIN_PATH", {}, "platformthemes"},
        {"a developer's start, QT_QPA_PLATFORM_PLUGIN_PATH",
         false,
         "QT_QPA_PLATFORM_PLUGIN_PATH",
         {},
         ""},
        {"a developer's start, -platformpluginpath", false, "", {"-platformpluginpath"}, ""},
    };
    // All started at once, each with folders of its own in its user's home.
    std::vector<std::unique_ptr<ClientRun>> runs;
    for (std::size_t at = 0; at < starts.size(); ++at) {
        const Start& start = starts[at];
        const fs::path folder = home / ("plug-ins-" + std::to_string(at));
        const fs::path runtime = home / ("run-" + std::to_string(at));
        fs::create_directories(folder / start.subfolder);
        fs::copy_file(VELDO_MARKING_THEME, folder / start.subfolder / "libmarking.so");
        fs::create_directory(runtime);
        ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
        for (const fs::path& own : {folder, folder / start.subfolder,
                                    folder / start.subfolder / "libmarking.so", runtime})
            ASSERT_EQ(::chown(own.c_str(), user->uid(), user->gid()), 0) << own;
        std::vector<std::string> environment{
            "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
            "QT_QPA_PLATFORM=offscreen", "QT_QPA_PLATFORMTHEME=veldomark", "SHELL=/bin/sh"};
        if (!start.variable.empty())
            environment.push_back(start.variable + "=" + folder.string());
        std::vector<std::string> arguments = start.arguments;
        if (!arguments.empty())
            arguments.push_back(folder.string());
        runs.push_back(std::make_unique<ClientRun>(
            testsupport::spawnClient(mac, start.secure ? installed : ordinary, arguments,
                                     ClientUser{user->uid(), user->gid()}, environment)));
    }
    for (std::size_t at = 0; at < starts.size(); ++at) {
        const Start& start = starts[at];
        SCOPED_TRACE(start.label);
        const fs::path runtime = home / ("run-" + std::to_string(at));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!serving(runtime) && !ended(runs[at]->pid()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(serving(runtime)) << "the app did not start: " << runs[at]->rest(0ms);
        // A secure start: no program of its user may trace it (its /proc files are root's).
        struct stat memory
        {
        };
        ASSERT_EQ(::stat(("/proc/" + std::to_string(runs[at]->pid()) + "/mem").c_str(), &memory),
                  0);
        EXPECT_EQ(memory.st_uid == 0, start.secure);
        const fs::path mark =
            home / ("plug-ins-" + std::to_string(at)) / start.subfolder / "loaded";
        EXPECT_EQ(fs::exists(mark), !start.secure);
    }
}

} // namespace
} // namespace veldo::helper

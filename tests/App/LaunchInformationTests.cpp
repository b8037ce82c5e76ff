// `talvian --help` and `talvian --version`: the built program prints them on standard output
// and ends at once with status 0, before anything of Qt exists: on a windowing system it cannot
// reach, where making the application object would end it with an error instead. Which launch
// arguments ask for them, and which keep their meaning, is read from the arguments alone.

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "App/LaunchInformation.h"
#include "ProcessTestSupport.h"
#include "Support/AppConfiguration.h"
#include "TestSupport.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kApplication = TALVIAN_APP_PROGRAM;

// The version the build wrote into Info.json: the project's, by another way than the one
// compiled into the program.
std::string installedVersion() {
    return readInfoDictionary().value("CFBundleShortVersionString", std::string());
}

std::string helpText() {
    const std::string version = installedVersion();
    return "Talvian " + version +
           "\n"
           "找出单人讲话录音中的停顿，逐一复核后导出更紧凑的版本。\n"
           "\n"
           "用法：talvian [选项]\n"
           "\n"
           "选项：\n"
           "  --demo            打开示例素材并立即分析。\n"
           "  --output 文件夹   本次启动导出到这个文件夹，不改动保存的设置。\n"
           "                    相对路径从当前文件夹算起。\n"
           "                    默认：导出面板中选过的文件夹。\n"
           "                    从未选过时：下载文件夹中的“Talvian 输出”。\n"
           "  --help, -h        显示本说明后退出。\n"
           "  --version         显示版本号后退出。\n";
}

TEST(LaunchInformation, TheProgramPrintsItAndEndsWithoutADisplay) {
    ASSERT_FALSE(installedVersion().empty());
    const std::string usage = helpText().substr(helpText().find("用法："));
    const struct {
        std::vector<std::string> arguments;
        std::string printed;
        int status = 0;
        std::string refusal = {};
    } cases[] = {
        {{"--version"}, "Talvian " + installedVersion() + "\n"},
        {{"--help"}, helpText()},
        {{"-h"}, helpText()},
        // Asked for beside the other options, the first one answers.
        {{"--demo", "--output", "out", "--version", "--help"}, "Talvian " + installedVersion() + "\n"},
        // A mistake ends the launch as command-line programs do, before anything of Qt exists.
        {{"--bogus"}, "", 2, "未知的选项：--bogus\n\n" + usage},
        {{"--output"}, "", 2, "“--output”后面缺少文件夹。\n\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        TempDir dir;
        fs::create_directories(dir / "logs");
        fs::create_directories(dir / "runtime");
        // The X platform with no display to reach: a QApplication made here ends the program with
        // an error.
        StartedProcess program(kApplication, c.arguments, dir / "logs",
                               {{"QT_QPA_PLATFORM", "xcb"},
                                {"DISPLAY", ""},
                                {"WAYLAND_DISPLAY", ""},
                                {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                                {"XDG_DATA_HOME", (dir / "data").string()},
                                {"XDG_CONFIG_HOME", (dir / "config").string()}});
        const std::optional<int> status = program.waitForExit();
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << "status " << *status;
        EXPECT_EQ(program.standardOutput(), c.printed);
        EXPECT_EQ(program.standardError(), c.refusal);
        // No instance was started: nothing in the runtime folder, the data or the settings.
        EXPECT_TRUE(fs::is_empty(dir / "runtime"));
        EXPECT_FALSE(fs::exists(dir / "data"));
        EXPECT_FALSE(fs::exists(dir / "config"));
    }
}

TEST(LaunchInformation, OnlyTheHelpAndVersionOptionsAskForItAndOthersAreRefused) {
    const LaunchAnswer help{helpInformation()};
    const LaunchAnswer version{versionInformation()};
    const auto refused = [](const std::string& line) {
        return LaunchAnswer{line + "\n\n" + usageInformation(), true};
    };
    const struct {
        std::vector<const char*> arguments;  // after the program's name
        std::optional<LaunchAnswer> answer;
    } cases[] = {
        {{}, std::nullopt},
        {{"--demo"}, std::nullopt},
        {{"--output", "out"}, std::nullopt},
        // The folder after --output is a folder, whatever it is called.
        {{"--output", "--help"}, std::nullopt},
        {{"--output", "--version", "--demo"}, std::nullopt},
        {{"help"}, std::nullopt},
        {{"-h"}, help},
        {{"--version"}, version},
        {{"--help"}, help},
        {{"--output", "out", "--help"}, help},
        {{"--help", "--version"}, help},
        {{"--version", "--help"}, version},
        {{"--helpful"}, refused("未知的选项：--helpful")},
        {{"--demo", "-x", "--bogus"}, refused("未知的选项：-x")},
        {{"--output"}, refused("“--output”后面缺少文件夹。")},
        {{"--demo", "--output"}, refused("“--output”后面缺少文件夹。")},
        // Asked for help, the user gets it even beside a mistake.
        {{"--bogus", "-h"}, help},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"talvian"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string shown;
        for (const char* argument : argv) shown += std::string(argument) + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(launchInformation(static_cast<int>(argv.size()), argv.data()), c.answer);
    }
}

}  // namespace
}  // namespace talvian::test

#include "LaunchInformation.h"

#include <string_view>
#include <utility>
#include <vector>

#include "Panels/AboutSheet.h"
#include "Support/AppConfiguration.h"
#include "Support/Localization.h"

namespace talvian {

namespace {

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kShortHelp = "-h";
constexpr std::string_view kVersion = "--version";
constexpr std::string_view kOutput = "--output";
constexpr std::string_view kDemo = "--demo";

// The options' column is this many terminal cells wide, their descriptions start after it.
constexpr std::size_t kOptionColumn = 20;

// The cells `text` (UTF-8) takes in a terminal: a Chinese character takes two. Every character
// of three or more bytes counts as wide, which holds for the texts printed here (CJK and its
// full-width marks).
std::size_t cells(std::string_view text) {
    std::size_t width = 0;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            ++width;
        } else if (c >= 0xE0) {
            width += 2;
        } else if (c >= 0xC0) {
            ++width;
        }
    }
    return width;
}

std::string optionLine(const std::string& option, const std::string& description) {
    const std::size_t used = 2 + cells(option);
    const std::size_t gap = used < kOptionColumn ? kOptionColumn - used : 2;
    return "  " + option + std::string(gap, ' ') + description + "\n";
}

}  // namespace

std::optional<LaunchAnswer> launchInformation(int argc, const char* const* argv) {
    std::optional<LaunchAnswer> refusal;
    const auto refuse = [&refusal](const std::string& line) {
        if (!refusal) refusal = LaunchAnswer{line + "\n\n" + usageInformation(), true};
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == kOutput) {
            // Its folder, whatever it is called.
            if (++i >= argc) refuse(L("“--output”后面缺少文件夹。"));
        } else if (argument == kHelp || argument == kShortHelp) {
            return LaunchAnswer{helpInformation()};
        } else if (argument == kVersion) {
            return LaunchAnswer{versionInformation()};
        } else if (argument != kDemo && argument.starts_with("-")) {
            refuse(L("未知的选项：%@", std::string(argument)));
        }
    }
    return refusal;
}

std::string versionInformation() {
    return "Talvian " + std::string(applicationVersion()) + "\n";
}

std::string helpInformation() {
    return versionInformation() + AboutSheet::summary() + "\n\n" + usageInformation();
}

std::string usageInformation() {
    std::string text = L("用法：talvian [选项]") + "\n\n";
    text += L("选项：") + "\n";
    text += optionLine(std::string(kDemo), L("打开示例素材并立即分析。"));
    text += optionLine(std::string(kOutput) + " " + L("文件夹"),
                       L("本次启动导出到这个文件夹，不改动保存的设置。"));
    text += optionLine({}, L("相对路径从当前文件夹算起。"));
    text += optionLine({}, L("默认：导出面板中选过的文件夹。"));
    text += optionLine({}, L("从未选过时：下载文件夹中的“%@”。", L("Talvian 输出")));
    text += optionLine(std::string(kHelp) + ", " + std::string(kShortHelp), L("显示本说明后退出。"));
    text += optionLine(std::string(kVersion), L("显示版本号后退出。"));
    return text;
}

}  // namespace talvian

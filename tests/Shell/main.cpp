#include <cstdlib>
#include <string>

#include "QtTestMain.h"
#include "TestSupport.h"

namespace {

// The screens of the offscreen platform, in device pixels. The window fits itself to its
// screen: the first screen, where windows open, is a desktop that holds the window's usual
// size; beside it, for the tests that put the window there, a 1366×768 and a 1280×720 laptop,
// a 1920×1080 screen scaled to 150 % (1280×720 logical) and a 1024×600 netbook.
constexpr const char* kScreens = R"({"screens": [
  {"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96},
  {"name": "laptop", "x": 1920, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96},
  {"name": "small", "x": 3286, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96, "logicalBaseDpi": 96},
  {"name": "scaled", "x": 4566, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 144, "logicalBaseDpi": 96},
  {"name": "tiny", "x": 6486, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96}
]})";

}  // namespace

int main(int argc, char** argv) {
    talvian::test::TempDir configuration;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) == "offscreen") {
        const auto file = configuration / "screens.json";
        talvian::test::writeFile(file, kScreens);
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file.string()).c_str(), 1);
    }
    return talvian::test::runWidgetTests(argc, argv);
}

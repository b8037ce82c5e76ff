#pragma once
// The main of the test programs of the window's layers: Qt with the offscreen platform and the
// Studio look, settings and backups in folders of the test's own, the program's time limits
// stretched (TestSupport.h); for the window, its panels and its process, also the screens the
// window fits itself to.

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Kit/Studio.h"
#include "Kit/StudioPopover.h"
#include "Support/CryptoLibrary.h"
#include "TestSupport.h"

namespace talvian::test {

inline int runWidgetTests(int argc, char** argv) {
    // As the application does: before Qt's network or a fixture's keys start the library.
    keepCryptoLibraryUntilExit();
    stretchTimeLimits();
    TempDir configuration;
    TempDir data;
    setenv("XDG_CONFIG_HOME", configuration.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // The pixel probes expect the offscreen screen; it also lets the build list the tests
    // without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    StudioPopover::installApplicationAccessibility();
    QApplication application(argc, argv);
    // QApplication takes the user's locale; the tests read and write numbers with a point.
    std::setlocale(LC_NUMERIC, "C");
    Studio::applyToApplication(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The screens of the offscreen platform, in device pixels. The window fits itself to its
// screen: the first screen, where windows open, is a desktop that holds the window's usual
// size; beside it, for the tests that put the window there, a 1366×768 and a 1280×720 laptop,
// a 1920×1080 screen scaled to 150 % (1280×720 logical) and a 1024×600 netbook.
inline constexpr const char* kWindowTestScreens = R"({"screens": [
  {"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96},
  {"name": "laptop", "x": 1920, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96},
  {"name": "small", "x": 3286, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96, "logicalBaseDpi": 96},
  {"name": "scaled", "x": 4566, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 144, "logicalBaseDpi": 96},
  {"name": "tiny", "x": 6486, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96}
]})";

// The widget tests on those screens, unless another platform than the offscreen one is asked for
// (the accessibility run's X server).
inline int runWindowTests(int argc, char** argv) {
    TempDir configuration;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) == "offscreen") {
        const auto file = configuration / "screens.json";
        writeFile(file, kWindowTestScreens);
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file.string()).c_str(), 1);
    }
    return runWidgetTests(argc, argv);
}

}  // namespace talvian::test

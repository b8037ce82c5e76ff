/*
 * Checks the application's look from outside. Each test builds real Qt widgets or asks Studio for
 * icons and colours, then reads back pixels, palette roles or icon sizes and compares them with
 * Studio's named colours and sizes. Several tests read the QApplication's style, palette, font and
 * window icon rather than setting them, so they depend on the look being applied to the running
 * application before any test starts. Pixel checks go through test::grabbed and test::distance and
 * allow small tolerances for antialiasing.
 */
#include "Kit/Studio.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "Pixels.h"

namespace talvian {
namespace {

// Every name here must be known to Studio::hasSymbol and render, since
// EverySymbolRendersInTheAskedColourAndSize walks the whole list.
constexpr std::string_view kSymbolNames[] = {
    "waveform",
    "arrow.uturn.backward",
    "arrow.uturn.forward",
    "clock",
    "chevron.right",
    "desktopcomputer",
    "exclamationmark.triangle",
    "checkmark.square.fill",
    "square",
    "play.fill",
    "pause.fill",
    "checkmark.circle",
    "magnifyingglass",
    "xmark.circle.fill",
};
// The side asked for each symbol, in device-independent pixels; the size check compares against it
// after the device pixel ratio is taken out.
constexpr int kSymbolPixels = 16;

// A menu bar that holds the keyboard (its menu left with Escape) marks the title the keys are
// on, as it does while the menu is open; without the keys the same title is drawn plain.
TEST(Studio, TheMenuBarTitleTheKeysAreOnIsMarked) {
    QMainWindow window;
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("文件(&F)"));
    menu->addAction(QStringLiteral("退出"));
    window.resize(400, 200);
    window.show();
    // A widget reports hasFocus only while its window is the active one, so the window is made
    // active first; without this the ASSERT after setFocus stops the test.
    QApplication::setActiveWindow(&window);
    QMenuBar& bar = *window.menuBar();
    // The option copies what the bar gives its own items: the bar's state, palette and the item's
    // real geometry, with State_Selected set in both drawings, so the two images can differ only
    // by the bar's focus.
    QStyleOptionMenuItem option;
    option.initFrom(&bar);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = QStringLiteral("文件(&F)");
    option.rect = bar.actionGeometry(menu->menuAction());
    option.state |= QStyle::State_Selected | QStyle::State_Enabled;
    option.palette = bar.palette();
    const auto draw = [&] {
        // The image reaches from the bar's origin to the item's far corner, so the style draws the
        // item at its real position with no painter translation; the strip above and left of it
        // keeps the fill.
        QImage image(option.rect.size() + QSize(option.rect.x(), option.rect.y()), QImage::Format_ARGB32);
        // Filling with the background first means any coral pixel in the result was painted by the
        // style.
        image.fill(Studio::background);
        QPainter painter(&image);
        bar.style()->drawControl(QStyle::CE_MenuBarItem, &option, &painter, &bar);
        painter.end();
        return image;
    };
    // Drawn first without focus, then with it; the counting loop takes only pixels that are coral
    // in the focused image and not coral in the plain one.
    bar.clearFocus();
    const QImage plain = draw();
    bar.setFocus(Qt::MenuBarFocusReason);
    ASSERT_TRUE(bar.hasFocus());
    const QImage marked = draw();
    int coral = 0;
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (marked.pixelColor(x, y) == Studio::coral && plain.pixelColor(x, y) != Studio::coral) ++coral;
    // More than a third of the item's area must newly turn coral, so a thin underline or outline
    // does not pass while a filled highlight does; an item 60 by 24 needs over 480 such pixels.
    EXPECT_GT(coral, option.rect.width() * option.rect.height() / 3);
}

TEST(Studio, ApplicationGetsTheFusionStyleTheDarkPaletteAndTheBodyFont) {
    // main() applied the look to the application these tests run in.
    // Fusion under the application's own touches.
    const auto* proxy = qobject_cast<const QProxyStyle*>(QApplication::style());
    // Looks through one level of QProxyStyle to its base style; anything that is neither Fusion
    // nor a proxy around Fusion fails the name check.
    const QStyle* style = proxy != nullptr ? proxy->baseStyle() : QApplication::style();
    EXPECT_EQ(style->name().toLower(), QStringLiteral("fusion"));
    // QFont::pixelSize gives -1 for a font sized in points, so this passes only when the body font
    // is set by pixel size.
    EXPECT_EQ(QApplication::font().pixelSize(), Studio::kBodyPixels);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x17, 0x18, 0x1B));

    struct Role {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        QColor color;
    };
    // Rows name their colour group explicitly: the Inactive and Disabled rows check that the
    // palette fills those groups too, not only Active.
    const Role roles[] = {
        {QPalette::Active, QPalette::Base, Studio::background},
        {QPalette::Active, QPalette::AlternateBase, Studio::panel},
        {QPalette::Active, QPalette::Button, Studio::panel},
        {QPalette::Active, QPalette::WindowText, Studio::text},
        {QPalette::Inactive, QPalette::Text, Studio::text},
        {QPalette::Active, QPalette::ButtonText, Studio::text},
        {QPalette::Active, QPalette::PlaceholderText, Studio::secondary},
        {QPalette::Disabled, QPalette::Text, Studio::secondary},
        {QPalette::Disabled, QPalette::ButtonText, Studio::secondary},
        {QPalette::Active, QPalette::Highlight, Studio::coral},
        {QPalette::Active, QPalette::HighlightedText, Qt::black},
        {QPalette::Active, QPalette::ToolTipBase, Studio::panel},
        {QPalette::Active, QPalette::ToolTipText, Studio::text},
        {QPalette::Active, QPalette::Link, Studio::coral},
    };
    // A new widget takes the application palette, so this reads what any new window would get.
    const QWidget widget;
    for (const Role& expected : roles) {
        // Group and role print as their enum numbers in a failure message.
        SCOPED_TRACE(testing::Message() << "group " << expected.group << ", role " << expected.role);
        EXPECT_EQ(widget.palette().color(expected.group, expected.role), expected.color);
    }
}

TEST(Studio, DisabledMenuItemsAreDrawnInTheSecondaryColourWithoutAnEtchedCopy) {
    QMenu menu;
    QAction* enabled = menu.addAction(QStringLiteral("显示备份"));
    QAction* disabled = menu.addAction(QStringLiteral("重新定位原素材…"));
    disabled->setEnabled(false);
    // Sizing the menu to its hint lays out both items before the grab; actionGeometry below reads
    // that same layout.
    menu.resize(menu.sizeHint());
    const QImage image = test::grabbed(menu);

    // The brightest ink of each item: a disabled one never outshines the secondary colour (an
    // etched copy in the palette's light colour would be whiter than the enabled items).
    const auto brightest = [&](QAction* action) {
        int lightest = 0;
        // Clipped to the grabbed image so pixelColor is never asked for a point outside it.
        const QRect area = menu.actionGeometry(action).intersected(image.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                lightest = std::max(lightest, image.pixelColor(x, y).lightness());
        return lightest;
    };
    // The enabled item's brightest ink must come within 8 lightness steps of the text colour.
    EXPECT_GE(brightest(enabled), Studio::text.lightness() - 8);
    // Together with the next check this holds the disabled ink between secondary minus 24 and
    // secondary plus 8: for a secondary of lightness 140 that is 116 to 148.
    EXPECT_LE(brightest(disabled), Studio::secondary.lightness() + 8);
    EXPECT_GE(brightest(disabled), Studio::secondary.lightness() - 24);
}

TEST(Studio, EverySymbolRendersInTheAskedColourAndSize) {
    for (const std::string_view name : kSymbolNames) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Studio::hasSymbol(name));
        const QPixmap pixmap = Studio::symbol(name, kSymbolPixels, Studio::coral);
        ASSERT_FALSE(pixmap.isNull());
        // Compared in device-independent size, so a pixmap with a device pixel ratio above 1 still
        // passes.
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(kSymbolPixels, kSymbolPixels));

        // Converted to ARGB32 so pixelColor reports straight alpha whatever format the pixmap came
        // in.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0, transparent = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only fully transparent pixels count toward showing the symbol leaves part of its
                // square empty.
                if (pixel.alpha() == 0) ++transparent;
                // Pixels under half opacity are antialiased edges, whose colour is blended, so
                // they skip the colour check.
                if (pixel.alpha() < 128) continue;
                ++inked;
                EXPECT_LE(test::distance(pixel, Studio::coral), 3) << "at " << x << "," << y;
            }
        }
        EXPECT_GT(inked, 0);
        EXPECT_GT(transparent, 0) << "the symbol fills its whole square";
    }
}

// The application's own icon, on every window of it (main() sets it as the look is applied): a
// rounded dark square with coral bars, transparent around it, at each size of the icon theme.
TEST(Studio, TheApplicationsIconIsItsOwnAtEveryThemeSize) {
    const QIcon icon = Studio::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    QList<QSize> sizes;
    // availableSizes is compared as a whole list, so the order of sizes and the absence of any
    // extra size both matter.
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) sizes << QSize(side, side);
    EXPECT_EQ(icon.availableSizes(), sizes);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(QApplication::windowIcon().availableSizes(), sizes);
    QWidget window;
    // A window with no icon of its own falls back to the application's window icon.
    EXPECT_EQ(window.windowIcon().availableSizes(), sizes) << "a window without its own icon shows it";

    const QImage image = icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(256, 256));
    // The probe points are fixed positions in the 256-pixel drawing; changing the icon's artwork
    // means moving them.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "the corner is transparent";
    EXPECT_LE(test::distance(image.pixelColor(20, 128), Studio::panel), 3) << "the dark square";
    EXPECT_LE(test::distance(image.pixelColor(185, 128), Studio::coral), 3) << "a coral bar";
    EXPECT_LE(test::distance(image.pixelColor(128, 128), Studio::secondary), 3) << "the cut pause";
}

TEST(Studio, UnknownSymbolsAreEmpty) {
    // Lookup is exact: an unknown name, an empty one, one with a file extension and one in another
    // case are all refused.
    for (const std::string_view name : {std::string_view("no.such.symbol"), std::string_view(""),
                                        std::string_view("waveform.svg"), std::string_view("Clock")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Studio::hasSymbol(name));
        // An unknown name yields a null pixmap rather than an exception.
        EXPECT_TRUE(Studio::symbol(name, kSymbolPixels, Studio::text).isNull());
    }
}

}  // namespace
}  // namespace talvian

#include "DeveloperHooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include "FirstPaintReport.h"
#include "SingleInstance.h"
#include "Support/TimeLimits.h"
#include "Views/WaveformBoundaryHandle.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace {

constexpr int kIdlePollMilliseconds = 250;
// Idle must hold this long, so that the last repaint has reached the screen.
constexpr int kSettleMilliseconds = 800;
// The shot is taken anyway after this long (the script's own limit is 45 s), unless
// TALVIAN_SCREENSHOT_PATIENCE names other whole seconds (the tests that drive the program on a
// busy machine wait longer for it to become idle).
constexpr int kGiveUpMilliseconds = 38000;

qint64 giveUpMilliseconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TALVIAN_SCREENSHOT_PATIENCE", &ok);
    return ok && seconds > 0 ? qint64(seconds) * 1000 : kGiveUpMilliseconds;
}
// With TALVIAN_SCREENSHOT_WHILE_BUSY, how long a job must have run (with progress) before the
// shot, so that its banner has reached the screen.
constexpr int kBusySettleMilliseconds = 400;

// Opens the menu bar's menu of that title (without its access key: "文件"); further titles
// after "/" open its submenus.
void openMenu(QMainWindow& window, const QString& path) {
    const QStringList titles = path.split(QLatin1Char('/'));
    // Without a window manager nothing activates the window by itself.
    window.activateWindow();
    QWidget* level = window.menuBar();
    static const QRegularExpression accessKey(QStringLiteral("\\(&.\\)$"));
    for (const QString& title : titles) {
        QAction* found = nullptr;
        for (QAction* action : level->actions())
            if (action->isVisible() && QString(action->text()).remove(accessKey) == title) found = action;
        if (!found || !found->menu()) {
            std::fprintf(stderr, "screenshot: no menu %s\n", qPrintable(title));
            return;
        }
        if (auto* bar = qobject_cast<QMenuBar*>(level)) {
            bar->setActiveAction(found);
        } else {
            auto* menu = static_cast<QMenu*>(level);
            menu->setActiveAction(found);
            QKeyEvent open(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(menu, &open);
        }
        level = found->menu();
    }
}

// Triggers the menu bar's item of that text, wherever it stands.
void triggerAction(QMainWindow& window, const QString& text) {
    window.activateWindow();
    for (auto* menu : window.menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && action->text() == text) {
                action->trigger();
                return;
            }
        }
    }
    std::fprintf(stderr, "screenshot: no menu item %s\n", qPrintable(text));
}

// One step of TALVIAN_SCREENSHOT_KEYS: a key name ("Down", "Space" …), one character ("+",
// "f"), "grip", which gives the keyboard focus to the start grip of the reviewed pause,
// "click:<text>", which clicks the shown, enabled button of that text or accessible name, or
// "menu:<title>[/<submenu>…]", which opens a menu of the menu bar, or "action:<text>", which
// triggers that item of the menu bar.
void pressKey(QMainWindow& window, const QString& token) {
    // Keys go where the focus is, and the focus (with its mark) shows only in the active
    // window; without a window manager nothing activates it by itself.
    if (!window.isActiveWindow()) window.activateWindow();
    if (token.startsWith(QLatin1String("menu:"))) return openMenu(window, token.mid(5));
    if (token.startsWith(QLatin1String("action:"))) return triggerAction(window, token.mid(7));
    if (token.startsWith(QLatin1String("click:"))) {
        const QString name = token.mid(6);
        for (auto* button : window.findChildren<QAbstractButton*>()) {
            // A disabled one of the same text (the header's 导出 under the export panel) is passed over.
            if (button->isVisible() && button->isEnabled() &&
                (button->text() == name || button->accessibleName() == name)) {
                button->click();
                return;
            }
        }
        std::fprintf(stderr, "screenshot: no button %s\n", qPrintable(name));
        return;
    }
    if (token == QLatin1String("grip")) {
        for (auto* grip : window.findChildren<WaveformBoundaryHandle*>()) {
            if (grip->isVisible()) {
                // Without a window manager nothing activates the window by itself.
                window.activateWindow();
                grip->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        return;
    }
    static const std::map<QString, std::pair<int, QString>> named = {
        {"Down", {Qt::Key_Down, {}}},
        {"Up", {Qt::Key_Up, {}}},
        {"Left", {Qt::Key_Left, {}}},
        {"Right", {Qt::Key_Right, {}}},
        {"Tab", {Qt::Key_Tab, "\t"}},
        {"Space", {Qt::Key_Space, " "}},
        {"Return", {Qt::Key_Return, "\r"}},
        {"Escape", {Qt::Key_Escape, {}}},
        {"Backspace", {Qt::Key_Backspace, "\b"}},
    };
    int key = 0;
    QString text;
    if (const auto found = named.find(token); found != named.end()) {
        std::tie(key, text) = found->second;
    } else if (token.size() == 1) {
        key = token.at(0).toUpper().unicode();
        text = token;
    } else {
        std::fprintf(stderr, "screenshot: unknown key %s\n", qPrintable(token));
        return;
    }
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &window, &release);
}

void takeScreenshotWhenIdle(QMainWindow& window, Workspace& workspace, bool demo, const QString& file) {
    struct Watch {
        QElapsedTimer sinceStart;
        qint64 giveUp = kGiveUpMilliseconds;
        QElapsedTimer sinceIdle;  // invalid while busy
        QElapsedTimer sinceBusy;  // valid while a job runs with progress
        QStringList keys;         // still to press, each once the window is idle
        bool whileBusy = false;   // the shot shows a running job, once the keys are pressed
    };
    auto watch = std::make_shared<Watch>();
    watch->sinceStart.start();
    watch->giveUp = giveUpMilliseconds();
    watch->keys = qEnvironmentVariable("TALVIAN_SCREENSHOT_KEYS").split(',', Qt::SkipEmptyParts);
    watch->whileBusy = qEnvironmentVariableIsSet("TALVIAN_SCREENSHOT_WHILE_BUSY");
    const QStringList size = qEnvironmentVariable("TALVIAN_SCREENSHOT_SIZE").split('x');
    if (size.size() == 2) window.resize(size.at(0).toInt(), size.at(1).toInt());
    auto* timer = new QTimer(&window);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, &workspace, demo, file, timer, watch] {
        const bool idle = !workspace.job().busy && !workspace.playback().previewLoading &&
                          !workspace.waveform().loading &&
                          (!demo || workspace.document().project || workspace.job().notice);
        if (!idle) watch->sinceIdle.invalidate();
        if (idle && !watch->sinceIdle.isValid()) watch->sinceIdle.start();
        const bool settled = watch->sinceIdle.isValid() && watch->sinceIdle.elapsed() >= kSettleMilliseconds;
        const bool running = workspace.job().busy && workspace.job().progress > 0;
        if (!running) watch->sinceBusy.invalidate();
        if (running && !watch->sinceBusy.isValid()) watch->sinceBusy.start();
        const bool shownRunning = watch->whileBusy && watch->keys.isEmpty() && watch->sinceBusy.isValid() &&
                                  watch->sinceBusy.elapsed() >= kBusySettleMilliseconds;
        const bool waiting = watch->whileBusy && watch->keys.isEmpty() ? !shownRunning : !settled;
        if (waiting && watch->sinceStart.elapsed() < watch->giveUp) return;
        if (settled && !watch->keys.isEmpty()) {
            pressKey(window, watch->keys.takeFirst());
            watch->sinceIdle.invalidate();
            return;
        }
        timer->stop();
        const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG");
        if (!saved) std::fprintf(stderr, "screenshot: could not write %s\n", qPrintable(file));
        // What the shot shows, for scripts that check the state without reading the picture.
        std::printf("screenshot: source %s; preview %s; notice %s\n",
                    workspace.document().source ? workspace.document().source->c_str() : "(none)",
                    workspace.playback().previewReady ? "ready" : "not ready",
                    workspace.job().notice ? workspace.job().notice->c_str() : "(none)");
        std::fflush(stdout);
        QCoreApplication::exit(saved ? 0 : 1);
    });
    timer->start(kIdlePollMilliseconds);
}

// How long the hand-over report waits for the window system to activate the window.
constexpr int kActivationWaitMilliseconds = 2000;

void reportHandOvers(QMainWindow& window, Workspace& workspace, InstanceGate& gate) {
    // After the window's own slot: the report describes the window as the hand-over left it.
    QObject::connect(
        &gate, &InstanceGate::handOverRequested, &window,
        [&window] {
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            auto* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, clock] {
                if (!window.isActiveWindow() && clock->elapsed() < kActivationWaitMilliseconds) return;
                poll->deleteLater();
                poll->stop();
                std::printf("handover: window %s, %s\n", window.isActiveWindow() ? "active" : "inactive",
                            window.isMinimized() || !window.isVisible() ? "minimized" : "shown");
                std::fflush(stdout);
            });
            poll->start(kIdlePollMilliseconds / 5);
        },
        Qt::QueuedConnection);
    auto last = std::make_shared<std::string>();
    QObject::connect(&workspace, &Workspace::changed, &window, [&workspace, last] {
        const auto& document = workspace.document();
        std::string line = std::string("state: project ") + (document.project ? "yes" : "no") + "; busy " +
                           (workspace.job().busy ? "yes" : "no") + "; backup " +
                           (document.sessionBackupSaved ? "saved" : "failed");
        if (line == *last) return;
        *last = line;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
}

}  // namespace

void applyTimeLimitSwitch() {
    const char* text = std::getenv("TALVIAN_TIME_LIMIT_SCALE");
    if (!text || !*text) return;
    char* end = nullptr;
    const double factor = std::strtod(text, &end);
    // Text that is not a number leaves the stated limits (and setScale takes anything below 1 as 1).
    if (*end == '\0') TimeLimits::setScale(factor);
}

void installDeveloperHooks(QMainWindow& window, Workspace& workspace, InstanceGate& gate, bool demo) {
    if (qEnvironmentVariableIsSet("TALVIAN_REPORT_FIRST_PAINT"))
        qApp->installEventFilter(new FirstPaintReport(&window));
    if (qEnvironmentVariableIsSet("TALVIAN_REPORT_HANDOVER")) reportHandOvers(window, workspace, gate);
    const QString screenshot = qEnvironmentVariable("TALVIAN_SCREENSHOT");
    if (!screenshot.isEmpty()) takeScreenshotWhenIdle(window, workspace, demo, screenshot);
}

}  // namespace talvian

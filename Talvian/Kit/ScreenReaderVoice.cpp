#include "ScreenReaderVoice.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "AccessibleFactory.h"

namespace talvian {

namespace {

// A notification: read out by its name each time it shows.
class VoiceAccessible : public QAccessibleWidget {
  public:
    explicit VoiceAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
};

}  // namespace

ScreenReaderVoice::ScreenReaderVoice(QWidget* window) : QWidget(window) {
    installAccessibleFactory<VoiceAccessible, ScreenReaderVoice>();
    setObjectName(QStringLiteral("talvianScreenReaderVoice"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing to see: one transparent pixel in the corner, below everything else.
    setGeometry(0, 0, 1, 1);
    hide();
}

ScreenReaderVoice& ScreenReaderVoice::of(QWidget& widget) {
    QWidget* window = widget.window();
    if (auto* voice = window->findChild<ScreenReaderVoice*>(QString(), Qt::FindDirectChildrenOnly))
        return *voice;
    return *new ScreenReaderVoice(window);
}

void ScreenReaderVoice::say(const QString& sentence) {
    if (sentence.isEmpty()) return;
    // Shown again, the notification is read again, the same words too.
    hide();
    setAccessibleName(sentence);
    show();
    lower();
}

}  // namespace talvian

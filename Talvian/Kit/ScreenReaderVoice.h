#pragma once
// A sentence read out by screen readers wherever the keyboard is: the result of something the
// person did that the control they are on does not say (an undo from the header, a batch action
// from a menu, a new folder chosen in a panel). Screen readers read a notification as it
// appears; the window's voice appears again for each sentence, and is never seen or reached.
// Main thread.

#include <QString>
#include <QWidget>

namespace talvian {

class ScreenReaderVoice : public QWidget {
    Q_OBJECT

  public:
    // The voice of the window `widget` is in, made on first use.
    static ScreenReaderVoice& of(QWidget& widget);

    // Reads `sentence` out now, also when it is the one said last; nothing for an empty one.
    void say(const QString& sentence);
    // The last sentence said; empty before the first.
    QString said() const { return accessibleName(); }

  private:
    explicit ScreenReaderVoice(QWidget* window);
};

}  // namespace talvian

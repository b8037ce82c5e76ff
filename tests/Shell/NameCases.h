#pragma once
// The names the window must show as they are, on one line and in their own order, wherever it
// shows a file name or a path: a control character as a space, a character that would reorder
// the line as a visible mark.

#include <QString>
#include <QTextDocument>

#include <string>

namespace talvian::test {

struct Name {
    const char* label;
    std::string file;   // as it is on disk
    std::string shown;  // as the window draws it, between the isolate marks
};

inline const Name kNames[] = {
    {"right-to-left override", "invoice\u202Evaw.exe.wav", "invoice\uFFFDvaw.exe.wav"},
    {"isolates", "a\u2066b\u2067c\u2068d\u2069.wav", "a\uFFFDb\uFFFDc\uFFFDd\uFFFD.wav"},
    // A control character is drawn as the space it stands for.
    {"newline", "第一行\n第二行.wav", "第一行 第二行.wav"},
    {"tab", "口播\t定稿.wav", "口播 定稿.wav"},
    {"carriage return and a C1 control", "录音\r第3段\u0085.wav", "录音 第3段 .wav"},
    {"emoji with a skin-tone modifier", "\U0001F44B\U0001F3FD 讲话.wav", "\U0001F44B\U0001F3FD 讲话.wav"},
    {"markup and ampersands", "<img src=x.png><b>a&b&&c.wav", "<img src=x.png><b>a&b&&c.wav"},
    // Names that are not UTF-8: "录音.wav" written in GBK, and bytes of no encoding. Each
    // ill-formed sequence is shown as U+FFFD.
    {"GBK bytes", "\xc2\xbc\xd2\xf4.wav", "\u00bc\uFFFD\uFFFD.wav"},
    {"bytes of no encoding", "bad\xff\xfe.mp4", "bad\uFFFD\uFFFD.mp4"},
    {"plain", "口播 take1.wav", "口播 take1.wav"},
};

// A name or path as the window shows it: between U+2068 FIRST STRONG ISOLATE and U+2069 POP
// DIRECTIONAL ISOLATE.
inline QString isolated(const std::string& shown) {
    return QString::fromStdString("\u2068" + shown + "\u2069");
}

// A tooltip as Qt draws it: rich text when it looks like it, so it is read back through a document.
inline QString shownToolTip(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip)) return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// A menu item's text as drawn: "&&" is one "&", a lone "&" marks the next letter and is not drawn.
inline QString shownMenuText(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && ++i == text.size()) break;
        shown += text[i];
    }
    return shown;
}

}  // namespace talvian::test

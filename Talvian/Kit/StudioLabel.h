#pragma once
// Labels in the Studio look, shared by every view: a text in a Studio font and colour, a Studio
// symbol, and a line that elides in the middle. Main thread.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

namespace talvian {

// A label with the text (verbatim, plain), the font and colour given; dimmed when disabled. It
// keeps its colour also inside a list's viewport, whose text role would take over otherwise.
QLabel* makeLabel(const std::string& text, int pixels, QFont::Weight weight, const QColor& color,
                  QWidget* parent = nullptr);
// A label showing one of the Studio symbols.
QLabel* makeSymbol(std::string_view name, int pixels, const QColor& color, QWidget* parent = nullptr);

// One line of text that elides in the middle when it does not fit. Screen readers meet a static
// text named by the whole text (spokenText), never the elided one.
class ElidedLabel : public QWidget {
    Q_OBJECT

  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The text as drawn in the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

}  // namespace talvian

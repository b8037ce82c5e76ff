#pragma once
// Room for content that fits on most screens but not on a short one (a laptop's, or one scaled
// up): the start screen, the editor on the smallest screens, and the taller panels. Main thread.

#include <QScrollArea>

class QLayout;

namespace talvian {

// A vertical scroll area that asks for its content's whole size and scrolls only when given
// less. It is no Tab stop of its own (nobody would see where the focus went); a control inside
// that gets the focus, however it came, is scrolled into view. Its background is the surface
// behind it.
class FittingScrollArea : public QScrollArea {
    Q_OBJECT

  public:
    explicit FittingScrollArea(QWidget* content, QWidget* parent = nullptr);
    ~FittingScrollArea() override;

    QSize sizeHint() const override;
    // As wide as the content needs beside the scroll bar, and any height.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // Scrolls the area that holds `descendant` so that all of it shows (its top, when it is
    // taller than the area), at once: content that has just appeared is laid out first.
    // Nothing when no FittingScrollArea holds it.
    static void showWhole(QWidget& descendant);
};

// Lays out a panel whose body scrolls in a short window while its button row stays in view
// below it. `body` holds everything above the buttons in its layout, with the panel's `padding`
// at the top and the sides (its bottom margin is set to 0 here); the buttons follow after
// `spacing`, with the padding at the sides and below, as they would in one column.
void layOutScrollingPanel(QWidget& panel, QWidget* body, QLayout* buttons, int padding, int spacing);

}  // namespace talvian

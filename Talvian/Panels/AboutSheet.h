#pragma once
// The sheet of 帮助 → 关于 Talvian: the application's icon, its name, the version the build
// installs and one line of what it does, with 关闭. It reads nothing from the controller and
// changes nothing. Window-modal over the main window, opened with open(); the close button
// holds the focus, Escape and 关闭 close it, and screen readers meet the dialog named by its
// title and described by its texts. Each showing should get a fresh sheet. Main thread.

#include <QDialog>

#include <string>

class QAbstractButton;
class QLabel;

namespace talvian {

class AboutSheet : public QDialog {
    Q_OBJECT

  public:
    explicit AboutSheet(QWidget* parent = nullptr);

    // ---- The texts (pure; `talvian --help` quotes them too)

    // "关于 Talvian": the menu item's and the sheet's title.
    static std::string title();
    // "版本 1.0.0".
    static std::string versionText();
    // One sentence of what the application does.
    static std::string summary();

    // ---- The sheet as shown, for tests
    QLabel& nameLabel() const { return *name_; }
    QLabel& versionLabel() const { return *version_; }
    QLabel& summaryLabel() const { return *summary_; }
    QAbstractButton& closeButton() const { return *close_; }

  protected:
    // The sheet's edge over its background.
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* summary_ = nullptr;
    QAbstractButton* close_ = nullptr;
};

}  // namespace talvian

#pragma once
// The file panels the controller asks for: Qt's own file dialog (not the desktop's, so that it
// carries the application's palette and Chinese texts everywhere) inside a dialog that shows the
// controller's message above it and, where a folder may be chosen instead of a file, a button
// that takes the folder shown. What Qt's dialog leaves unsaid about permissions, the panel says:
// a folder shown that this user may not read, and a file to open that may not be read. What
// Qt's dialog leaves out, the panel lists below it: the files of the folder shown whose names
// are not UTF-8 (Qt's listing skips them), each opened with its own bytes. Main thread.

#include <QDialog>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Kit/AccessibleFactory.h"

class QFileDialog;
class QLabel;
class QListWidget;

namespace talvian {

class FilePanel : public QDialog {
    Q_OBJECT

  public:
    FilePanel(QWidget* parent, const std::string& title, const std::string& message,
              const std::optional<std::filesystem::path>& startFolder);

    // The file dialog inside, for its mode, filters and labels.
    QFileDialog& files() { return *files_; }
    // Adds "选择当前文件夹": the folder being shown becomes the answer.
    void offerFolder();
    // Shows the panel modally; the chosen file or folder, nullopt when cancelled.
    std::optional<std::filesystem::path> run();

    // The sentence about permissions the panel shows, empty when none is shown: "没有权限读取这个
    // 文件夹。…" while such a folder is shown, or the refusal of a file to open that may not be read.
    QString accessProblem() const;
    // The files listed below Qt's dialog, whose names are not UTF-8, in the order shown: those
    // of the folder shown that the name filter takes, while a file is chosen to be opened.
    const std::vector<std::filesystem::path>& unreadableNameFiles() const { return unreadableFiles_; }

  private:
    // Keeps the detail list's size, type and date columns as wide as what they show.
    void fitColumnsToContents();
    // Shows or hides the folder's sentence for the folder shown now.
    void checkFolder(const QString& folder);
    void showAccessProblem(const QString& text);
    // Lists the files of the folder shown whose names are not UTF-8, or hides the list.
    void listUnreadableNames();
    // Opens the listed file at `row`, unless it may not be read (the panel then says why).
    void openUnreadable(int row);

    // From the panel's making to its showing: Qt's dialog sets up its hundred controls, lists
    // and its folder history in as many events.
    QuietUntilShown quiet_;
    QFileDialog* files_;
    QLabel* problem_;
    QWidget* unreadable_;
    QListWidget* unreadableList_;
    std::vector<std::filesystem::path> unreadableFiles_;
    std::optional<std::filesystem::path> folder_;
    // A listed file chosen by its bytes; Qt's dialog cannot hold its name.
    std::optional<std::filesystem::path> unreadableChoice_;
};

}  // namespace talvian

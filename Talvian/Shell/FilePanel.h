#pragma once
// The file panels the controller asks for: Qt's own file dialog (not the desktop's, so that it
// carries the application's palette and Chinese texts everywhere) inside a dialog that shows the
// controller's message above it and, where a folder may be chosen instead of a file, a button
// that takes the folder shown. What Qt's dialog leaves unsaid about permissions, the panel says:
// a folder shown that this user may not read, and a file to open that may not be read. Main
// thread.

#include <QDialog>

#include <filesystem>
#include <optional>
#include <string>

class QFileDialog;
class QLabel;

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

  private:
    // Keeps the detail list's size, type and date columns as wide as what they show.
    void fitColumnsToContents();
    // Shows or hides the folder's sentence for the folder shown now.
    void checkFolder(const QString& folder);
    void showAccessProblem(const QString& text);

    QFileDialog* files_;
    QLabel* problem_;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace talvian

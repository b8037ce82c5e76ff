#include "FilePanel.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

#include "Export/ExportDiskPreflight.h"
#include "Kit/QtText.h"
#include "Kit/Studio.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "Support/UnicodeText.h"
#include "Support/UnreadableNames.h"

namespace talvian {

namespace {

constexpr int kSpacing = 12;
// The panel opens at least this large: Qt's own default leaves the names a third of the list,
// and a recording's name is often a long sentence. Arbitrary, within the smallest screens.
constexpr int kDefaultWidth = 780;
constexpr int kDefaultHeight = 480;
// The list of files whose names are not UTF-8 shows this many rows before it scrolls, so that it
// never takes the room of Qt's own list. Arbitrary.
constexpr int kUnreadableRowsShown = 3;

// The columns of Qt's file model.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

// Qt's file model writes sizes in binary units ("1.59 KiB") and dates in the session's locale;
// the panel writes sizes as the rest of the window does ("762 KB") and dates in the
// application's (Chinese) locale like every other text of the window.
class LocalFileFacts : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || role != Qt::DisplayRole ||
            (index.column() != kSizeColumn && index.column() != kDateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kDateColumn)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        // Folders show no size, as in Qt's own column.
        return files->isDir(source) ? QString() : QString::fromStdString(byteCountText(files->size(source)));
    }
};

std::filesystem::path localPath(const QString& file) {
    return QFile::encodeName(file).toStdString();
}

// Why `file`, chosen to be opened, cannot be read by this user; nothing when it can, and for
// every other failure, which Qt's own dialog already answers ("文件未找到" for a name that is
// not there). Only a regular file is opened: a device is never touched by being chosen.
std::optional<QString> readRefusal(const std::filesystem::path& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) {
        // A folder on the way that may not be entered: the name cannot even be looked at.
        const int code = errno;
        if (deniesPermission(code)) return qt(readError(path, code).message());
        return std::nullopt;
    }
    if (!S_ISREG(facts.st_mode)) return std::nullopt;
    try {
        requireReadable(path);
    } catch (const UserError& refusal) {
        return qt(refusal.message());
    }
    return std::nullopt;
}

// True when this user may neither list `folder` nor look at what is in it: Qt's dialog shows
// such a folder as an empty one.
bool folderDeniesReading(const QString& folder) {
    if (folder.isEmpty()) return false;
    return ::access(localPath(folder).c_str(), R_OK | X_OK) != 0 && deniesPermission(errno);
}

// Qt's dialog with the panel's check of a file to open before it is taken: a refusal keeps the
// dialog open (the panel says why), as Qt keeps it open for a name that is not there.
class CheckedFileDialog : public QFileDialog {
  public:
    CheckedFileDialog(QWidget* parent, std::function<bool(const QStringList&)> refuses)
        : QFileDialog(parent), refuses_(std::move(refuses)) {}

    void accept() override {
        const bool opening =
            acceptMode() == AcceptOpen && (fileMode() == ExistingFile || fileMode() == ExistingFiles);
        if (opening && refuses_(selectedFiles())) return;
        QFileDialog::accept();
    }

  private:
    std::function<bool(const QStringList&)> refuses_;
};

// Whether the dialog's name filter shown now ("音频或视频 (*.mp4 *.wav …)") takes `name`,
// whatever its case, as the dialog's own list does.
bool filterTakes(const QFileDialog& files, const QString& name) {
    static const QRegularExpression kPatterns(QStringLiteral("\\(([^)]*)\\)"));
    const auto match = kPatterns.match(files.selectedNameFilter());
    if (!match.hasMatch()) return true;
    for (const QString& pattern : match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive).match(name).hasMatch())
            return true;
    return false;
}

// The dialog's detail list: Qt names its views in the dialog's form.
QTreeView* detailList(QFileDialog& files) {
    if (auto* named = files.findChild<QTreeView*>(QStringLiteral("treeView"))) return named;
    return files.findChild<QTreeView*>();
}

}  // namespace

FilePanel::FilePanel(QWidget* parent, const std::string& title, const std::string& message,
                     const std::optional<std::filesystem::path>& startFolder)
    : QDialog(parent) {
    files_ = new CheckedFileDialog(this, [this](const QStringList& chosen) {
        for (const QString& file : chosen) {
            if (const auto refusal = readRefusal(localPath(file))) {
                showAccessProblem(*refusal);
                return true;
            }
        }
        return false;
    });
    setWindowTitle(QString::fromStdString(title));
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(kSpacing);
    if (!message.empty()) {
        auto* note = new QLabel(QString::fromStdString(message), this);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, Studio::secondary);
        note->setPalette(palette);
        stack->addWidget(note);
    }
    problem_ = new QLabel(this);
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    QPalette warning = problem_->palette();
    warning.setColor(QPalette::WindowText, Studio::coral);
    problem_->setPalette(warning);
    problem_->hide();
    stack->addWidget(problem_);
    files_->setOption(QFileDialog::DontUseNativeDialog);
    files_->setProxyModel(new LocalFileFacts(files_));
    // Embedded: the file dialog's own Open and Cancel end this panel.
    files_->setWindowFlags(Qt::Widget);
    if (startFolder) files_->setDirectory(QFile::decodeName(startFolder->c_str()));
    stack->addWidget(files_);
    unreadable_ = new QWidget(this);
    auto* unreadableStack = new QVBoxLayout(unreadable_);
    unreadableStack->setContentsMargins(0, 0, 0, 0);
    auto* unreadableNote = new QLabel(
        qt(L("以下文件的名称中有无法识别的字符，上面的列表不显示它们。选中后可在这里打开：")), unreadable_);
    unreadableNote->setTextFormat(Qt::PlainText);
    unreadableNote->setWordWrap(true);
    unreadableStack->addWidget(unreadableNote);
    unreadableList_ = new QListWidget(unreadable_);
    unreadableList_->setObjectName(QStringLiteral("unreadableNames"));
    unreadableList_->setAccessibleName(qt(L("名称无法识别的文件")));
    unreadableNote->setBuddy(unreadableList_);
    unreadableList_->setMaximumHeight(unreadableList_->fontMetrics().lineSpacing() *
                                          (kUnreadableRowsShown + 1) +
                                      2 * unreadableList_->frameWidth());
    unreadableStack->addWidget(unreadableList_);
    auto* openUnreadable = new QPushButton(qt(L("打开所选文件")), unreadable_);
    openUnreadable->setAutoDefault(false);
    openUnreadable->setEnabled(false);
    unreadableStack->addWidget(openUnreadable, 0, Qt::AlignRight);
    stack->addWidget(unreadable_);
    unreadable_->hide();
    connect(unreadableList_, &QListWidget::activated, this,
            [this](const QModelIndex& index) { this->openUnreadable(index.row()); });
    connect(unreadableList_, &QListWidget::currentRowChanged, openUnreadable,
            [openUnreadable](int row) { openUnreadable->setEnabled(row >= 0); });
    connect(openUnreadable, &QPushButton::clicked, this,
            [this] { this->openUnreadable(unreadableList_->currentRow()); });
    connect(files_, &QFileDialog::filterSelected, this, &FilePanel::listUnreadableNames);
    connect(files_, &QDialog::finished, this, &QDialog::done);
    // Every way the folder shown changes (a double click, the path typed, back and up) moves the
    // file model's root.
    if (auto* model = files_->findChild<QFileSystemModel*>())
        connect(model, &QFileSystemModel::rootPathChanged, this, &FilePanel::checkFolder);
    connect(files_, &QFileDialog::directoryEntered, this, &FilePanel::checkFolder);
    checkFolder(files_->directory().absolutePath());
    fitColumnsToContents();
    const QSize natural = sizeHint();
    resize(std::max(natural.width(), kDefaultWidth), std::max(natural.height(), kDefaultHeight));
}

void FilePanel::fitColumnsToContents() {
    QTreeView* list = detailList(*files_);
    if (!list) return;
    // Qt gives the size, type and date columns fixed widths measured on short Latin samples
    // ("10/29/81 02:02PM"), which cut Chinese types and dates in the middle; they follow what
    // the list holds instead. The folder is read on a thread of Qt's own and the details arrive
    // row by row, so every change of the list refits once, on the next turn of the event loop.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    auto* refit = new QTimer(this);
    refit->setSingleShot(true);
    refit->setInterval(0);
    connect(refit, &QTimer::timeout, list, [list] {
        for (int column : {kSizeColumn, kTypeColumn, kDateColumn}) list->resizeColumnToContents(column);
    });
    QAbstractItemModel* shown = list->model();
    const auto schedule = [refit] { refit->start(); };
    connect(shown, &QAbstractItemModel::rowsInserted, refit, schedule);
    connect(shown, &QAbstractItemModel::dataChanged, refit, schedule);
    connect(shown, &QAbstractItemModel::layoutChanged, refit, schedule);
    connect(shown, &QAbstractItemModel::modelReset, refit, schedule);
    connect(files_, &QFileDialog::directoryEntered, refit, schedule);
    refit->start();
}

void FilePanel::checkFolder(const QString& folder) {
    if (folderDeniesReading(folder))
        showAccessProblem(qt(L("没有权限读取这个文件夹。请检查文件夹的读取权限，或换一个文件夹。")));
    else
        showAccessProblem({});
    listUnreadableNames();
}

void FilePanel::listUnreadableNames() {
    unreadableFiles_.clear();
    unreadableList_->clear();
    const bool opening =
        files_->acceptMode() == QFileDialog::AcceptOpen &&
        (files_->fileMode() == QFileDialog::ExistingFile || files_->fileMode() == QFileDialog::ExistingFiles);
    if (opening) {
        for (auto& file : filesWithUnreadableNames(localPath(files_->directory().absolutePath()))) {
            // Shown as read, each unreadable byte as U+FFFD; the row stands for the file's bytes.
            const QString shown = qt(decodeLossy(file.filename().string()));
            if (!filterTakes(*files_, shown)) continue;
            unreadableList_->addItem(qt(displayedName(file.filename().string())));
            unreadableFiles_.push_back(std::move(file));
        }
    }
    unreadable_->setVisible(!unreadableFiles_.empty());
}

void FilePanel::openUnreadable(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= unreadableFiles_.size()) return;
    const std::filesystem::path& file = unreadableFiles_[static_cast<std::size_t>(row)];
    if (const auto refusal = readRefusal(file)) {
        showAccessProblem(*refusal);
        return;
    }
    unreadableChoice_ = file;
    accept();
}

void FilePanel::showAccessProblem(const QString& text) {
    problem_->setText(text);
    problem_->setVisible(!text.isEmpty());
}

QString FilePanel::accessProblem() const {
    return problem_->isHidden() ? QString() : problem_->text();
}

void FilePanel::offerFolder() {
    auto* choose = new QPushButton(QString::fromStdString(L("选择当前文件夹")), this);
    choose->setAutoDefault(false);
    layout()->addWidget(choose);
    connect(choose, &QPushButton::clicked, this, [this] {
        folder_ = QFile::encodeName(files_->directory().absolutePath()).toStdString();
        accept();
    });
}

std::optional<std::filesystem::path> FilePanel::run() {
    folder_.reset();
    unreadableChoice_.reset();
    // The mode and the filters are set after the panel is made.
    listUnreadableNames();
    quiet_.end();
    if (exec() != QDialog::Accepted) return std::nullopt;
    if (folder_) return folder_;
    if (unreadableChoice_) return unreadableChoice_;
    const QStringList chosen = files_->selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return QFile::encodeName(chosen.front()).toStdString();
}

}  // namespace talvian

#include "FilePanel.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "Export/ExportDiskPreflight.h"
#include "Kit/Studio.h"
#include "Support/Localization.h"

namespace talvian {

namespace {

constexpr int kSpacing = 12;
// The panel opens at least this large: Qt's own default leaves the names a third of the list,
// and a recording's name is often a long sentence. Arbitrary, within the smallest screens.
constexpr int kDefaultWidth = 780;
constexpr int kDefaultHeight = 480;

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

// The dialog's detail list: Qt names its views in the dialog's form.
QTreeView* detailList(QFileDialog& files) {
    if (auto* named = files.findChild<QTreeView*>(QStringLiteral("treeView"))) return named;
    return files.findChild<QTreeView*>();
}

}  // namespace

FilePanel::FilePanel(QWidget* parent, const std::string& title, const std::string& message,
                     const std::optional<std::filesystem::path>& startFolder)
    : QDialog(parent), files_(new QFileDialog(this)) {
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
    files_->setOption(QFileDialog::DontUseNativeDialog);
    files_->setProxyModel(new LocalFileFacts(files_));
    // Embedded: the file dialog's own Open and Cancel end this panel.
    files_->setWindowFlags(Qt::Widget);
    if (startFolder) files_->setDirectory(QFile::decodeName(startFolder->c_str()));
    stack->addWidget(files_);
    connect(files_, &QDialog::finished, this, &QDialog::done);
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
    if (exec() != QDialog::Accepted) return std::nullopt;
    if (folder_) return folder_;
    const QStringList chosen = files_->selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return QFile::encodeName(chosen.front()).toStdString();
}

}  // namespace talvian

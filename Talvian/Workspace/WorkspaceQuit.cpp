// Quitting never drops an edit that exists only on screen: the window asks first, and an ending
// nobody can answer writes the edit as a review project the next start names.

#include <QSettings>
#include <QStandardPaths>

#include <cstdio>

#include "Model/FileNaming.h"
#include "Model/ProjectFiles.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "WorkspaceInternals.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// Where the file kept at the last termination is remembered until the next start names it.
constexpr const char* kKeptEditKey = "talvian.keptEditProject";
// Names tried when another process takes the free name between the look-up and the move.
constexpr int kNameAttempts = 8;

// Writes `project` into `folder` under the first free "口播剪辑….quenlo.json" name, never
// replacing an entry. Throws MediaError.
fs::path writeUnderFreeName(const CutProject& project, const fs::path& folder) {
    fs::create_directories(folder);
    const Cancellation never;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path target = uniqueOutput(folder, L("口播剪辑"), "quenlo.json", never);
        // The save replaces its target atomically: it goes to a fresh hidden name first, which
        // then moves only onto a name that is still free.
        const fs::path staged = atomicTemporaryPath(target);
        VevazAvezud::save(project, staged);
        if (moveIfFree(staged, target)) return target;
        std::error_code ignored;
        fs::remove(staged, ignored);
    }
    throw MediaError(L("输出文件夹里同名的导出文件太多，请换一个输出文件夹。"));
}

}  // namespace

bool Workspace::editIsSafeToClose() {
    const Operation operation(*this);
    if (!document().project || !d_->sessionBackupURL_) return true;
    if (d_->editIsSafeToReplace()) return true;
    d_->backupCurrentProject();
    return document().sessionBackupSaved;
}

std::optional<fs::path> Workspace::keepEditBeforeTermination() {
    if (editIsSafeToClose()) return std::nullopt;
    const CutProject project = *document().project;
    std::vector<fs::path> folders{exports().outputFolder};
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    if (!home.isEmpty()) folders.emplace_back(home.toStdString());
    for (const fs::path& folder : folders) {
        try {
            const fs::path written = writeUnderFreeName(project, folder);
            QSettings settings("Talvian", "Talvian");
            settings.setValue(kKeptEditKey, QString::fromStdString(written.string()));
            settings.sync();
            return written;
        } catch (...) {
            // The next folder; the process is ending, so only its standard error can tell.
            std::fprintf(stderr, "talvian: could not keep the edit in %s\n", folder.c_str());
        }
    }
    return std::nullopt;
}

void Workspace::announceKeptEdit() {
    const Operation operation(*this);
    QSettings settings("Talvian", "Talvian");
    const QString kept = settings.value(kKeptEditKey).toString();
    if (kept.isEmpty()) return;
    settings.remove(kKeptEditKey);
    settings.sync();
    std::error_code error;
    if (!fs::exists(fs::path(kept.toStdString()), error)) return;
    setNotice(
        L("上次退出时剪辑未能备份，已保存为项目文件：\n%@\n可用“打开剪辑项目…”继续。", kept.toStdString()));
}

}  // namespace talvian

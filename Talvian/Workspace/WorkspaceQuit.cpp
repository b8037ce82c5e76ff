// Quitting never drops an edit that exists only on screen: the window asks first, and an ending
// nobody can answer writes the edit as a review project the next start names.

#include <QDir>
#include <QStandardPaths>

#include <cstdio>

#include "Model/FileNaming.h"
#include "Model/ProjectFiles.h"
#include "SessionBackupKeeper.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "UserSettings.h"
#include "WorkspaceInternals.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// Where the file kept at the last termination is remembered until the next start names it.
constexpr const char* kKeptEditKey = "talvian.keptEditProject";
// Names tried when another process takes the free name between the look-up and the move.
constexpr int kNameAttempts = 8;
// The kept edit is the user's own work, and the last folders tried may be shared (the temporary
// folder): nobody else may read it.
constexpr unsigned kKeptEditMode = 0600;

// Writes `project` into `folder` under the first free "口播剪辑….quenlo.json" name, never
// replacing an entry. Throws MediaError.
fs::path writeUnderFreeName(const CutProject& project, const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw fileError(L("创建"), folder, error.value());
    const Cancellation never;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path target = uniqueOutput(folder, L("口播剪辑"), "quenlo.json", never);
        // The save replaces its target atomically: it goes to a fresh hidden name first, which
        // then moves only onto a name that is still free.
        const fs::path staged = atomicTemporaryPath(target);
        VevazAvezud::save(project, staged, kKeptEditMode);
        if (moveIfFree(staged, target)) return target;
        std::error_code ignored;
        fs::remove(staged, ignored);
    }
    throw MediaError(L("输出文件夹里同名的导出文件太多，请换一个输出文件夹。"));
}

}  // namespace

bool Workspace::backUpForClosing() {
    const Operation operation(*this);
    return d_->backup_->backUpForClosing();
}

std::optional<fs::path> Workspace::keepEditBeforeTermination() {
    if (backUpForClosing()) return std::nullopt;
    const CutProject project = *document().project;
    // Wherever a file can still be made, the most visible first: the output folder, home, the
    // folder of the settings (which must take the name for the next start anyway), and at last
    // the temporary folder.
    std::vector<fs::path> folders{exports().outputFolder};
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    if (!home.isEmpty()) folders.emplace_back(home.toStdString());
    const auto settings = openUserSettings();
    folders.push_back(fs::path(settings->fileName().toStdString()).parent_path());
    folders.emplace_back(QDir::tempPath().toStdString());
    for (const fs::path& folder : folders) {
        try {
            const fs::path written = writeUnderFreeName(project, folder);
            settings->setValue(kKeptEditKey, QString::fromStdString(written.string()));
            settings->sync();
            // Said on standard error too: a settings file that could not take the name leaves
            // this line as the only way to find the file.
            std::fprintf(stderr, "talvian: kept the edit as %s\n", written.c_str());
            return written;
        } catch (...) {
            // The next folder; the process is ending, so only its standard error and the
            // support report can tell why.
            const std::string text = describeError(std::current_exception());
            const std::string diagnostics = errorDiagnostics(std::current_exception());
            std::fprintf(stderr, "talvian: could not keep the edit in %s: %s%s%s\n", folder.c_str(),
                         text.c_str(), diagnostics.empty() ? "" : " — ", diagnostics.c_str());
            d_->noteFailure(std::current_exception());
        }
    }
    return std::nullopt;
}

void Workspace::announceKeptEdit() {
    const Operation operation(*this);
    const auto settings = openUserSettings();
    const QString kept = settings->value(kKeptEditKey).toString();
    if (kept.isEmpty()) return;
    settings->remove(kKeptEditKey);
    settings->sync();
    std::error_code error;
    if (!fs::exists(fs::path(kept.toStdString()), error)) return;
    setNotice(
        L("上次退出时剪辑未能备份，已保存为剪辑项目：\n%@\n可用“打开剪辑项目…”继续。", kept.toStdString()));
}

}  // namespace talvian

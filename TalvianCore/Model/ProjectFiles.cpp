#include "ProjectFiles.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "ProjectJson.h"
#include "SourceVersion.h"
#include "Support/FileIdentity.h"
#include "Support/FileSystem.h"
#include "Support/FileVersion.h"
#include "Support/Localization.h"
#include "Support/MediaFingerprint.h"

namespace talvian {

namespace {

MediaError packagedCopyDiffers() {
    return MediaError(
        L("交接包内的原片与导出时不一致，不能套用原来的切点。请恢复完整原片，或重新导入并分析。"));
}

// Equal resolved spellings, or one file under two names (a hard link, a bind mount): replacing
// either would replace the source.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (resolvedPath(a) == resolvedPath(b)) return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// How long a temporary file beside a project must have gone unwritten before it counts as
// left by a save that was killed (arbitrary: far longer than any save takes to write and
// rename its file).
constexpr long long kStaleSaveSeconds = 600;

// A save killed between writing its temporary file and the rename leaves ".<name>.<UUID>.tmp"
// beside the project for ever. Only temporaries of this project's own name are removed, and only
// once nothing has written them for kStaleSaveSeconds: a running save, of this instance or of
// another, writes its temporary and renames it within one call, so such a file belongs to none.
// At worst a save stalled that long fails with its own error and the project stays as it was.
void removeKilledSaves(const std::filesystem::path& project) {
    const auto parent = project.parent_path();
    const UniqueFd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) removeStaleTemporaries(folder.get(), project.filename().string(), kStaleSaveSeconds);
}

}  // namespace

CutProject readProjectFile(const std::filesystem::path& file) {
    return ProjectJson::decode(
        readFileLimited(file, kMaximumProjectFileBytes, L("项目文件异常，超过 5 MB。")));
}

std::filesystem::path packagedSourceURL(const PackagedSource& reference,
                                        const std::filesystem::path& projectFile) {
    reference.validate();
    auto parent = projectFile.parent_path();
    auto package = resolvedPath(parent.empty() ? std::filesystem::path(".") : parent);
    auto candidate = resolvedPath(package / reference.relativePath);
    auto prefix = package.string();
    if (!prefix.ends_with('/')) prefix += '/';
    prefix += "media/";
    if (!candidate.string().starts_with(prefix))
        throw MediaError(L("交接包的素材引用超出了包内 media 文件夹。"));
    return candidate;
}

ProvenProject resolvePackagedSource(const CutProject& project, const std::filesystem::path& projectFile,
                                    const Cancellation& cancellation, const FractionCallback& progress) {
    cancellation.check();
    if (!project.packagedSource) throw MediaError(L("交接包的素材引用无效。请保留完整的 media 文件夹。"));
    auto copy = packagedSourceURL(*project.packagedSource, projectFile);
    std::optional<FileVersion> opened;
    try {
        opened.emplace(copy);
    } catch (const std::system_error& error) {
        int code = error.code().value();
        if (code == ENOENT || code == ENOTDIR) throw MissingProjectSource(copy.string(), true, true);
        throw readError(copy, code);
    }
    const SourceMetadata& before = opened->metadata();
    if (!before.isRegularFile || before.bytes != project.sourceBytes) throw packagedCopyDiffers();
    if (verifiedDigest(*opened, cancellation, progress) != project.packagedSource->sha256)
        throw packagedCopyDiffers();
    cancellation.check();
    return ProvenProject{pointedAtVerifiedFile(project, *opened),
                         KnownVersion{before, project.packagedSource->sha256, std::nullopt}};
}

namespace VevazAvezud {

CutProject save(const CutProject& project, const std::filesystem::path& target, unsigned mode) {
    if (isSameFile(target, project.source)) throw MediaError(L("项目文件不能覆盖原始素材，请另选保存位置。"));
    CutProject written = project;
    if (project.packagedSource) {
        // Beside its copy the reference still holds; anywhere else only the digest can
        // recognise the source again.
        bool besideCopy = false;
        try {
            besideCopy = packagedSourceURL(*project.packagedSource, target) == resolvedPath(project.source);
        } catch (const MediaError&) {
        }
        if (!besideCopy) {
            written.sourceSHA256 = project.packagedSource->sha256;
            written.packagedSource.reset();
            written.version = written.versionForBase(CutProject::kBaseDigest);
        }
    }
    removeKilledSaves(target);
    writeFileAtomicallyAt(AT_FDCWD, target.string(), ProjectJson::encode(written), Durability::synced, mode);
    return written;
}

ProvenProject load(const std::filesystem::path& file, const Cancellation& cancellation,
                   const FractionCallback& progress) {
    cancellation.check();
    removeKilledSaves(file);
    auto project = readProjectFile(file);
    project.validateStructure();
    if (project.packagedSource) {
        ProvenProject resolved = resolvePackagedSource(project, file, cancellation, progress);
        resolved.project.validateSource();
        cancellation.check();
        return resolved;
    }
    project.validateSource();
    ProvenProject proven = provenProject(project, cancellation, progress);
    cancellation.check();
    return proven;
}

}  // namespace VevazAvezud
}  // namespace talvian

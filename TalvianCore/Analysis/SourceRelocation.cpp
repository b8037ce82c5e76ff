#include "SourceRelocation.h"

#include <optional>
#include <string>

#include "Model/ProjectFiles.h"
#include "Model/SourceVersion.h"
#include "Support/FileSystem.h"
#include "Support/FileVersion.h"
#include "Support/Localization.h"

namespace talvian::SourceRelocation {

namespace {

// The digest the project was verified with: its own, else the one its package recorded.
std::optional<std::string> recordedDigest(const CutProject& project) {
    if (project.sourceSHA256) return project.sourceSHA256;
    if (project.packagedSource) return project.packagedSource->sha256;
    return std::nullopt;
}

// The project re-pointed at `chosen` once its size, digest and stillness are proven, with the
// version of `chosen` that proved it.
ProvenProject match(const CutProject& project, const std::filesystem::path& chosen,
                    const std::optional<std::string>& expected, const Cancellation& cancellation,
                    const FractionCallback& progress) {
    if (!chosen.is_absolute()) throw MediaError(L("请选择本机的原素材文件。"));
    auto file = resolvedPath(chosen);
    const FileVersion opened = FileVersion::open(file);
    const SourceMetadata& before = opened.metadata();
    // The size alone settles most wrong picks without reading a byte.
    if (!before.isRegularFile || before.bytes != project.sourceBytes)
        throw MediaError(L("所选文件与原片不同，不能沿用这些切点。请选择完整的同一原片。"));
    auto digest = verifiedDigest(opened, cancellation, progress);
    if (expected && *expected != digest)
        throw MediaError(L("所选文件内容与原片不同，不能沿用这些切点。文件同名也不能替代原片。"));
    cancellation.check();

    CutProject result = pointedAtVerifiedFile(project, opened);
    result.packagedSource.reset();
    result.sourceSHA256 = digest;
    result.version = result.versionForBase(CutProject::kBaseDigest);
    result.validateSource();
    return ProvenProject{std::move(result), KnownVersion{before, std::move(digest), std::nullopt}};
}

// The rest of relocate, after the cancellation check and the structure.
ProvenProject relocateValid(const CutProject& project, const std::filesystem::path& chosen,
                            const Cancellation& cancellation, const FractionCallback& progress) {
    auto expected = recordedDigest(project);
    // Without a digest only the name could match, and a name proves nothing.
    if (!expected)
        throw MediaError(
            L("此旧项目没有记录原片身份。请先恢复原路径并保存项目，再重新定位；不会仅凭文件名套用切点。"));
    return match(project, chosen, expected, cancellation, progress);
}

}  // namespace

ProvenProject prepareForSave(const CutProject& project, const std::optional<KnownVersion>& known,
                             const Cancellation& cancellation, const FractionCallback& progress) {
    cancellation.check();
    project.validateStructure();
    if (project.packagedSource) {
        // The check only proves the copy intact; the package's reference stays.
        ProvenProject matched =
            match(project, project.source, project.packagedSource->sha256, cancellation, progress);
        return ProvenProject{project, std::move(matched.source)};
    }
    // The session's own proof decides: the digest of the version it knows, never whatever the
    // file holds now, which after a rewrite in place with its time put back would record another
    // recording's digest beside these cut times.
    VerifiedSource verified = verifiedSource(project, known, cancellation, progress);
    const std::string digest =
        verified.sha256 ? *verified.sha256 : verifiedDigest(verified.file, cancellation, progress);
    if (project.sourceSHA256 && digest != *project.sourceSHA256) project.throwChangedSource();
    cancellation.check();
    CutProject prepared = pointedAtVerifiedFile(verified.project, verified.file);
    prepared.source = resolvedPath(prepared.source).string();
    prepared.sourceSHA256 = digest;
    prepared.version = prepared.versionForBase(CutProject::kBaseDigest);
    return ProvenProject{std::move(prepared), KnownVersion{verified.file.metadata(), digest, std::nullopt}};
}

ProvenProject relocate(const CutProject& project, const std::filesystem::path& chosen,
                       const Cancellation& cancellation, const FractionCallback& progress) {
    cancellation.check();
    project.validateStructure();
    return relocateValid(project, chosen, cancellation, progress);
}

ProvenProject relocateSavedProject(const std::filesystem::path& projectFile,
                                   const std::filesystem::path& chosen, const Cancellation& cancellation,
                                   const FractionCallback& progress) {
    cancellation.check();
    auto project = readProjectFile(projectFile);
    cancellation.check();
    project.validateStructure();
    return relocateValid(project, chosen, cancellation, progress);
}

ProvenProject acceptTouchedSource(const CutProject& project, const Cancellation& cancellation,
                                  const FractionCallback& progress) {
    try {
        project.validateSource();
        return provenProject(project, cancellation, progress);
    } catch (const ChangedProjectSource&) {
        if (project.packagedSource) throw;
    }
    // Only the recorded digest can tell a touched file from a changed one; a size that
    // differs settles it without reading a byte.
    const FileVersion opened = FileVersion::open(project.source);
    const SourceMetadata& before = opened.metadata();
    if (!before.isRegularFile || before.bytes != project.sourceBytes) project.throwChangedSource();
    if (verifiedDigest(opened, cancellation, progress) != *project.sourceSHA256) project.throwChangedSource();
    cancellation.check();
    return ProvenProject{pointedAtVerifiedFile(project, opened),
                         KnownVersion{before, project.sourceSHA256, std::nullopt}};
}

}  // namespace talvian::SourceRelocation

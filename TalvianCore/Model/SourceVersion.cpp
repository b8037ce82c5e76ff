#include "SourceVersion.h"

#include <system_error>

#include "Support/Localization.h"

namespace talvian {

namespace {

FileVersion openSource(const CutProject& project) {
    try {
        return FileVersion(project.source);
    } catch (const std::system_error& error) {
        project.throwSourceError(error.code().value());
    }
}

// The recorded size and time are those of the known version, as validateSource would judge.
bool isAnalysedVersionOf(const KnownVersion& analysed, const CutProject& project) {
    return project.isRecordedVersion(analysed.facts);
}

}  // namespace

CutProject pointedAtVerifiedFile(const CutProject& project, const FileVersion& verified) {
    CutProject pointed = project;
    pointed.source = verified.path().string();
    pointed.sourceBytes = verified.metadata().bytes;
    pointed.modifiedAt = verified.metadata().modifiedAt;
    return pointed;
}

MediaError sourceChangedWhileRead() {
    return MediaError(L("原片在核对期间发生变化，请停止修改后重试。"));
}

std::string verifiedDigest(const FileVersion& source, const Cancellation& cancellation,
                           const FractionCallback& progress) {
    std::string digest = source.sha256(cancellation, progress);
    if (!source.unchanged()) throw sourceChangedWhileRead();
    return digest;
}

VerifiedSource verifiedSource(const CutProject& project, const std::optional<KnownVersion>& analysed,
                              const Cancellation& cancellation, const FractionCallback& progress) {
    project.validateStructure();
    FileVersion opened = openSource(project);
    const SourceMetadata& now = opened.metadata();
    if (!now.isRegularFile) throw project.notAFile();

    const bool usesAnalysed = analysed && isAnalysedVersionOf(*analysed, project);
    const bool same = usesAnalysed ? now == analysed->facts : project.isRecordedVersion(now);
    const std::optional<std::string> expected =
        usesAnalysed && analysed->sha256 ? analysed->sha256 : project.sourceSHA256;
    // Only the known version's own digest is proven by its facts; the project's record, matched
    // by size and time alone, is not.
    if (same && (!expected || opened.timesFollowWrites()))
        return VerifiedSource{std::move(opened), project, usesAnalysed ? analysed->sha256 : std::nullopt};

    if (!expected || now.bytes != project.sourceBytes) project.throwChangedSource();
    std::string digest = verifiedDigest(opened, cancellation, progress);
    if (digest != *expected) project.throwChangedSource();
    cancellation.check();
    CutProject pointed = pointedAtVerifiedFile(project, opened);
    return VerifiedSource{std::move(opened), std::move(pointed), std::move(digest)};
}

ProvenProject provenProject(const CutProject& project, const Cancellation& cancellation,
                            const FractionCallback& progress) {
    const FileVersion opened = openSource(project);
    const SourceMetadata& now = opened.metadata();
    if (!now.isRegularFile) throw project.notAFile();
    if (!project.isRecordedVersion(now)) project.throwChangedSource();
    if (!project.sourceSHA256) return ProvenProject{project, KnownVersion{now, std::nullopt, std::nullopt}};
    // Size and time say nothing of a file rewritten in place and its time put back, perhaps while
    // no session was running to see its change time move: only its content can prove it.
    if (verifiedDigest(opened, cancellation, progress) != *project.sourceSHA256) project.throwChangedSource();
    cancellation.check();
    return ProvenProject{project, KnownVersion{now, project.sourceSHA256, std::nullopt}};
}

}  // namespace talvian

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

bool isAnalysedVersionOf(const KnownVersion& analysed, const CutProject& project) {
    return analysed.facts.bytes == project.sourceBytes && analysed.facts.modifiedAt == project.modifiedAt;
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
                              const Cancellation& cancellation) {
    project.validateStructure();
    FileVersion opened = openSource(project);
    const SourceMetadata& now = opened.metadata();
    if (!now.isRegularFile) throw project.notAFile();

    const bool usesAnalysed = analysed && isAnalysedVersionOf(*analysed, project);
    const bool same = usesAnalysed ? now == analysed->facts : project.isRecordedVersion(now);
    if (same) return VerifiedSource{std::move(opened), project};

    const std::optional<std::string> expected =
        usesAnalysed && analysed->sha256 ? analysed->sha256 : project.sourceSHA256;
    if (!expected || now.bytes != project.sourceBytes) project.throwChangedSource();
    if (verifiedDigest(opened, cancellation) != *expected) project.throwChangedSource();
    cancellation.check();
    CutProject pointed = pointedAtVerifiedFile(project, opened);
    return VerifiedSource{std::move(opened), std::move(pointed)};
}

}  // namespace talvian

#include "AnalysedSource.h"

#include <algorithm>

#include "Model/CutMath.h"
#include "Support/FileVersion.h"

namespace talvian {

std::optional<SourceDigest> AnalysedSource::digestOf(const VevazAvezud::AnalysisResult& result,
                                                     const std::optional<SourceDigest>& known,
                                                     const Cancellation& cancellation,
                                                     const FractionCallback& progress) {
    const CutProject& project = result.project;
    if (project.sourceSHA256 || project.packagedSource) return std::nullopt;
    const SourceMetadata& analysed = result.sourceVersion;
    if (analysed.bytes != project.sourceBytes || analysed.modifiedAt != project.modifiedAt)
        return std::nullopt;
    if (known && known->sha256 && known->source == project.source && known->version == analysed) return known;
    try {
        // The digest must describe exactly the file the analysis saw: the version held open
        // is that one, and it still is once all of it was read.
        const FileVersion opened(project.source);
        if (!opened.metadata().isRegularFile || opened.metadata() != analysed) return std::nullopt;
        return SourceDigest{project.source, analysed, verifiedDigest(opened, cancellation, progress)};
    } catch (...) {
        // Without a digest the backup is what it always was; the analysis itself stands.
        return std::nullopt;
    }
}

void AnalysedSource::noteDigest(std::optional<SourceDigest> digest) {
    if (digest) digest_ = std::move(digest);
}

void AnalysedSource::noteProven(const CutProject& project, const std::optional<KnownVersion>& version) {
    if (!version) return;
    if (!version->sha256 && digest_ && digest_->sha256 && digest_->source == project.source &&
        digest_->version == version->facts)
        return;
    digest_ = SourceDigest{project.source, version->facts, version->sha256};
}

void AnalysedSource::noteSoundEnd(const CutProject& project, std::optional<double> seconds) {
    soundEnd_.reset();
    if (seconds) soundEnd_ = SoundEnd{project.source, project.sourceBytes, project.modifiedAt, *seconds};
}

CutProject AnalysedSource::backupForm(const CutProject& project) const {
    if (project.sourceSHA256 || project.packagedSource || !digest_ || !digest_->sha256) return project;
    const SourceDigest& digest = *digest_;
    // The project records only size and time; the digest was taken of the version the
    // analysis that gave them read.
    if (digest.source != project.source || digest.version.bytes != project.sourceBytes ||
        digest.version.modifiedAt != project.modifiedAt)
        return project;
    // A backup that records the content can be resumed after the file was only touched.
    CutProject stored = project;
    stored.sourceSHA256 = digest.sha256;
    stored.version = stored.versionForBase(CutProject::kBaseDigest);
    return stored;
}

std::optional<KnownVersion> AnalysedSource::version(const CutProject& project) const {
    if (!digest_ || digest_->source != project.source) return std::nullopt;
    return KnownVersion{digest_->version, digest_->sha256};
}

double AnalysedSource::keptDuration(const CutProject& project) const {
    double kept = std::max(0.0, project.info.duration - project.removedDuration());
    const auto& end = soundEnd_;
    if (!end || end->source != project.source || end->bytes != project.sourceBytes ||
        end->modifiedAt != project.modifiedAt)
        return kept;
    for (const CutRegion& range : CutMath::kept(project.cuts, project.info.duration))
        kept -= std::max(0.0, range.end - std::max(range.start, end->seconds));
    return std::max(0.0, kept);
}

}  // namespace talvian

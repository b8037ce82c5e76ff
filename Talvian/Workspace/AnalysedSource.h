#pragma once
// What this session learnt of the recording it analysed last, kept across sources (an
// unchanged file imported again needs no second hash): the content digest of the version the
// analysis read, and where the decoded sound of a sound alone ends before its stated length (told
// by the analysis, or measured when a saved project is opened).
// The backup records the digest, the export proves its source with it, and the export panel
// tells the cut file's length from the sound's end. Main thread, but for digestOf.

#include <cstdint>
#include <optional>
#include <string>

#include "Analysis/PauseAnalysis.h"
#include "Model/CutProject.h"
#include "Model/SourceVersion.h"
#include "Support/MediaFingerprint.h"

namespace talvian {

// A version of a source the session proved: hashed after its analysis, or when a project was
// opened, saved or found again. The whole facts of the version read (device, inode, change time)
// and the SHA-256 of its bytes; a project that records no digest is known by its facts alone.
struct SourceDigest {
    std::string source;
    SourceMetadata version;
    std::optional<std::string> sha256;
};

class AnalysedSource {
  public:
    // The digest of the analysed source: `known` when it describes the very version analysed,
    // else a fresh hash of that version (progress on `progress`); none for a project that
    // records its own, a file that is no longer the analysed version (rewritten, or another
    // file under its name even with the same size and time), or a failed or cancelled read.
    // Background thread.
    static std::optional<SourceDigest> digestOf(const VevazAvezud::AnalysisResult& result,
                                                const std::optional<SourceDigest>& known,
                                                const Cancellation& cancellation,
                                                const FractionCallback& progress = {});

    // The digest known so far, for the next analysis to reuse (digestOf's `known`).
    const std::optional<SourceDigest>& digest() const { return digest_; }
    // Keeps a digest an analysis gave; none keeps the one known.
    void noteDigest(std::optional<SourceDigest> digest);
    // Keeps the version of `project`'s source that opening, saving or finding it again proved:
    // later exports, hand-offs and saves are checked against it as against the analysed one, so
    // a rewrite after a restart is caught as within the analysing session. None keeps the one
    // known; facts alone never replace a digest of those very facts.
    void noteProven(const CutProject& project, const std::optional<KnownVersion>& version);
    // Keeps where the sound of `project` ends (`seconds`, AnalysisResult::soundEnd or
    // VevazAvezud::soundEnd), or that it lasts (none): for the project an analysis made, or one
    // opened from a file, so that both tell the same length.
    void noteSoundEnd(const CutProject& project, std::optional<double> seconds);

    // The project as the backup stores it: with the digest of its unchanged source when known.
    CutProject backupForm(const CutProject& project) const;
    // The known version of `project`'s source as the outputs and the save check it
    // (verifiedSource): its facts, and its digest when this session hashed that very file; none
    // otherwise, and the project's own record decides.
    std::optional<KnownVersion> version(const CutProject& project) const;
    // How long the cut file of `project` will last: its kept time, less what lies past the end of
    // its decoded sound when the analysis that made it found that it ends before the project does.
    double keptDuration(const CutProject& project) const;

  private:
    // Where the decoded sound ends, for the project the analysis made (its source, size and time).
    struct SoundEnd {
        std::string source;
        std::int64_t bytes = 0;
        double modifiedAt = 0;
        double seconds = 0;
    };

    std::optional<SourceDigest> digest_;
    std::optional<SoundEnd> soundEnd_;
};

}  // namespace talvian

#pragma once
// Whether the file under a project's source name is still the recording its cut times were
// measured on: its identity when that is unchanged, its content when only the identity moved.

#include <optional>
#include <string>

#include "CutProject.h"
#include "Support/Cancellation.h"
#include "Support/FileVersion.h"

namespace talvian {

// A version of a file read earlier (the analysed source of a project, the file an export
// delivered): the facts seen then, when it was read whole the digest of its content, and when
// ffprobe described it the whole answer (every stream and the format) about it.
struct KnownVersion {
    SourceMetadata facts;
    std::optional<std::string> sha256;
    std::optional<std::string> probeAnswer;
};

// The project's source held open once it is proven to be the recording the project's cut times
// belong to, and the project pointed at exactly that version (pointedAtVerifiedFile).
struct VerifiedSource {
    FileVersion file;
    CutProject project;
    // The digest that proved it: the known one when the facts showed that very version, else the
    // one just read; none when no digest was known and the facts alone decided.
    std::optional<std::string> sha256;
};

// A project whose source was proven as it was opened, saved or found again, and the version of
// that source the proof read: its facts as held open, and its digest when one was read or known.
// The session checks every later read against that version (verifiedSource's `analysed`).
struct ProvenProject {
    CutProject project;
    std::optional<KnownVersion> source;
};

// Opens the project's source and proves it. With `analysed` facts that are the project's
// recorded size and time (the version the session analysed, opened, saved or found again), the
// file is that version when its identity is (device, inode, size, exact modification and change
// times: nothing is read); without them, when it has the project's recorded size and time, as
// CutProject::validateSource judges (a project records no change time). Otherwise only the
// content can tell: with a digest (`analysed`'s, else the project's own) a file of the same size
// whose digest, read through the version held open, matches it and which stayed unchanged
// meanwhile is the same recording only touched (or rewritten in place with its own bytes), and
// the project is pointed at its new time. Anything else is another recording, also one written
// in place with its time put back. On a file system whose times do not follow writes
// (FileVersion::timesFollowWrites) equal facts prove nothing: a known digest decides every time.
// Throws validateSource's errors (missing, unreadable, CutProject::notAFile), the changed-source
// refusal (throwChangedSource), sourceChangedWhileRead() and the cancellation sentence. Blocking;
// a read reports to `progress`.
VerifiedSource verifiedSource(const CutProject& project, const std::optional<KnownVersion>& analysed,
                              const Cancellation& cancellation, const FractionCallback& progress = {});

// The project as read from a file (not packaged), with the version of its source that its record
// proves now: with a recorded digest, the file's facts once its content, read whole through the
// version held open, has that digest (a file rewritten with its size and time put back, even
// while no session ran, is refused with throwChangedSource); without one, its facts alone, which
// only its size and time vouch for. The source must be the recorded size and time
// (validateSource has passed). Throws as verifiedSource. Blocking; the read reports to `progress`.
ProvenProject provenProject(const CutProject& project, const Cancellation& cancellation,
                            const FractionCallback& progress = {});

// The project pointed at the file `verified` holds open, once the caller has proven it is the
// project's source (size, digest, unchanged while read): `source` is its path, `sourceBytes` and
// `modifiedAt` are the facts its descriptor showed; everything else stays. Any thread.
CutProject pointedAtVerifiedFile(const CutProject& project, const FileVersion& verified);

// The digest of a source held open, read whole through its descriptor, once it proved to be
// still the version that was opened: throws sourceChangedWhileRead() when it is not, and the
// digest's own errors. Blocking.
std::string verifiedDigest(const FileVersion& source, const Cancellation& cancellation,
                           const FractionCallback& progress = {});
// "原片在核对期间发生变化，请停止修改后重试。": the source moved while it was read.
MediaError sourceChangedWhileRead();

}  // namespace talvian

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
};

// Opens the project's source and proves it. With `analysed` facts that are the project's
// recorded size and time, the file is the analysed one when its identity is (device, inode,
// size, exact modification and change times: nothing is read); without them, when it has the
// project's recorded size and time, as CutProject::validateSource judges (a project records no
// change time). Otherwise only the content can tell: with a digest (`analysed`'s, else the
// project's own) a file of the same size whose digest, read through the version held open,
// matches it and which stayed unchanged meanwhile is the same recording only touched (or
// rewritten in place with its own bytes), and the project is pointed at its new time. Anything
// else is another recording, also one written in place with its time put back.
// Throws validateSource's errors (missing, unreadable, CutProject::notAFile), the changed-source
// refusal (throwChangedSource), sourceChangedWhileRead() and the cancellation sentence. Blocking.
VerifiedSource verifiedSource(const CutProject& project, const std::optional<KnownVersion>& analysed,
                              const Cancellation& cancellation);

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

#pragma once
// Recognising a project's source by content: re-verifying it before a save, and re-pointing a
// project at a file the user picked after the source was moved or renamed. A file is accepted
// only when its size and SHA-256 equal the recorded ones; its name never counts.

#include <filesystem>

#include <optional>

#include "Model/CutProject.h"
#include "Model/SourceVersion.h"
#include "Support/MediaFingerprint.h"

namespace talvian::SourceRelocation {

// The project to save, with the version of its source it was proven with: its source (or
// packaged copy) checked against the digest the session knows. `known` is the version the
// session analysed, opened, saved or found again (AnalysedSource::version): when the file still
// shows its facts its digest is taken without a read; when they moved (a touch, a copy back) the
// file is hashed and must equal it; without it, the project's own digest decides, and a project
// that records none has its size and time checked and its content hashed as it is now. A
// project without a packaged source comes back as a digest project (version 4 or 8,
// `sourceSHA256`, `source` resolved, pointed at the file's time); a packaged one comes back
// unchanged. Throws MediaError, MissingProjectSource, ChangedProjectSource (the changed-source
// refusal: nothing records the digest of other content). Background thread; progress on it.
ProvenProject prepareForSave(const CutProject& project, const std::optional<KnownVersion>& known,
                             const Cancellation& cancellation, const FractionCallback& progress = {});

// The open project re-pointed at `chosen`, a digest project afterwards, with the version of
// `chosen` that proved it. A project that records no digest is refused before any file is read.
// Throws MediaError. Background thread.
ProvenProject relocate(const CutProject& project, const std::filesystem::path& chosen,
                       const Cancellation& cancellation, const FractionCallback& progress = {});

// As relocate, for the project in `projectFile` (which failed to open because its source is
// missing or changed); neither its old source nor a packaged copy is looked at. The file is
// read with the project-file size limit. Throws MediaError. Background thread.
ProvenProject relocateSavedProject(const std::filesystem::path& projectFile,
                                   const std::filesystem::path& chosen, const Cancellation& cancellation,
                                   const FractionCallback& progress = {});

// The project, checked as validateSource() and provenProject do; a source that differs only in
// its modification time (copied back, synced, retagged) is hashed, and when its content is the
// recorded sourceSHA256 the project comes back with the file's new time. With it, the version
// so proven. Throws what validateSource() throws, that changed-source error for other content,
// and MediaError "原片在核对期间发生变化，请停止修改后重试。" when the file changes while it is
// hashed. Background thread; progress on it.
ProvenProject acceptTouchedSource(const CutProject& project, const Cancellation& cancellation,
                                  const FractionCallback& progress = {});

}  // namespace talvian::SourceRelocation

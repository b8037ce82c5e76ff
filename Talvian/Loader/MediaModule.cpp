/*
 * Loads the media shared module at most once per process and hands out its entry table. load()
 * tries each candidate path in order and keeps the first whose entry symbol returns a table of
 * this build's version; otherwise it collects the loader's messages. loaded() runs load() under
 * std::call_once, so any thread may ask, and entry() turns a failed load into a MediaError. The
 * export and audition entry points and ModuleMediaBackend's players all go through entry(), so
 * whichever of them comes first, or preload(), starts the load.
 */
#include "Loader/MediaModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <string>

#include "Player/EmptyPlayer.h"
#include "Support/Localization.h"
#include "Support/UserError.h"

namespace talvian::MediaModule {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntrySymbol = "talvian_media_module_entry";

struct Loaded {
    const Entry* entry = nullptr;
    std::string failure;  // the loader's words, for the diagnostics
};

// A candidate that does not exist is skipped silently. One that exists but fails dlopen, lacks the
// symbol or reports another version adds a line to failure, and the next candidate is tried.
// failure is empty only when no candidate exists, and then it gets the not-found text.
Loaded load() {
    Loaded result;
    for (const fs::path& candidate : candidates(executableFolder())) {
        std::error_code error;
        if (!fs::exists(candidate, error)) continue;
        // Never unloaded: players and renders hold its code for the life of the process.
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            result.failure += std::string(dlerror()) + "\n";
            continue;
        }
        using EntryFunction = const Entry* (*)();
        auto function = reinterpret_cast<EntryFunction>(dlsym(handle, kEntrySymbol));
        const Entry* entry = function ? function() : nullptr;
        if (entry && entry->version == Entry::kVersion) {
            result.entry = entry;
            return result;
        }
        result.failure += candidate.string() + ": not a media module of this build\n";
    }
    if (result.failure.empty()) result.failure = std::string(kFileName) + " not found";
    return result;
}

const Loaded& loaded() {
    static std::once_flag once;
    // A function-local static, so the result and the reference entry() returns live for the whole
    // process.
    static Loaded result;
    std::call_once(once, [] { result = load(); });
    return result;
}

}  // namespace

std::vector<fs::path> candidates(const fs::path& executableFolder) {
    return {executableFolder / kFileName, executableFolder.parent_path() / "lib" / "talvian" / kFileName};
}

const Entry& entry() {
    const Loaded& module = loaded();
    // The user-facing message is localised; the loader's collected lines go along for diagnostics.
    if (!module.entry) throw MediaError(L("缺少媒体组件，请重新安装 Talvian。"), module.failure);
    return *module.entry;
}

void preload() {
    // Started once; a load still running at exit is waited for by the future's destruction.
    static const std::shared_future<void> pending = std::async(std::launch::async, [] { loaded(); }).share();
    (void)pending;
}

// ---- The media entry points, through the module

namespace {

std::string renderVideo(const fs::path& source, const MediaInfo& info, const RenderStreamFormat& sound,
                        const std::vector<CutRegion>& kept, const fs::path& workFile,
                        const CancellationToken& cancellation, const ProgressCallback& progress) {
    return entry().media.renderVideo(source, info, sound, kept, workFile, cancellation, progress);
}

AuditionTimeline auditionTimeline(const fs::path& source, const AuditionPlan& plan,
                                  const CancellationToken& cancellation) {
    return entry().media.auditionTimeline(source, plan, cancellation);
}

}  // namespace

MediaEntries mediaEntries() {
    return {&renderVideo, &auditionTimeline};
}

// ---- Players

ModuleMediaBackend::~ModuleMediaBackend() = default;

// Makes the module's backend on first call. A failed load sets failed_, so later calls return null
// at once without trying again, and makePlayer and makeAuditionPlayer then hand out failed empty
// players.
MediaBackend* ModuleMediaBackend::loaded() {
    if (!backend_ && !failed_) {
        try {
            backend_.reset(entry().makeMediaBackend(settings_));
        } catch (const MediaError&) {
            failed_ = true;
        }
    }
    return backend_.get();
}

std::unique_ptr<Player> ModuleMediaBackend::makeEmptyPlayer() {
    return std::make_unique<EmptyPlayer>();
}

std::unique_ptr<Player> ModuleMediaBackend::makePlayer(const fs::path& file) {
    MediaBackend* backend = loaded();
    return backend ? backend->makePlayer(file) : std::make_unique<EmptyPlayer>(true);
}

std::unique_ptr<Player> ModuleMediaBackend::makeAuditionPlayer(const AuditionTimeline& timeline) {
    MediaBackend* backend = loaded();
    return backend ? backend->makeAuditionPlayer(timeline) : std::make_unique<EmptyPlayer>(true);
}

}  // namespace talvian::MediaModule

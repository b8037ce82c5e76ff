// Auditions: one pause (or a typed range, or a region being adjusted) as recorded or as
// edited, or the whole edited result, played through a second player whose clock is mapped
// back to source time for the cursor.

#include <algorithm>
#include <cmath>

#include "AuditionSession.h"
#include "Model/FileNaming.h"
#include "Player/MediaBackend.h"
#include "PreviewSession.h"
#include "Support/Localization.h"
#include "Support/TimeLimits.h"
#include "WorkspaceInternals.h"

namespace talvian {

namespace {

// Sound kept on each side of the auditioned region, seconds.
constexpr double kAuditionContext = 1.2;
// The audition's position is published 20 times a second.
constexpr double kAuditionTickSeconds = 0.05;
// A time this close to the end counts as the end (the player stops a little short).
constexpr double kAuditionEndTolerance = 0.05;
// One tick of the 1/60000 s seek grid.
constexpr double kOneTick = 1.0 / kAuditionTimescale;
// Shortest region a draft audition of an adjustment accepts, seconds.
constexpr double kAdjustmentMinimumLength = 0.08;

// Picks one of six labels. A manual audition is also started as a draft, so the manual test must
// come first, or a typed range would be labelled as a draft of an existing region.
std::string auditionLabel(AuditionMode mode, bool manual, bool draft) {
    const bool edited = mode == AuditionMode::edited;
    if (manual) return edited ? L("待添加剪后") : L("待添加原音");
    if (draft) return edited ? L("草稿剪后") : L("草稿原音");
    return edited ? L("剪后") : L("原音");
}

// A full audition has no one-region plan, so its line names no source range; the others show the
// label and the plan's source start and end.
std::string auditionDescription(const AuditionState& audition) {
    if (audition.full) return L("完整剪后试听 · 原片位置");
    const AuditionPlan& plan = audition.plan;
    return L("%@试听 · 原素材 %@–%@", auditionLabel(plan.mode, audition.manual, audition.draft),
             timeLabel(plan.sourceStart), timeLabel(plan.sourceEnd));
}

// The suffix follows the current repeat setting, so turning looping on or off changes the playing
// line at the next publish.
std::string auditionPlaybackSuffix(bool repeat) {
    return repeat ? L(" · 循环试听") : L(" · 播完自动停止");
}

}  // namespace

// ---- Texts and published facts

std::optional<std::string> Workspace::auditionStatus() const {
    // No audition means no status line. Only the playing phase reads playback().repeatAudition;
    // the timed-out line names no range because the player is already released by then.
    const auto& audition = playback().audition;
    if (!audition) return std::nullopt;
    switch (audition->phase) {
        case AuditionState::Phase::preparing:
            return L("正在准备%@试听…",
                     audition->full ? L("完整剪后")
                                    : auditionLabel(audition->plan.mode, audition->manual, audition->draft));
        case AuditionState::Phase::playing:
            return auditionDescription(*audition) + auditionPlaybackSuffix(playback().repeatAudition);
        case AuditionState::Phase::paused:
            return auditionDescription(*audition) + L(" · 已暂停");
        case AuditionState::Phase::ended:
            return auditionDescription(*audition) + L(" · 已结束");
        case AuditionState::Phase::timedOut:
            return L("对比试听加载超时，请重新试听或重新选择原素材。");
    }
    // Reached only for a phase value outside the enumerators handled above.
    return std::nullopt;
}

std::optional<Uuid> Workspace::auditionID() const {
    if (!playback().audition) return std::nullopt;
    return playback().audition->id;
}

const Player* Workspace::auditionPlayer() const {
    // The session's current player is passed straight through; views read and draw it.
    return d_->audition_->player();
}

// True only while the plan is being prepared and the player loaded. The timeout callback, the
// ready report and the full-audition guard all depend on this test.
bool Workspace::Internals::auditionLoading() const {
    return playback().audition && playback().audition->phase == AuditionState::Phase::preparing;
}

// ---- Guards and derived state

bool Workspace::Internals::canAuditionFull() const {
    // A full audition also needs a project, an analysed one with no job, no loading audition and
    // no edge drag in progress.
    return playback().previewReady && !job().busy && !needsAnalysis() && !auditionLoading() &&
           !waveform().boundaryDrag && document().project;
}

// A full audition plays the whole edit, so it has no single source range to mark on the waveform.
std::optional<std::pair<double, double>> Workspace::auditionSourceRange() const {
    const auto& audition = playback().audition;
    if (!audition || audition->full) return std::nullopt;
    return std::make_pair(audition->plan.sourceStart, audition->plan.sourceEnd);
}

// Refuses non-finite edges, edges outside [0, duration] and any length not above 0.08 s: start 10,
// end 10.05 gives 0.05 and is refused. It checks no overlap with other regions.
std::optional<CutProject> Workspace::adjustmentProject(const Uuid& id, double start, double end) const {
    if (!document().project || job().busy || d_->needsAnalysis()) return std::nullopt;
    const double duration = document().project->info.duration;
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(duration) || start < 0 ||
        end > duration || !(end - start > kAdjustmentMinimumLength))
        return std::nullopt;
    CutProject moved = *document().project;
    // The whole project is copied and only the first region with this id is moved; an unknown id
    // gives none.
    for (auto& region : moved.cuts) {
        if (region.id == id) {
            region.start = start;
            region.end = end;
            return moved;
        }
    }
    return std::nullopt;
}

// ---- Entry points

void Workspace::audition(const Uuid& id, AuditionMode mode) {
    const Operation operation(*this);
    // Does nothing without a ready preview, during a job, or while the project still needs
    // analysis.
    if (!document().project || !playback().previewReady || job().busy || d_->needsAnalysis()) return;
    const auto& cuts = document().project->cuts;
    const auto region =
        std::find_if(cuts.begin(), cuts.end(), [&id](const CutRegion& r) { return r.id == id; });
    // An id that is no longer in the cut list does nothing.
    if (region == cuts.end()) return;
    // The region and project are copied, so beginAudition works on values that do not depend on
    // the document while it stops and restarts the players.
    const CutRegion cut = *region;
    const CutProject project = *document().project;
    beginAudition(cut, project, mode, false, false);
}

void Workspace::auditionReview(AuditionMode mode) {
    const Operation operation(*this);
    // With no pause under review, the first pause of the review order is used; audition() then
    // makes it the reviewed one through beginAudition.
    if (!d_->canReview()) return;
    auto region = reviewCut();
    if (!region) {
        const auto list = reviewCuts();
        if (list.empty()) return;
        region = list.front();
    }
    audition(region->id, mode);
}

void Workspace::auditionManual(AuditionMode mode) {
    const Operation operation(*this);
    // Both typed texts must parse as times; the guard for adding a manual range must also allow
    // it.
    if (!playback().previewReady || !d_->canAddManualCut() || !document().project) return;
    const auto start = manualSeconds(review().manualStart);
    const auto end = manualSeconds(review().manualEnd);
    if (!start || !end) return;
    const CutRegion region(*start, *end, true);
    CutProject project = *document().project;
    // The typed range joins a copy of the project, sorted by start so the plan sees it among its
    // neighbours. A stable sort keeps regions with equal starts in their existing order.
    project.cuts.push_back(region);
    std::stable_sort(project.cuts.begin(), project.cuts.end(),
                     [](const CutRegion& a, const CutRegion& b) { return a.start < b.start; });
    // Started as a draft and as manual, so the review selection is left alone (the region is in no
    // saved project) and the typed field keeps focus.
    beginAudition(region, project, mode, true, true);
}

void Workspace::beginAudition(const CutRegion& cut, const CutProject& project, AuditionMode mode, bool draft,
                              bool manual) {
    // Order matters: the drag ends, the region becomes the reviewed one, any running audition
    // stops with the preview returned to its cursor, and the preview pauses, all before the new
    // plan is built.
    const Operation operation(*this);
    d_->waveformSession_.endBoundaryDrag();
    if (!manual) d_->setReviewID(cut.id);
    stopAudition(true);
    d_->pausePlayer();
    std::optional<AuditionPlan> plan;
    try {
        // If the plan cannot be built, the failure is recorded for the diagnostics and shown as
        // the notice. The earlier audition is already stopped, so nothing plays afterwards.
        plan = AuditionPlan::forCut(cut, project.cuts, project.info.duration, mode, kAuditionContext);
    } catch (...) {
        d_->noteFailure(std::current_exception());
        setNotice(describeError(std::current_exception()));
        return;
    }
    // A draft is auditioned while its numbers are being typed: the field keeps the keyboard.
    if (!draft && d_->window_) d_->window_->endTextEditing();
    // A one-region audition keeps the region's id and always starts at the plan's beginning.
    d_->startAudition(*plan, project, cut.id, draft, manual, false, 0);
}

void Workspace::auditionFull() {
    const Operation operation(*this);
    if (!d_->canAuditionFull()) return;
    // The position of a running audition is taken over in source time.
    const double shown = d_->shownSourceSeconds();
    const double sourceSeconds = std::isfinite(shown) ? shown : 0;
    const CutProject project = *document().project;
    std::optional<AuditionPlan> plan;
    try {
        plan = AuditionPlan::forFullEdit(project.cuts, project.info.duration);
    } catch (...) {
        d_->noteFailure(std::current_exception());
        setNotice(describeError(std::current_exception()));
        return;
    }
    const double playback = plan->playbackTime(sourceSeconds);
    // A position within one 1/60000 s tick of the edited end would end at once, so it restarts
    // from 0. With a 30 s plan, a mapped 12 s starts at 12, while 29.99999 starts at 0.
    const double offset = playback >= plan->duration() - kOneTick ? 0 : playback;
    d_->waveformSession_.endBoundaryDrag();
    stopAudition(true);
    d_->pausePlayer();
    if (d_->window_) d_->window_->endTextEditing();
    // A full audition gets a fresh id, since it belongs to no region.
    d_->startAudition(*plan, project, Uuid::random(), false, false, true, offset);
}

// ---- Preparation and installation

void Workspace::Internals::startAudition(const AuditionPlan& plan, const CutProject& project, const Uuid& id,
                                         bool draft, bool manual, bool full, double startOffset) {
    // The session hands back the generation and cancellation token of this attempt. The timeout
    // only acts if the audition is still preparing when it fires.
    const AuditionSession::Preparation preparation =
        audition_->start(AuditionState{id, plan, draft, manual, full, AuditionState::Phase::preparing},
                         startOffset, TimeLimits::enforced(preview_->loadTimeout()), [this] {
                             if (auditionLoading()) timeOutAudition();
                         });
    const Uuid generation = preparation.generation;
    const CancellationToken token = preparation.token;

    // The source check and the track list read block: both run on the pool.
    const MediaEntries media = mediaBackend_.media();
    // Validating the source and reading the timeline both block, so they run off the main thread.
    // Any exception is carried back instead of escaping the pool.
    runInBackground([media, project, plan, token, generation](const MainThreadPost& post) {
        std::optional<AuditionTimeline> timeline;
        std::exception_ptr error;
        try {
            project.validateSource();
            timeline = media.auditionTimeline(project.source, plan, token);
        } catch (...) {
            error = std::current_exception();
        }
        post([timeline = std::move(timeline), error, token, generation](Internals& in) {
            // A cancelled task, or one overtaken by a newer audition or a stop, is dropped without
            // touching state.
            if (token->isCancelled() || !in.audition_->isCurrent(generation)) return;
            if (!error) return in.installAudition(*timeline, generation);
            // A failure without a readable description falls back to the track-reading message.
            in.failAudition(L("无法试听：%@", describeError(error, L("无法读取原片的音视频轨道。"))));
        });
    });
}

void Workspace::Internals::failAudition(const std::string& message) {
    // Stopping first returns the preview to its cursor; the reason then stays as the notice.
    owner.stopAudition(true);
    owner.setNotice(message);
}

void Workspace::Internals::timeOutAudition() {
    // Never an alert: on a busy machine a slow load comes in the middle of a review, and an alert
    // would take the keys that go on with it. The next move starts the next audition anyway.
    audition_->releasePlayer();
    audition_->setPhase(AuditionState::Phase::timedOut);
    // The preview shows the picture at the cursor.
    preview_->seek(preview_->position());
}

void Workspace::Internals::replayAudition() {
    // Expects an audition to be published. It replays the same plan and id from the start against
    // the current project.
    const AuditionState audition = *playback().audition;
    if (!document().project) return;
    startAudition(audition.plan, *document().project, audition.id, audition.draft, audition.manual,
                  audition.full, 0);
}

void Workspace::Internals::installAudition(const AuditionTimeline& timeline, const Uuid& generation) {
    // Every report is queued to the main thread and wrapped as one operation, so it publishes
    // once. The QPointer turns into null once the player is destroyed, which makes belongs() fail
    // for late reports.
    const Player& current = audition_->install(timeline);

    // Every report checks that it still belongs to this audition and this player.
    const QPointer<const Player> weak(&current);
    const auto belongs = [weak, generation](const Internals& in) {
        return in.audition_->isCurrent(generation, weak.data());
    };
    const auto rate = asOperation([this, belongs] {
        if (belongs(*this)) auditionRateChanged();
    });
    const auto status = asOperation([this, belongs] {
        if (belongs(*this)) auditionStatusChanged();
    });
    const auto ended = asOperation([this, belongs] {
        if (belongs(*this)) auditionEnded();
    });
    audition_->keep(connect(&current, &Player::rateChanged, &owner, rate, Qt::QueuedConnection));
    audition_->keep(connect(&current, &Player::statusChanged, &owner, status, Qt::QueuedConnection));
    // Ticks may come from the player's side, so each one is posted to the main thread before it
    // checks ownership and touches state.
    audition_->addPeriodicObserver(kAuditionTickSeconds,
                                   [post = MainThreadPost(owner), belongs](double seconds) {
                                       post([belongs, seconds](Internals& in) {
                                           if (belongs(in)) in.auditionTick(seconds);
                                       });
                                   });
    audition_->keep(connect(&current, &Player::reachedEnd, &owner, ended, Qt::QueuedConnection));
}

// ---- Reports of the audition player

void Workspace::Internals::auditionStatusChanged() {
    const Player& reporting = *audition_->player();
    switch (reporting.status()) {
        case PlayerItemStatus::readyToPlay: {
            // Ready reports that arrive after playback has begun are ignored.
            if (!auditionLoading()) return;
            const double offset = audition_->startOffset();
            // A zero (or NaN) offset plays at once; otherwise playback waits for the seek to the
            // offset to finish.
            if (!(offset > 0)) {
                beginAuditionPlayback(0);
                return;
            }
            const Uuid generation = audition_->generation();
            const QPointer<const Player> weak(&reporting);
            audition_->seek(offset, [post = MainThreadPost(owner), weak, generation, offset](bool finished) {
                post([weak, generation, offset, finished](Internals& in) {
                    // The seek result counts only if the same player and audition are still
                    // loading; an unfinished seek fails the audition.
                    if (!in.audition_->isCurrent(generation, weak.data()) || !in.auditionLoading()) return;
                    if (finished)
                        in.beginAuditionPlayback(offset);
                    else
                        in.failAudition(L("无法定位试听位置，请重试。"));
                });
            });
            break;
        }
        case PlayerItemStatus::failed:
            failAudition(L("这份素材暂时无法对比试听，请重新选择原素材。"));
            break;
        // Unknown means still loading, and the timeout covers a load that never finishes.
        case PlayerItemStatus::unknown:
            break;
    }
}

void Workspace::Internals::beginAuditionPlayback(double seconds) {
    audition_->beginPlayback();
    // The cursor is set to the source time of the playback start, so it matches the audition from
    // the first frame.
    preview_->setPosition(playback().audition->plan.sourceTime(seconds));
}

void Workspace::Internals::auditionTick(double seconds) {
    // The cursor moves over the source waveform and jumps over what an edited plan leaves out.
    preview_->setPosition(playback().audition->plan.sourceTime(seconds));
    audition_->followRate();
    if (playback().isPlaying && !auditionLoading()) audition_->setPhase(AuditionState::Phase::playing);
}

void Workspace::Internals::auditionRateChanged() {
    // A loop restart's seek to 0 changes the rate and must not be read as a pause.
    if (audition_->restartPending()) return;
    const Player& reporting = *audition_->player();
    audition_->followRate();
    if (auditionLoading()) return;
    if (playback().isPlaying) return audition_->setPhase(AuditionState::Phase::playing);
    const auto duration = reporting.duration();
    const bool ended = playback().audition->phase == AuditionState::Phase::ended;
    // A stop within 0.05 s of the end, or after the ended phase, is left to auditionEnded instead
    // of being shown as paused.
    if (duration && std::isfinite(*duration) && reporting.currentTime() < *duration - kAuditionEndTolerance &&
        !ended)
        audition_->setPhase(AuditionState::Phase::paused);
}

void Workspace::Internals::auditionEnded() {
    const Player& reporting = *audition_->player();
    const AuditionPlan plan = playback().audition->plan;
    // A report while still playing, or short of the end, is ignored. With a 10 s plan, 9.97 s
    // counts as the end and 9.9 s does not.
    if (reporting.rate() != 0 || reporting.currentTime() < plan.duration() - kAuditionEndTolerance) return;
    // Without looping, or while a job runs, the audition stops at its end.
    if (!playback().repeatAudition || job().busy) {
        const double end = plan.sourceTime(plan.duration());
        preview_->setPosition(end);
        audition_->stopped(AuditionState::Phase::ended);
        // The preview goes where the audition ended, and the audition's player once it is there:
        // its last picture stays on screen until the preview can show the same one.
        const Uuid generation = audition_->generation();
        const QPointer<const Player> weak(&reporting);
        // The audition's player is released only once the preview has reached the same point, and
        // only if that same audition is still in the ended phase.
        preview_->seek(end, [post = MainThreadPost(owner), weak, generation](bool) {
            post([weak, generation](Internals& in) {
                const auto& audition = in.playback().audition;
                if (in.audition_->isCurrent(generation, weak.data()) &&
                    audition->phase == AuditionState::Phase::ended)
                    in.audition_->releasePlayer();
            });
        });
        return;
    }
    // A second end report during a pending restart would start another seek, so it is ignored.
    if (audition_->restartPending()) return;
    const Uuid restart = audition_->beginRestart();
    const Uuid generation = audition_->generation();
    const QPointer<const Player> weak(&reporting);
    audition_->seek(0, [post = MainThreadPost(owner), weak, generation, restart](bool finished) {
        post([weak, generation, restart, finished](Internals& in) {
            // finishRestart clears the pending flag for this restart only; a stale restart token
            // returns early.
            if (!in.audition_->isCurrent(generation, weak.data()) || !in.audition_->finishRestart(restart))
                return;
            // Looping resumes only if it is still on and no job has started during the seek;
            // otherwise the audition stops in the paused phase.
            if (finished && in.playback().repeatAudition && !in.job().busy) {
                in.preview_->setPosition(in.playback().audition->plan.sourceTime(0));
                in.audition_->setPhase(AuditionState::Phase::playing);
                in.audition_->play();
            } else {
                in.audition_->stopped(AuditionState::Phase::paused);
            }
        });
    });
}

// ---- Looping and stopping

void Workspace::setRepeatAudition(bool on) {
    const Operation operation(*this);
    // Ignored when the repeat guard is false.
    if (!d_->canRepeatAudition()) return;
    d_->audition_->setRepeat(on);
}

void Workspace::stopAudition(bool returnToSource) {
    const Operation operation(*this);
    if (!playback().audition) return;
    // The preview shows the audition's mapped cursor, so that position is read before stopping and
    // sought afterwards, keeping the preview where the audition was.
    const double shown = d_->preview_->position();
    d_->audition_->stop();
    if (returnToSource) d_->preview_->seek(shown);
}

void Workspace::stopAdjustmentAudition(const Uuid& id) {
    const Operation operation(*this);
    // Only a draft audition of this region stops; any other audition keeps playing.
    if (auditionIsDraft() && auditionID() == id) stopAudition(true);
}

}  // namespace talvian

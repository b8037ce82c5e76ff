// The preview player: installing it for a source, its loading, position and sound reports,
// play, pause, speed, seeks, typed jumps and skipping removed ranges in skip-cuts mode.

#include <algorithm>
#include <cmath>
#include <limits>

#include "AuditionSession.h"
#include "PreviewSession.h"
#include "Support/Localization.h"
#include "Support/NumberText.h"
#include "WorkspaceInternals.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// How often the preview's position is published while it plays (12.5 times a second).
constexpr double kPreviewTickSeconds = 0.08;
// Play pressed this close to the end starts again from the beginning.
constexpr double kEndTolerance = 0.05;

}  // namespace

// Always the preview's player, even while an audition sounds.
const Player& Workspace::player() const {
    return d_->preview_->player();
}

// The QPointer drops the step when the player is destroyed before the main thread runs it.
void Workspace::Internals::postForPlayer(const Player* player,
                                         std::function<void(Internals&, const Player&)> step) {
    QPointer<const Player> alive(player);
    postToMain([alive, step = std::move(step)](Internals& in) {
        if (alive) step(in, *alive);
    });
}

// An installed audition player takes precedence over the preview.
const Player& Workspace::Internals::activePlayer() const {
    const Player* audition = audition_->player();
    return audition ? *audition : preview_->player();
}

// While an audition is set but has no player (it ended or timed out), the preview's stored
// position is shown. An unreadable or negative time gives NaN, which callers test with
// std::isfinite.
double Workspace::Internals::shownSourceSeconds() const {
    const auto& audition = playback().audition;
    const Player* playing = audition_->player();
    if (audition && !playing) return preview_->position();
    const double seconds = (playing ? *playing : preview_->player()).currentTime();
    if (!std::isfinite(seconds) || seconds < 0) return std::numeric_limits<double>::quiet_NaN();
    // An edited audition's clock skips removed ranges.
    return audition ? audition->plan.sourceTime(seconds) : seconds;
}

// pausePlayer, by contrast, pauses only the preview.
void Workspace::Internals::pauseActive() {
    if (audition_->player())
        audition_->pause();
    else
        preview_->pause();
}

void Workspace::Internals::pausePlayer() {
    preview_->pause();
}

// ---- Installation

void Workspace::Internals::installPlayer(const fs::path& url, double startSeconds) {
    // The audition is stopped and its repeat cleared before the preview is replaced, so nothing
    // keeps sounding from the old source.
    owner.stopAudition(false);
    audition_->clearRepeat();

    const Player& current = preview_->load(url, startSeconds);
    // The boundary watcher captures the current player, so it must be set up again for each new
    // player.
    refreshPreviewCutBoundaries();

    // Queued reports may still arrive after a newer player replaced this one: compare identity.
    const QPointer<const Player> weak(&current);
    // The status slot checks that the reporting player is still the preview's; a late status from
    // an older player is ignored.
    const auto status = asOperation([this, weak, startSeconds] {
        if (weak && weak == &preview_->player()) previewStatusChanged(startSeconds);
    });
    preview_->keep(connect(&current, &Player::statusChanged, &owner, status, Qt::QueuedConnection));
    const Player* raw = &current;
    // Ticks reach the main thread through postForPlayer, and each one applies only while its
    // player is still the preview.
    preview_->addPeriodicObserver(kPreviewTickSeconds, [this, raw](double seconds) {
        postForPlayer(raw, [seconds](Internals& in, const Player& reporting) {
            if (&reporting == &in.preview_->player()) in.previewTick(seconds);
        });
    });
}

// Once the load settles, the start position is applied with a seek, which does nothing while a job
// is busy.
void Workspace::Internals::previewStatusChanged(double startSeconds) {
    if (preview_->settleLoad()) seek(startSeconds, false);
}

// Ticks are ignored during an audition; otherwise each tick can trigger a skip over a removed
// range.
void Workspace::Internals::previewTick(double seconds) {
    if (playback().audition) return;
    preview_->ticked(seconds);
    skipPreviewCutIfNeeded();
}

// ---- Transport

void Workspace::Internals::seek(double seconds, bool play) {
    if (!playback().previewReady || job().busy) return;
    owner.stopAudition(false);
    preview_->seek(seconds);
    if (play) preview_->play();
}

// Pauses if a restart is pending or the active player runs; otherwise plays. Within 0.05 s of the
// end, play rewinds first: for example, at 29.97 s of 30 s it starts again from 0.
void Workspace::togglePlayback() {
    const Operation operation(*this);
    if (!playback().previewReady || job().busy || d_->auditionLoading()) return;
    AuditionSession& audition = *d_->audition_;
    PreviewSession& preview = *d_->preview_;
    // An audition that ended or timed out let its player go: play starts it again.
    if (playback().audition && !audition.player()) return d_->replayAudition();
    // The transport acts on the player that sounds: the audition's once installed.
    const bool auditioning = audition.player() != nullptr;
    const Player& active = d_->activePlayer();
    if (audition.restartPending() || active.rate() > 0) {
        audition.cancelRestart();
        auditioning ? audition.pause() : preview.pause();
        audition.setPhase(AuditionState::Phase::paused);
        return;
    }
    const auto duration = active.duration();
    if (duration && std::isfinite(*duration) && active.currentTime() >= *duration - kEndTolerance)
        auditioning ? audition.seek(0) : preview.seek(0);
    auditioning ? audition.play() : preview.play();
    audition.setPhase(AuditionState::Phase::playing);
}

void Workspace::setPlaybackSpeed(float speed) {
    const Operation operation(*this);
    // Only the exact values in kPlaybackSpeeds are accepted; any other speed is ignored.
    if (std::find(std::begin(kPlaybackSpeeds), std::end(kPlaybackSpeeds), speed) == std::end(kPlaybackSpeeds))
        return;
    if (!d_->canPlayPreview()) return;
    if (d_->audition_->player())
        d_->audition_->setSpeed(speed);
    else
        d_->preview_->setSpeed(speed);
}

// ---- Skip-cuts mode

void Workspace::Internals::refreshPreviewCutBoundaries() {
    preview_->watchRemovedRanges(removedRangeCrossed());
}

// A crossing report counts only if its player is still the preview and its generation is current;
// reports from older range sets are dropped.
std::function<void(const Uuid&)> Workspace::Internals::removedRangeCrossed() {
    const Player* current = &preview_->player();
    return [this, current](const Uuid& generation) {
        postForPlayer(current, [generation](Internals& in, const Player& reporting) {
            if (&reporting == &in.preview_->player() && in.preview_->boundaryIsCurrent(generation))
                in.skipPreviewCutIfNeeded();
        });
    };
}

// Skipping happens only in skip-cuts mode, with analysis done, no audition, and the preview
// actually playing.
void Workspace::Internals::skipPreviewCutIfNeeded() {
    if (!playback().previewCuts || needsAnalysis() || playback().audition || !(preview_->player().rate() > 0))
        return;
    preview_->skipRemovedRange();
}

// ---- Typed jumps

bool Workspace::Internals::canJumpToSourceTime() const {
    return canNavigateWaveform() && playback().previewReady && !auditionLoading() && !owner.auditionIsDraft();
}

// Times are accepted from 0 to the end inclusive: with a 120 s source, "2:00" passes and "2:00.5"
// does not.
std::optional<std::string> Workspace::sourceTimeIssue(const std::string& text, double durationSeconds) {
    if (!std::isfinite(durationSeconds) || !(durationSeconds > 0)) return L("当前原片时间不可用");
    const auto seconds = manualSeconds(text);
    if (!seconds) return L("填写秒数、分:秒或时:分:秒");
    if (*seconds >= 0 && *seconds <= durationSeconds) return std::nullopt;
    return L("时间须在原片范围内：0 秒至片尾（约 %@ 秒）", fixedDecimal(durationSeconds, 3));
}

bool Workspace::jumpToSourceTime(const std::string& text) {
    const Operation operation(*this);
    if (!d_->canJumpToSourceTime() || !document().project) return false;
    const double duration = document().project->info.duration;
    if (sourceTimeIssue(text, duration)) return false;
    const auto seconds = manualSeconds(text);
    if (!seconds) return false;
    const double target = *seconds;
    d_->pauseActive();
    navigateWaveform(target);
    d_->preview_->setPosition(target);
    // A zoomed waveform keeps its width and follows the jump when the target is out of view.
    const auto window = waveform().window;
    if (window && (target < window->start || target > window->end))
        setWaveformWindow(WaveformWindow::centered(target, window->length(), duration));
    return true;
}

}  // namespace talvian

// Manual ranges: stretches the user types (or takes from the player) and deletes.

#include <algorithm>
#include <cmath>

#include "PreviewSession.h"
#include "Support/Localization.h"
#include "Support/NumberText.h"
#include "Support/UnicodeText.h"
#include "WorkspaceInternals.h"

namespace talvian {

namespace {

// Shortest manual range, seconds; a hair above the edit rule's 0.08 s so rounding cannot pass it.
constexpr double kManualMinimumLength = 0.080000001;
// Two ranges count as the same when each of their ends differs by at most this many seconds.
constexpr double kSameRangeTolerance = 1e-9;

// True only for non-empty text made of ASCII digits, so an empty field, a sign or a space all
// fail; this is what rejects "1::5" or "-1:00".
bool digitsOnly(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Accepts plain seconds, m:s or h:m:s, with full-width colons read as colons. For example,
// "1:02:03.5" splits into "1", "02" and "03.5" and gives 3600 + 120 + 3.5 = 3723.5.
std::optional<double> Workspace::manualSeconds(const std::string& input) {
    std::string text(trimmed(input));
    const std::string fullWidthColon = "：";
    // Each full-width colon becomes a single ':', and the ':' cannot match the full-width form, so
    // searching again from the same offset moves on to the next one.
    for (auto at = text.find(fullWidthColon); at != std::string::npos; at = text.find(fullWidthColon, at))
        text.replace(at, fullWidthColon.size(), ":");
    std::vector<std::string> parts;
    std::size_t begin = 0;
    // Empty pieces are kept: "5:" yields "5" and "", and digitsOnly rejects the empty piece later.
    while (true) {
        const auto colon = text.find(':', begin);
        parts.push_back(text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin));
        if (colon == std::string::npos) break;
        begin = colon + 1;
    }
    // Plain seconds skip the digit checks, so whatever parseDecimal accepts passes here; callers
    // such as manualRangeIssue and sourceTimeIssue reject negative values.
    if (parts.size() == 1) {
        const auto value = parseDecimal(parts[0]);
        if (!value || !std::isfinite(*value)) return std::nullopt;
        return value;
    }
    // More than two colons is no clock form.
    if (parts.size() > 3) return std::nullopt;
    // Hours and minutes must be whole numbers: every part before the last is digits only.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (!digitsOnly(parts[i])) return std::nullopt;
    const std::string& last = parts.back();
    // The seconds part may carry one point with digits on both sides: "5." and ".5" fail on the
    // empty side, and "1.2.3" fails because its fraction holds a '.'.
    const auto point = last.find('.');
    if (point == std::string::npos) {
        if (!digitsOnly(last)) return std::nullopt;
    } else if (!digitsOnly(last.substr(0, point)) || !digitsOnly(last.substr(point + 1))) {
        return std::nullopt;
    }
    // Every part has passed the digit checks, so each parse result is dereferenced without a test.
    const double seconds = *parseDecimal(last);
    // The seconds field must lie in [0, 60): "1:59.9" is accepted and "1:60" is not.
    if (seconds < 0 || seconds >= 60) return std::nullopt;
    double result = 0;
    // With two parts the leading field is minutes and has no cap, so "90:00" gives 5400. With
    // three parts the minutes must be below 60.
    if (parts.size() == 2) {
        result = *parseDecimal(parts[0]) * 60 + seconds;
    } else {
        const double minutes = *parseDecimal(parts[1]);
        if (minutes >= 60) return std::nullopt;
        result = *parseDecimal(parts[0]) * 3600 + minutes * 60 + seconds;
    }
    // A very long leading field can overflow to infinity, and that is rejected here.
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

// Reports the first problem found, in this order: unreadable text, outside the source, too short,
// already added. No value means the range can be added. The end may equal the duration exactly.
std::optional<std::string> Workspace::manualRangeIssue(const std::string& startText,
                                                       const std::string& endText,
                                                       const CutProject& project) {
    const auto start = manualSeconds(startText);
    const auto end = manualSeconds(endText);
    if (!start || !end) return L("填写秒数或分:秒");
    const double duration = project.info.duration;
    if (!std::isfinite(duration) || *start < 0 || *end > duration) return L("时间须在原片范围内");
    // An end before the start gives a negative length and fails here too. Exactly 0.08 s fails as
    // well, because the limit sits just above it.
    if (!(*end - *start > kManualMinimumLength)) return L("区间需长于0.08秒");
    // Only removed regions count: a kept region with the same ends does not block the new one.
    for (const auto& region : project.cuts)
        if (region.remove && std::fabs(region.start - *start) <= kSameRangeTolerance &&
            std::fabs(region.end - *end) <= kSameRangeTolerance)
            return L("此区间已添加");
    return std::nullopt;
}

// Without a project nothing is checked and no issue is reported; canAddManualCut still requires a
// project.
std::optional<std::string> Workspace::Internals::manualCutIssue() const {
    if (!document().project) return std::nullopt;
    return manualRangeIssue(review().manualStart, review().manualEnd, *document().project);
}

// For a valid range, the hint is the merged removed length with the new range added, minus the
// removed length already there, floored at zero. For example, a merged total of 15 s against 10 s
// already removed gives "5" extra.
std::string Workspace::manualCutHint() const {
    if (auto issue = d_->manualCutIssue()) return *issue;
    const auto start = manualSeconds(review().manualStart);
    const auto end = manualSeconds(review().manualEnd);
    // This is reached with no issue but also no project, since manualCutIssue reports nothing
    // without one.
    if (!document().project || !start || !end) return L("添加后才会删除");
    std::vector<CutRegion> removed;
    for (const auto& region : document().project->cuts)
        if (region.remove) removed.push_back(region);
    removed.emplace_back(*start, *end, true);
    double total = 0;
    for (const auto& region : CutMath::merged(removed, document().project->info.duration))
        total += std::max(0.0, region.end - region.start);
    const double extra = std::max(0.0, total - document().project->removedDuration());
    return L("区间 %@ 秒 · 添加后预计多删 %@ 秒", fixedDecimal(*end - *start, 2), fixedDecimal(extra, 2));
}

// During a draft audition, only a manual one allows adding.
bool Workspace::Internals::canAddManualCut() const {
    return !job().busy && !needsAnalysis() && !waveform().boundaryDrag &&
           (!owner.auditionIsDraft() || owner.auditionIsManual()) && document().project && !manualCutIssue();
}

bool Workspace::addManualCut(const std::string& startText, const std::string& endText) {
    const Operation operation(*this);
    if (job().busy || d_->needsAnalysis() || waveform().boundaryDrag ||
        (auditionIsDraft() && !auditionIsManual()) || !document().project)
        return false;
    // The duplicate message is shown as it is; every other issue is followed by a prompt to add
    // the range again.
    if (auto issue = manualRangeIssue(startText, endText, *document().project)) {
        setNotice(*issue == L("此区间已添加") ? *issue : *issue + L("，再添加删除区间。"));
        return false;
    }
    // No issue means both texts parsed, so they are dereferenced directly.
    const CutRegion region(*manualSeconds(startText), *manualSeconds(endText), true);
    d_->pausePlayer();
    auto list = document().project->cuts;
    list.push_back(region);
    // The stable sort puts the new region after any existing region with the same start.
    std::stable_sort(list.begin(), list.end(),
                     [](const CutRegion& a, const CutRegion& b) { return a.start < b.start; });
    // Only an edit that really happened selects the range and says so.
    if (!d_->applyCuts(std::move(list))) return false;
    d_->setReviewID(region.id);
    d_->job_.setResultStatus(L("已添加手动删除区间，可撤销或试听。"));
    return true;
}

// Unlike adding, any draft audition blocks capture, and the preview must be ready.
bool Workspace::Internals::canCaptureManualPosition() const {
    return !job().busy && !needsAnalysis() && !waveform().boundaryDrag && playback().previewReady &&
           !auditionLoading() && !owner.auditionIsDraft();
}

bool Workspace::captureManualPosition(CutBoundary edge) {
    const Operation operation(*this);
    if (!d_->canCaptureManualPosition() || !document().project) return false;
    // Source time, also during an edited audition, whose clock skips removed ranges.
    double seconds = d_->shownSourceSeconds();
    if (!std::isfinite(seconds)) return false;
    const double duration = document().project->info.duration;
    // A zero or unknown duration leaves no range to clamp into.
    if (!std::isfinite(duration) || !(duration > 0)) return false;
    seconds = std::clamp(seconds, 0.0, duration);

    d_->pauseActive();
    d_->preview_->setPosition(seconds);
    stopAudition(true);
    d_->pausePlayer();

    // Rounding to milliseconds may step past the end of the file; the exact value never does.
    std::string text = fixedDecimal(seconds, 3);
    // For example, with a duration of 12.3456 s, a position at the end rounds to "12.346", which
    // is past the end, so the shortest exact text is used instead.
    if (parseDecimal(text).value_or(seconds) > duration) text = shortestDecimal(seconds);
    if (edge == CutBoundary::start)
        setManualStart(text);
    else
        setManualEnd(text);
    d_->job_.setStatus(L("已取原片位置 %@ 秒作为%@；点“添加删除区间”后才会修改剪辑。", text,
                         edge == CutBoundary::start ? L("起点") : L("终点")));
    return true;
}

// Puts the marks back to the range from 0 to 1 s.
void Workspace::resetManualMarks() {
    const Operation operation(*this);
    setManualStart("0");
    setManualEnd("1");
}

}  // namespace talvian

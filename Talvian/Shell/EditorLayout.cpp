#include "EditorLayout.h"

#include <algorithm>

namespace talvian::EditorLayout {

namespace {

// The timeline takes 0.24 of the content height over a base of 78.
constexpr double kTimelineShare = 0.24;
constexpr double kTimelineBase = 78;

}  // namespace

Banner banner(bool cutBusy, bool hasProject, bool hasSourceReadIssue, bool sourceLocationNeedsSaving,
              bool needsAnalysis) {
    // During a first analysis the analysis panel shows the job instead.
    if (cutBusy && hasProject) return Banner::busy;
    if (hasSourceReadIssue) return Banner::sourceRead;
    if (sourceLocationNeedsSaving) return Banner::relocated;
    // Without a project everything needs an analysis; that is no change of settings.
    if (needsAnalysis && hasProject) return Banner::changedSettings;
    return Banner::none;
}

Sizes sizes(double contentHeight, bool bannerShown, double recoveryCardHeight) {
    Sizes result;
    const double banner = bannerShown ? kBannerAllowance : 0;
    const double card = recoveryCardHeight > 0 ? recoveryCardHeight + kStackSpacing : 0;
    const double share = kTimelineShare * contentHeight + kTimelineBase;
    if (contentHeight >= kShortWindowBelowHeight) {
        result.timelineHeight = std::max(share, kMinimumTimelineHeight);
        result.mainRowHeight = std::max(contentHeight - kHeaderHeight - kFooterHeight - 2 * kStackPadding -
                                            kStackSpacing - result.timelineHeight - banner - card,
                                        kMinimumMainRowHeight);
    } else {
        // What the main row and the timeline share.
        const double shared =
            contentHeight - kHeaderHeight - kFooterHeight - 2 * kStackPadding - kStackSpacing - banner - card;
        result.mainRowHeight = std::max(shared - share, kShortMinimumMainRowHeight);
        result.timelineHeight =
            std::max(std::min(share, shared - result.mainRowHeight), kShortMinimumTimelineHeight);
    }
    result.listWidth = contentHeight < kWideListFromHeight ? kListWidth : kWideListWidth;
    return result;
}

}  // namespace talvian::EditorLayout

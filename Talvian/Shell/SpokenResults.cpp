#include "SpokenResults.h"

#include <algorithm>

#include "Kit/QtText.h"
#include "Kit/ScreenReaderVoice.h"
#include "Support/Localization.h"
#include "Views/PauseListView.h"
#include "Workspace/Workspace.h"

namespace talvian {

SpokenResults::SpokenResults(Workspace& workspace, PauseListView& list)
    : QObject(&list), workspace_(workspace), list_(list), heard_(workspace.job().resultCount) {
    // Straight from the controller's signal, before the views refresh: the list's item then
    // takes the sentence along when it is renamed for the new state, in one announcement.
    connect(&workspace_, &Workspace::jobChanged, this, &SpokenResults::jobChanged);
}

void SpokenResults::jobChanged() {
    const auto& job = workspace_.job();
    if (job.resultCount == heard_) return;
    heard_ = job.resultCount;
    told_ = job.status;
    const QString sentence = QString::fromStdString(job.status);
    const CutRegion* changed = nullptr;
    if (const auto& project = workspace_.document().project; project && job.resultPause) {
        const auto found = std::find_if(project->cuts.begin(), project->cuts.end(),
                                        [&](const CutRegion& cut) { return cut.id == *job.resultPause; });
        if (found != project->cuts.end()) changed = &*found;
    }
    // The reviewed item reads the result only as the pause it changed (or when it changed no one
    // pause alone): an undo of another pause read there would name the wrong one.
    const auto& reviewed = workspace_.review().reviewID;
    const bool onReviewed = reviewed && (changed == nullptr || changed->id == *reviewed);
    if (onReviewed && list_.hasFocus() && list_.speakWithReview(sentence)) return;
    if (changed == nullptr) return ScreenReaderVoice::of(list_).say(sentence);
    // Elsewhere the pause is named as its item reads, with its new state, before the result.
    const std::string pause = PauseListModel::spokenName(*changed).toStdString();
    ScreenReaderVoice::of(list_).say(qt(L("%@。%@", pause, job.status)));
}

}  // namespace talvian

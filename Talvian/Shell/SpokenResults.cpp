#include "SpokenResults.h"

#include "Kit/ScreenReaderVoice.h"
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
    if (list_.hasFocus() && list_.speakWithReview(sentence)) return;
    ScreenReaderVoice::of(list_).say(sentence);
}

}  // namespace talvian

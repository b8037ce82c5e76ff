#include "SpokenResults.h"

#include <QApplication>

#include <algorithm>

#include "HeaderBar.h"
#include "Kit/QtText.h"
#include "Kit/ScreenReaderVoice.h"
#include "Support/Localization.h"
#include "Views/PauseListView.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace {

// Whether the keyboard is on the header (导出, 撤销, 重做), beside the lengths it shows.
bool keysOnHeader() {
    for (QWidget* widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget())
        if (qobject_cast<HeaderBar*>(widget) != nullptr) return true;
    return false;
}

std::string lengthsOf(const std::optional<CutProject>& project) {
    return project ? HeaderBar::spokenDurations(*project) : std::string();
}

}  // namespace

SpokenResults::SpokenResults(Workspace& workspace, PauseListView& list)
    : QObject(&list),
      workspace_(workspace),
      list_(list),
      heard_(workspace.job().resultCount),
      lengths_(lengthsOf(workspace.document().project)) {
    // Straight from the controller's signal, before the views refresh: the list's item then
    // takes the sentence along when it is renamed for the new state, in one announcement.
    connect(&workspace_, &Workspace::jobChanged, this, &SpokenResults::jobChanged);
    // The controller publishes the document before the job, and ends each operation with
    // `changed`: what the lengths did is known while the job's result is told.
    connect(&workspace_, &Workspace::documentChanged, this, [this] {
        std::string now = lengthsOf(workspace_.document().project);
        lengthsChanged_ = now != lengths_;
        lengths_ = std::move(now);
    });
    connect(&workspace_, &Workspace::changed, this, [this] { lengthsChanged_ = false; });
}

void SpokenResults::jobChanged() {
    const auto& job = workspace_.job();
    if (!heard_.moved(job.resultCount)) return;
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
    // Elsewhere the pause is named as its item reads, with its new state, before the result;
    // on the header, whose lengths it changed, they follow it.
    std::string said = job.status;
    if (changed != nullptr) said = L("%@。%@", PauseListModel::spokenName(*changed).toStdString(), said);
    if (lengthsChanged_ && !lengths_.empty() && keysOnHeader()) said = L("%@%@。", said, lengths_);
    ScreenReaderVoice::of(list_).say(qt(said));
}

}  // namespace talvian

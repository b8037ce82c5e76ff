#pragma once
// Reads out what the person's own commands came to (an undo or a redo, from the header, the
// menu or its keys, a batch action, a range added: the controller counts them as results)
// wherever the keyboard is. On the pause list the item under review reads it with its new
// state; anywhere else the window's voice says it, so a control that stays focused (the header's
// 撤销, the menu button that ran 全部保留) never leaves the result unheard. A result that changed
// one pause alone (an undo, a redo) is heard with that pause: on its item when it is the one
// under review and the list has the keys, else the voice names it before the result. On the
// header the voice adds the new lengths, when the result changed them. Main thread.

#include <QObject>

#include <string>

#include "Support/LastSeen.h"

namespace talvian {

class PauseListView;
class Workspace;

class SpokenResults : public QObject {
    Q_OBJECT

  public:
    // `list` is the editor's pause list; the voice is that of its window.
    SpokenResults(Workspace& workspace, PauseListView& list);

  private:
    void jobChanged();

    Workspace& workspace_;
    PauseListView& list_;
    LastSeen<> heard_;             // the count of results already told
    std::string lengths_;          // the project's lengths in words, as last published
    bool lengthsChanged_ = false;  // by the operation being published
};

}  // namespace talvian

#pragma once
// The panels the window shows over its dimmed content: the export panel, the result card of
// the last export and the detection settings; each is made anew at every opening. Main thread.

#include <functional>
#include <string>

class QWidget;

namespace talvian {

class Workspace;

// The panel shown over the window. ("export" is a keyword in C++.)
enum class ModalPanel { settings, exportPanel, done };

// The panel's content. It asks to be closed through `requestClose`; the window alone decides
// which panel is shown.
QWidget* makeModalPanel(ModalPanel modal, Workspace& workspace, std::function<void()> requestClose);
// The panel's title, which names it for screen readers.
std::string modalPanelName(ModalPanel modal);

}  // namespace talvian

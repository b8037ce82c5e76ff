#include "DropTarget.h"

#include <QByteArray>
#include <QMetaObject>

#include "Support/Localization.h"
#include "Support/UnreadableNames.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace {

// The dropped file with its own bytes. A file manager writes a name that is not UTF-8 as
// percent escapes of its bytes ("%D2%F4"), which the URL's text form would turn into U+FFFD:
// the path is percent-decoded as bytes instead. A URL made from a name already turned into text
// has lost those bytes; the one file of its folder that reads as that name stands in for it.
std::filesystem::path droppedPath(const QUrl& url) {
    QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // As QUrl::toLocalFile writes a URL with a host.
    if (!url.host().isEmpty()) bytes.prepend("//" + url.host(QUrl::FullyEncoded).toLatin1());
    const std::filesystem::path file = bytes.toStdString();
    return entryNamedByText(file).value_or(file);
}

}  // namespace

DropTarget::Outcome DropTarget::decide(bool obstructed, bool busy, qsizetype count) {
    if (obstructed || busy) return Outcome::refused;
    return count == 1 ? Outcome::accepted : Outcome::tooMany;
}

bool DropTarget::drop(Workspace& workspace, bool obstructed, const QList<QUrl>& urls) {
    switch (decide(obstructed, workspace.job().busy, urls.size())) {
        case Outcome::refused:
            return false;
        case Outcome::tooMany:
            workspace.setNotice(L("一次导入一段口播素材。"));
            return false;
        case Outcome::accepted:
            break;
    }
    if (!urls.front().isLocalFile()) return true;
    const std::filesystem::path file = droppedPath(urls.front());
    // What can never be opened is refused now, so the drag source learns it was not taken.
    if (workspace.refuseDropped(file)) return false;
    // The open runs after the drop has returned to the system, as its own event: a job that
    // starts in between makes it refuse with its own message.
    // The controller is the call's context: a call still queued when it goes is dropped.
    QMetaObject::invokeMethod(
        &workspace, [&workspace, file] { workspace.openDropped(file); }, Qt::QueuedConnection);
    return true;
}

}  // namespace talvian

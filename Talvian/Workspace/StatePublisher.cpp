// Publishing: each operation's changes go out once, at its end, slice by slice, then the
// guards that follow from them.

#include "StatePublisher.h"

#include <QMetaObject>
#include <QObject>

#include <stdexcept>

namespace talvian {

StatePublisher::StatePublisher(QObject& receiver) : receiver_(receiver) {
    // The publisher writes the count of recordings come up for review itself (countReview).
    claim({{&sliceKey<DocumentState>, &fieldKey<&DocumentState::reviewCount>}});
}

StatePublisher::Operation::Operation(StatePublisher& publisher) : publisher_(publisher) {
    publisher_.claimsOpen_ = false;
    ++publisher_.operationDepth_;
}

StatePublisher::Operation::~Operation() {
    if (--publisher_.operationDepth_ == 0) publisher_.publishChanges();
}

void StatePublisher::publishChanges() {
    if (tearingDown_) return;
    // Every slice is settled before the first signal: a slot that calls back into the
    // controller runs an operation of its own, which publishes its own changes.
    countReview();
    Changes changes;
    changes.document = document_.settle();
    changes.job = jobState_.settle();
    changes.detection = detection_.settle();
    changes.review = review_.settle();
    changes.waveform = waveform_.settle();
    changes.playback = playback_.settle();
    changes.exports = export_.settle();
    // The guards follow from the settled slices (and the cut history, whose every change bumps
    // the document's revision), so they can only move with a slice: an operation that changed
    // nothing (a playback tick) does not recompute them. They are in place before any slot
    // can read them.
    if (changes.anySlice()) {
        WorkspaceGuards guards = computeGuards();
        changes.guards = !(guards == guards_);
        if (changes.guards) guards_ = guards;
    }
    announce(changes);
}

void StatePublisher::countReview() {
    const DocumentState* before = document_.before();
    if (!before) return;
    const auto reviewed = [](const DocumentState& document) {
        return document.project ? document.source : std::nullopt;
    };
    // As the document stands at the operation's end: an import that sets the new source and
    // clears the old project in one go brings nothing to review until its analysis is in.
    const std::optional<std::filesystem::path> now = reviewed(*document_);
    if (now && now != reviewed(*before)) ++document_.edit().reviewCount;
}

void StatePublisher::claim(std::initializer_list<ClaimKey> keys) {
    // Two writers of one field would bring back the question this answers, and a claim made once
    // the controller runs would be a writer no one looks for at its parts: faults of the
    // program's make-up, found when the controller is made. Every key is checked before any is
    // taken, so that a claim that fails leaves nothing claimed.
    if (!claimsOpen_) throw std::logic_error("a published field claimed after the parts were made");
    std::set<const void*> fields;
    for (const ClaimKey& key : keys) {
        const auto slice = claimedSlices_.find(key.slice);
        const bool taken = key.field ? (slice != claimedSlices_.end() && slice->second) ||
                                           claimedFields_.count(key.field) || !fields.insert(key.field).second
                                     : slice != claimedSlices_.end();
        if (taken) throw std::logic_error("a published field claimed by two writers");
    }
    for (const ClaimKey& key : keys) {
        claimedSlices_.emplace(key.slice, !key.field);
        if (key.field) claimedFields_.insert(key.field);
    }
}

void StatePublisher::noteWrite() {
    if (operationDepth_ > 0 || publishPosted_ || tearingDown_) return;
    // A write outside any operation is a path that forgot to mark itself: its changes still
    // go out, from the event loop, instead of being lost.
    publishPosted_ = true;
    QMetaObject::invokeMethod(
        &receiver_,
        [this] {
            publishPosted_ = false;
            if (operationDepth_ == 0) publishChanges();
        },
        Qt::QueuedConnection);
}

std::function<void()> StatePublisher::asOperation(std::function<void()> step) {
    return [this, step = std::move(step)] {
        const Operation operation(*this);
        step();
    };
}

}  // namespace talvian

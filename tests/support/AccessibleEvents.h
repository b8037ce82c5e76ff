#pragma once
// What a screen reader is told: the accessibility events the widgets fire, each with the name
// (and description) of its object read at the moment it was fired, as the platform's bridge
// reads them. Main thread.

#include <QAccessible>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace talvian::test {

struct HeardEvent {
    QAccessible::Event type;
    std::string name;
    bool operator==(const HeardEvent&) const = default;
};

inline void PrintTo(const HeardEvent& event, std::ostream* out) {
    *out << '{' << qAccessibleEventString(event.type) << ", " << event.name << '}';
}

// Records every event from its making to its end; one at a time.
class AccessibleEvents {
  public:
    // Read when the event was fired; the interfaces may be gone since (compare, never call).
    struct Recorded {
        QAccessible::Event type;
        QAccessible::Role role = QAccessible::NoRole;
        const QAccessibleInterface* object = nullptr;  // what it is about; null when invalid
        const QAccessibleInterface* parent = nullptr;
        QString name;
        QString description;
    };

    AccessibleEvents() {
        recording_ = this;
        previous_ = QAccessible::installUpdateHandler(&record);
    }
    ~AccessibleEvents() {
        QAccessible::installUpdateHandler(previous_);
        recording_ = nullptr;
    }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    const std::vector<Recorded>& all() const { return events_; }
    // The events of `types` (about what `about` accepts, when given), in order, forgetting
    // everything recorded so far.
    std::vector<HeardEvent> take(const std::vector<QAccessible::Event>& types,
                                 const std::function<bool(const Recorded&)>& about = {}) {
        std::vector<HeardEvent> heard;
        for (const Recorded& event : events_)
            if (std::find(types.begin(), types.end(), event.type) != types.end() && (!about || about(event)))
                heard.push_back({event.type, event.name.toStdString()});
        events_.clear();
        return heard;
    }
    void clear() { events_.clear(); }

  private:
    static void record(QAccessibleEvent* event) {
        if (recording_ == nullptr) return;
        QAccessibleInterface* object = event->accessibleInterface();
        Recorded recorded{event->type()};
        if (object != nullptr && object->isValid()) {
            recorded.role = object->role();
            recorded.object = object;
            recorded.parent = object->parent();
            recorded.name = object->text(QAccessible::Name);
            recorded.description = object->text(QAccessible::Description);
        }
        recording_->events_.push_back(recorded);
    }

    static inline AccessibleEvents* recording_ = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
    std::vector<Recorded> events_;
};

}  // namespace talvian::test

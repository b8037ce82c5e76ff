#pragma once
// The accessibility events the widgets send while a recorder lives, as the bridge to a screen
// reader receives them. Qt sends none unless the platform's accessibility is active: the recorder
// asks for it for its life, and active() says whether the platform gave it (the offscreen
// platform has no accessibility at all; a test of events skips there). Main thread; one recorder
// at a time.

#include <QAccessible>
#include <QObject>

#include <vector>

namespace talvian::test {

class AccessibleEvents {
  public:
    struct Event {
        const QObject* object = nullptr;
        QAccessible::Event type = QAccessible::InvalidEvent;
        // For a state change: the states that changed.
        QAccessible::State changed;
    };

    AccessibleEvents() {
        current() = this;
        QAccessible::installUpdateHandler(&record);
        QAccessible::setActive(true);
    }
    ~AccessibleEvents() {
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::setActive(false);
        current() = nullptr;
    }
    AccessibleEvents(const AccessibleEvents&) = delete;

    // Whether events reach the recorder on this platform.
    static bool active() { return QAccessible::isActive(); }
    // Why a test of events skips where they do not.
    static constexpr const char* kInactive =
        "this platform has no active accessibility, so Qt sends no events (offscreen)";
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    // The events about `object` of that type, in the order they came.
    std::vector<Event> of(const QObject* object, QAccessible::Event type) const {
        std::vector<Event> found;
        for (const Event& event : events_)
            if (event.object == object && event.type == type) found.push_back(event);
        return found;
    }
    void clear() { events_.clear(); }

  private:
    static AccessibleEvents*& current() {
        static AccessibleEvents* recorder = nullptr;
        return recorder;
    }
    static void record(QAccessibleEvent* event) {
        if (current() == nullptr) return;
        Event recorded{event->object(), event->type(), {}};
        if (event->type() == QAccessible::StateChanged)
            recorded.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        current()->events_.push_back(recorded);
    }

    std::vector<Event> events_;
};

}  // namespace talvian::test

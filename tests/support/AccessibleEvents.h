#pragma once
// The accessibility events the widgets fire, received the way the platform's bridge receives
// them. Qt hands events on only while its accessibility is active, which takes an assistive
// technology's bus: the tests that record events run again under tests/accessibility-bus.sh
// and are skipped elsewhere (the offscreen platform never turns accessibility on).

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QVariant>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace talvian::test {

// Whether accessibility is active; on the accessibility bus it waits (a few seconds at most)
// for the bridge to find the bus, elsewhere nothing would turn it on.
inline bool accessibilityActive() {
    const int wait = std::getenv("TALVIAN_ACCESSIBILITY_BUS") != nullptr ? 5000 : 0;
    QElapsedTimer clock;
    clock.start();
    while (!QAccessible::isActive() && clock.elapsed() < wait)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return QAccessible::isActive();
}

// Skips the calling test where accessibility cannot be active; under the accessibility bus a
// bridge that stays off fails it instead.
#define TALVIAN_REQUIRE_ACCESSIBILITY()                                                        \
    do {                                                                                       \
        if (!::talvian::test::accessibilityActive()) {                                         \
            if (std::getenv("TALVIAN_ACCESSIBILITY_BUS") != nullptr)                           \
                FAIL() << "accessibility stayed off under the accessibility bus";              \
            GTEST_SKIP() << "accessibility is off here: run under tests/accessibility-bus.sh"; \
        }                                                                                      \
    } while (false)

// Records every event while it lives (in place of the bridge, which hears nothing then).
class AccessibleEventRecorder {
  public:
    struct Event {
        QObject* object;
        QAccessible::Event type;
        QVariant value;              // of a value change
        QAccessible::State changed;  // of a state change: the states that changed
    };

    AccessibleEventRecorder() {
        current() = this;
        previous_ = QAccessible::installUpdateHandler(&record);
    }
    ~AccessibleEventRecorder() {
        QAccessible::installUpdateHandler(previous_);
        current() = nullptr;
    }
    AccessibleEventRecorder(const AccessibleEventRecorder&) = delete;
    AccessibleEventRecorder& operator=(const AccessibleEventRecorder&) = delete;

    const std::vector<Event>& events() const { return events_; }
    // The events of `type` fired for `object`.
    std::vector<Event> of(const QObject* object, QAccessible::Event type) const {
        std::vector<Event> found;
        for (const Event& event : events_)
            if (event.object == object && event.type == type) found.push_back(event);
        return found;
    }
    void clear() { events_.clear(); }

  private:
    static AccessibleEventRecorder*& current() {
        static AccessibleEventRecorder* recorder = nullptr;
        return recorder;
    }
    static void record(QAccessibleEvent* event) {
        AccessibleEventRecorder* recorder = current();
        if (recorder == nullptr) return;
        Event recorded{event->object(), event->type(), {}, {}};
        if (event->type() == QAccessible::ValueChanged)
            recorded.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
        if (event->type() == QAccessible::StateChanged)
            recorded.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        recorder->events_.push_back(recorded);
    }

    QAccessible::UpdateHandler previous_ = nullptr;
    std::vector<Event> events_;
};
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
        const QObject* source = nullptr;  // the object it is about; compare, never call
        QString name;
        QString description;
        QString value;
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
            recorded.source = object->object();
            recorded.name = object->text(QAccessible::Name);
            recorded.description = object->text(QAccessible::Description);
            recorded.value = object->text(QAccessible::Value);
        }
        recording_->events_.push_back(recorded);
    }

    static inline AccessibleEvents* recording_ = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
    std::vector<Recorded> events_;
};

}  // namespace talvian::test

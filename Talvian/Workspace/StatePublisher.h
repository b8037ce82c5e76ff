#pragma once
// The write path of the controller's published state: the slices (WorkspaceState.h) as they
// stand, every write of them, and their publication once per operation, slice by slice, then
// the guards that follow from them. Each of the controller's parts claims a writer of the fields
// it alone changes, and takes the publisher by reference to read the slices and to mark its
// operations; the controller itself is one, and supplies the rules that follow from any change,
// the guards and the signals. Main thread.

#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "PublishedState.h"
#include "WorkspaceGuards.h"
#include "WorkspaceState.h"

class QObject;

namespace talvian {

class StatePublisher {
  public:
    // Callbacks of asOperation and a write outside any operation are queued to `receiver`: they
    // end with it.
    explicit StatePublisher(QObject& receiver);
    StatePublisher(const StatePublisher&) = delete;
    StatePublisher& operator=(const StatePublisher&) = delete;

    // ==== The slices as they stand; the same names as the controller's accessors, so that a
    //      step reads them as a command does. The guards as the last operation published them.
    const DocumentState& document() const { return *document_; }
    const JobState& job() const { return *jobState_; }
    const DetectionState& detection() const { return *detection_; }
    const ReviewState& review() const { return *review_; }
    const WaveformState& waveform() const { return *waveform_; }
    const PlaybackState& playback() const { return *playback_; }
    const ExportState& exports() const { return *export_; }
    const WorkspaceGuards& guards() const { return guards_; }

    // ==== Writers. Each published field has one writer: the part that writes it, whose verbs are
    //      then the only way to change it. A slice that one part alone writes is that part's whole
    //      (SliceWriter<JobState>); a slice that parts share is split by field, each part listing
    //      its own once (FieldWriter<&PlaybackState::isPlaying, …>), so that "who sets this?" is
    //      answered by one search. A writer claims what it writes as it is made, which is only
    //      while the parts are made, before the first operation: a claim of anything claimed
    //      already, or made later, throws at once and claims nothing. Writers neither copy nor move.
    template <class Owns>
    class Writer;
    template <class State>
    struct WholeSlice;
    template <auto... Fields>
    struct SomeFields;
    template <class State>
    using SliceWriter = Writer<WholeSlice<State>>;
    template <auto... Fields>
    using FieldWriter = Writer<SomeFields<Fields...>>;

    // ==== Operations
    // Marks one operation for as long as it lives; the outermost one publishes when it ends.
    class Operation {
      public:
        explicit Operation(StatePublisher& publisher);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

      private:
        StatePublisher& publisher_;
    };
    // Announces the slices the operation changed, and whether the guards computed from them
    // differ from the last published ones (announce below).
    void publishChanges();
    // A callback that runs as an operation of its own (timers and player reports), and the
    // object to connect it with.
    std::function<void()> asOperation(std::function<void()> step);
    QObject& receiver() const { return receiver_; }
    // Shows a modal panel: what happened before it is published first, and what arrives while
    // it is shown (completions, reports) publishes as its own operations.
    template <class Panel>
    auto showPanel(Panel&& panel) {
        publishChanges();
        const int depth = std::exchange(operationDepth_, 0);
        auto answer = std::forward<Panel>(panel)();
        operationDepth_ = depth;
        return answer;
    }
    // Nothing is published any more: the views are going too (the controller's destruction).
    void stopPublishing() { tearingDown_ = true; }

    // ==== The last failure the user was told of, for the support report, which shows of it only
    //      what the error itself allows (SupportDiagnostics::privateError, privateDetail). A new
    //      failure replaces it whole, so its diagnostics never outlive it.
    void noteFailure(std::exception_ptr error) { lastFailure_ = std::move(error); }
    const std::exception_ptr& lastFailure() const { return lastFailure_; }

  protected:
    ~StatePublisher() = default;

    // Which slices one operation changed, and whether the guards recomputed from them moved.
    struct Changes {
        bool document = false;
        bool job = false;
        bool detection = false;
        bool review = false;
        bool waveform = false;
        bool playback = false;
        bool exports = false;
        bool guards = false;
        bool anySlice() const {
            return document || job || detection || review || waveform || playback || exports;
        }
    };
    // What the controller supplies: the guards of its live state, and the signals that tell of
    // `changes` (the slices', then the guards', then one for any change).
    virtual WorkspaceGuards computeGuards() const = 0;
    virtual void announce(const Changes& changes) = 0;

  private:
    // ==== Writes, reached only through the writers. Every write of a slice goes through these
    //      two; a write outside any operation (a path that forgot its operation) is published
    //      from the event loop.
    // The slice whose value is a State, to change in place.
    template <class State>
    State& edit() {
        noteWrite();
        return published<State>().edit();
    }
    // Sets one field of the slice that holds it, when the value differs.
    template <class State, class Field, class Value>
    void set(Field State::*field, Value&& value) {
        Published<State>& slice = published<State>();
        if ((*slice).*field == value) return;
        edit<State>().*field = std::forward<Value>(value);
    }

    // One address for each published slice and field, whatever the file that names it.
    template <class State>
    static inline const char sliceKey = 0;
    template <auto Field>
    static inline const char fieldKey = 0;
    // One claim: a whole slice (`field` null) or one field of it.
    struct ClaimKey {
        const void* slice;
        const void* field;
    };
    // Claims all of `keys` or, when any is taken or the claims are over, none (and throws).
    void claim(std::initializer_list<ClaimKey> keys);

    template <class State>
    Published<State>& published() {
        if constexpr (std::is_same_v<State, DocumentState>) {
            return document_;
        } else if constexpr (std::is_same_v<State, JobState>) {
            return jobState_;
        } else if constexpr (std::is_same_v<State, DetectionState>) {
            return detection_;
        } else if constexpr (std::is_same_v<State, ReviewState>) {
            return review_;
        } else if constexpr (std::is_same_v<State, WaveformState>) {
            return waveform_;
        } else if constexpr (std::is_same_v<State, PlaybackState>) {
            return playback_;
        } else {
            static_assert(std::is_same_v<State, ExportState>, "a field of a published slice");
            return export_;
        }
    }
    void noteWrite();
    // Counts a recording that came up for review with this operation (DocumentState::reviewCount).
    void countReview();

    QObject& receiver_;
    Published<DocumentState> document_;
    Published<JobState> jobState_;
    Published<DetectionState> detection_;
    Published<ReviewState> review_;
    Published<WaveformState> waveform_;
    Published<PlaybackState> playback_;
    Published<ExportState> export_;
    // The guards as last published.
    WorkspaceGuards guards_;
    int operationDepth_ = 0;
    // Claims are made while the parts are made: the first operation ends them.
    bool claimsOpen_ = true;
    bool publishPosted_ = false;
    bool tearingDown_ = false;
    std::exception_ptr lastFailure_;
    // What the writers claimed: the slices claimed whole or in part (sliceKey addresses, true
    // when whole), and the fields claimed one by one (fieldKey addresses).
    std::map<const void*, bool> claimedSlices_;
    std::set<const void*> claimedFields_;
};

namespace detail {
template <class>
struct PublishedField;
template <class State, class Value>
struct PublishedField<Value State::*> {
    using Slice = State;
    using Type = Value;
};
template <auto Field>
using SliceOf = typename PublishedField<decltype(Field)>::Slice;
template <auto A, auto B>
constexpr bool sameField() {
    if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
        return A == B;
    } else {
        return false;
    }
}
}  // namespace detail

// What a writer owns: every field of one slice.
template <class State>
struct StatePublisher::WholeSlice {
    template <auto Field>
    static constexpr bool owns() {
        return std::is_same_v<detail::SliceOf<Field>, State>;
    }
    static void claim(StatePublisher& publisher) { publisher.claim({{&sliceKey<State>, nullptr}}); }
};

// What a writer owns: the fields listed, of slices that other parts write too.
template <auto... Fields>
struct StatePublisher::SomeFields {
    template <auto Field>
    static constexpr bool owns() {
        return (detail::sameField<Field, Fields>() || ...);
    }
    static void claim(StatePublisher& publisher) {
        publisher.claim({{&sliceKey<detail::SliceOf<Fields>>, &fieldKey<Fields>}...});
    }
};

// The right to write what `Owns` names, held by the one part that writes it.
template <class Owns>
class StatePublisher::Writer {
  public:
    explicit Writer(StatePublisher& publisher) : publisher_(publisher) { Owns::claim(publisher); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Sets `Field` when the value differs.
    template <auto Field, class Value>
    void set(Value&& value) {
        static_assert(Owns::template owns<Field>(), "a field this part does not write");
        publisher_.set(Field, std::forward<Value>(value));
    }
    // `Field` to change in place (a count, an element of a list).
    template <auto Field>
    typename detail::PublishedField<decltype(Field)>::Type& edit() {
        static_assert(Owns::template owns<Field>(), "a field this part does not write");
        return publisher_.edit<detail::SliceOf<Field>>().*Field;
    }
    // The publisher, to read the slices and to mark operations.
    StatePublisher& publisher() const { return publisher_; }

  private:
    StatePublisher& publisher_;
};

}  // namespace talvian

/*
 * Turns pause-detection text and edited region lists into clean cut ranges. It parses silence
 * start and end events, clips them to the file, merges overlapping or nearly touching ranges, pads
 * their inner edges, and derives the kept ranges and total removed length. It also decides whether
 * an edit changed exactly one region. A bounded undo and redo history stores whole region lists:
 * recording an edit pushes the old list, and undo and redo move lists between the two stacks.
 */
#include "CutMath.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Support/NumberText.h"
#include "Support/UnicodeText.h"

namespace talvian {

namespace {

// The same operand order as the arithmetic this mirrors, so NaN durations behave alike:
// the first operand wins unless the second is strictly smaller (larger).
double lesser(double a, double b) {
    // For example, lesser(NaN, 5) gives NaN and lesser(5, NaN) gives 5.
    return b < a ? b : a;
}
double greater(double a, double b) {
    // On a tie this returns `b`; greater(NaN, 1) gives NaN and greater(1, NaN) gives 1.
    return b >= a ? b : a;
}

bool isNumberChar(char c) {
    // Collects every sign, dot and exponent character wherever it falls, so runs such as "1e-3"
    // and "--" are both gathered; parseDecimal then decides whether the run is a number.
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

struct SilenceEvent {
    bool isStart;
    double value;
};

// Every match of "silence_(start|end):\s*([-+0-9.eE]+)", in order, whose number parses and is finite.
std::vector<SilenceEvent> silenceEvents(std::string_view text) {
    static constexpr std::string_view kPrefix = "silence_";
    std::vector<SilenceEvent> events;
    std::size_t position = 0;
    while ((position = text.find(kPrefix, position)) != std::string_view::npos) {
        std::size_t cursor = position + kPrefix.size();
        bool isStart = false;
        if (text.substr(cursor).starts_with("start:")) {
            isStart = true;
            cursor += 6;
        } else if (text.substr(cursor).starts_with("end:")) {
            cursor += 4;
        } else {
            // A prefix followed by neither word is skipped one byte at a time, so a later
            // "silence_" is still found.
            ++position;
            continue;
        }
        // Skips whitespace one Unicode scalar at a time, advancing by each scalar's byte length.
        while (cursor < text.size()) {
            const auto scalar = scalarAt(text, cursor);
            if (!isWhiteSpace(scalar.value)) break;
            cursor += scalar.length;
        }
        std::size_t numberStart = cursor;
        while (cursor < text.size() && isNumberChar(text[cursor])) ++cursor;
        // A prefix with no number character after it yields no event.
        if (cursor == numberStart) {
            ++position;
            continue;
        }
        // A run that does not parse or is not finite is dropped, but the scan still moves past it.
        if (auto value = parseDecimal(text.substr(numberStart, cursor - numberStart));
            value && std::isfinite(*value))
            events.push_back({isStart, *value});
        position = cursor;
    }
    return events;
}

}  // namespace

namespace {

// The merge itself, on plain ranges: callers that only need the lengths draw no UUIDs (one
// getrandom call each, which dominated a refresh of thousands of pauses).
std::vector<std::pair<double, double>> mergedRanges(const std::vector<CutRegion>& regions,
                                                    double durationSeconds, bool removedOnly) {
    std::vector<std::pair<double, double>> clipped;
    clipped.reserve(regions.size());
    for (const auto& region : regions) {
        if (removedOnly && !region.remove) continue;
        if (!std::isfinite(region.start) || !std::isfinite(region.end) || !(region.start < region.end))
            continue;
        // Clips the range to the file; for example, (−1, 3) in a 2 s file becomes (0, 2).
        const std::pair range{greater(region.start, 0), lesser(region.end, durationSeconds)};
        // A range wholly past the end, such as (5, 6) in a 4 s file, clips to (5, 4) and is
        // dropped.
        if (range.second <= range.first) continue;
        clipped.push_back(range);
    }
    std::stable_sort(clipped.begin(), clipped.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> result;
    for (const auto& range : clipped) {
        // A range that starts more than kJoinTolerance after the last merged end opens a new
        // range; otherwise it extends that range, so (0, 2) and (1, 3) become (0, 3).
        if (result.empty() || range.first > result.back().second + CutMath::kJoinTolerance)
            result.push_back(range);
        else
            result.back().second = greater(result.back().second, range.second);
    }
    return result;
}

}  // namespace

// Every result is marked removed and has a fresh identity, whatever the input regions' flags were.
std::vector<CutRegion> CutMath::merged(const std::vector<CutRegion>& regions, double durationSeconds) {
    std::vector<CutRegion> result;
    for (const auto& [start, end] : mergedRanges(regions, durationSeconds, false))
        result.emplace_back(start, end, true);
    return result;
}

// Counts only removed regions, and overlaps count once: (0, 2) and (1, 3) give 3 s.
double CutMath::removedSeconds(const std::vector<CutRegion>& regions, double durationSeconds) {
    double total = 0;
    for (const auto& [start, end] : mergedRanges(regions, durationSeconds, true)) total += end - start;
    return total;
}

// Kept ranges are the complement of the merged removed ranges within [0, duration]. In a 10 s file
// with (2, 4) removed, the kept ranges are (0, 2) and (4, 10). A gap no longer than kJoinTolerance
// produces no kept range.
std::vector<CutRegion> CutMath::kept(const std::vector<CutRegion>& regions, double durationSeconds) {
    std::vector<CutRegion> removedOnly;
    for (const auto& region : regions)
        if (region.remove) removedOnly.push_back(region);
    std::vector<CutRegion> result;
    double cursor = 0;
    for (const auto& removed : merged(removedOnly, durationSeconds)) {
        if (removed.start > cursor + kJoinTolerance) result.emplace_back(cursor, removed.start, false);
        // The cursor never moves back, so a kept range always starts after every earlier removal.
        cursor = greater(cursor, removed.end);
    }
    // Keeps the tail after the last removal, unless it is within tolerance of the end.
    if (durationSeconds > cursor + kJoinTolerance) result.emplace_back(cursor, durationSeconds, false);
    return result;
}

std::vector<CutRegion> CutMath::parseSilences(std::string_view text, double durationSeconds, double padding,
                                              std::optional<double> paddingRight) {
    std::vector<CutRegion> emitted;
    std::optional<double> openStart;
    for (const auto& event : silenceEvents(text)) {
        if (event.isStart) {
            // A second start before any end replaces the open one, and an end with no open start
            // is ignored.
            openStart = greater(event.value, 0);
        } else if (openStart) {
            emitted.emplace_back(*openStart, lesser(event.value, durationSeconds), true);
            openStart.reset();
        }
    }
    // A silence still open when the text ends runs to the file's end, provided it began before
    // that end.
    if (openStart && *openStart < durationSeconds) emitted.emplace_back(*openStart, durationSeconds, true);

    const double right = paddingRight.value_or(padding);
    std::vector<CutRegion> result;
    for (const auto& region : merged(emitted, durationSeconds)) {
        // Edges that touch the file's start or end stay there; inner edges move inward by the
        // padding. For example, a silence from 2 s to 5 s with 0.3 s on both sides becomes a cut
        // from 2.3 s to 4.7 s.
        double start = region.start <= kEdgeTolerance ? 0 : region.start + padding;
        double end = region.end >= durationSeconds - kEdgeTolerance ? durationSeconds : region.end - right;
        // A cut that padding leaves shorter than kShortestPause is dropped, including one that
        // padding inverts.
        if (end - start >= kShortestPause) result.emplace_back(start, end, true);
    }
    return result;
}

// An unchanged list records nothing. Otherwise the oldest entry is dropped past kLimit, and any
// new edit empties the redo stack.
void CutHistory::record(const std::vector<CutRegion>& before, const std::vector<CutRegion>& after) {
    if (before == after) return;
    past_.push_back(before);
    if (past_.size() > kLimit) past_.erase(past_.begin());
    future_.clear();
}

// Returns the identity of the one region in `after` that is new or differs from its namesake in
// `before`. It returns nothing when no region changed or when two or more did.
std::optional<Uuid> CutMath::soleChange(const std::vector<CutRegion>& before,
                                        const std::vector<CutRegion>& after) {
    // A region that left the list is a change no region of `after` stands for.
    if (after.size() < before.size()) return std::nullopt;
    std::optional<Uuid> changed;
    for (const auto& region : after) {
        const auto namesake = std::find_if(before.begin(), before.end(),
                                           [&region](const CutRegion& r) { return r.id == region.id; });
        if (namesake != before.end() && *namesake == region) continue;
        if (changed) return std::nullopt;
        changed = region.id;
    }
    // As many regions as before with one new: one of them left.
    if (changed && after.size() == before.size() &&
        std::none_of(before.begin(), before.end(),
                     [&changed](const CutRegion& r) { return r.id == *changed; }))
        return std::nullopt;
    return changed;
}

// The current list goes onto the redo stack, so redo can bring it back.
std::optional<std::vector<CutRegion>> CutHistory::undo(const std::vector<CutRegion>& current) {
    if (past_.empty()) return std::nullopt;
    std::vector<CutRegion> restored = std::move(past_.back());
    past_.pop_back();
    future_.push_back(current);
    return restored;
}

// Mirrors undo: the current list goes back onto the undo stack.
std::optional<std::vector<CutRegion>> CutHistory::redo(const std::vector<CutRegion>& current) {
    if (future_.empty()) return std::nullopt;
    std::vector<CutRegion> restored = std::move(future_.back());
    future_.pop_back();
    past_.push_back(current);
    return restored;
}

}  // namespace talvian

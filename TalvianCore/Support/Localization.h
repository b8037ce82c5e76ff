#pragma once
// Localised texts and the application's resource folder.
//
// Every user-facing text passes through L. Keys are the Simplified Chinese texts
// themselves, so a key missing from the "Localizable" table shows as itself.
//
// L takes only a text written out in the sources: a string literal (as L's own argument, made
// at compile time) or a TextKey, which is made only from a string literal. A text read at run
// time, a std::string or a pointer does not compile, so the table's check
// (tools/update-localizable.py), which reads the literals written in L(…) and TextKey(…), sees
// every text that can reach the screen.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace talvian {

// One format argument of L: "%@" takes text, integer and floating placeholders numbers.
using LArgument = std::variant<std::string, long long, double>;

// The folder that holds the running executable (the working folder when it cannot be read).
// Any thread; computed once.
const std::filesystem::path& executableFolder();
// <folder of the executable>/Resources, else <folder of the executable>/../share/talvian
// (the installed layout). Any thread; computed once.
const std::filesystem::path& resourcesFolder();

// A string literal as L's argument. Only L takes it: its constructor is implicit, so that
// L("…") reads as it always did, and runs at compile time, so that nothing but a constant (in
// practice the literal itself) converts to it.
class LiteralText {
  public:
    template <std::size_t N>
    consteval LiteralText(const char (&text)[N]) : text_(text, N - 1) {}
    constexpr std::string_view text() const { return text_; }

  private:
    std::string_view text_;
};

// A text of the table kept in a variable until it is shown (a field's title chosen in a loop,
// a menu's entries): written TextKey("…") where the text stands, never converted silently.
class TextKey {
  public:
    template <std::size_t N>
    explicit consteval TextKey(const char (&text)[N]) : text_(text, N - 1) {}
    constexpr std::string_view text() const { return text_; }
    bool operator==(const TextKey&) const = default;

  private:
    std::string_view text_;
};

// Looks the key up in Resources/Localizable.json; without arguments the text is returned
// as it stands ("%" stays literal).
std::string L(LiteralText key);
std::string L(TextKey key);

namespace detail {
// Formats the looked-up text printf-style: "%@" (text), "%d"/"%ld"/"%lld"/"%u" (integers),
// "%f"/"%.1f"/"%g" (numbers, always with a point), "%%", positions as "%1$@".
std::string formatText(std::string_view key, const std::vector<LArgument>& arguments);

template <class... Args>
std::vector<LArgument> arguments(const Args&... args) {
    auto convert = [](const auto& value) -> LArgument {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_floating_point_v<T>)
            return static_cast<double>(value);
        else if constexpr (std::is_integral_v<T>)
            return static_cast<long long>(value);
        else
            return std::string(value);
    };
    return {convert(args)...};
}
}  // namespace detail

// The looked-up text with its placeholders filled (see detail::formatText).
template <class... Args>
requires(sizeof...(Args) > 0) std::string L(LiteralText key, const Args&... args) {
    return detail::formatText(key.text(), detail::arguments(args...));
}
template <class... Args>
requires(sizeof...(Args) > 0) std::string L(TextKey key, const Args&... args) {
    return detail::formatText(key.text(), detail::arguments(args...));
}

}  // namespace talvian

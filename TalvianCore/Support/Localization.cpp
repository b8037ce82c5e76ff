/*
 * Turns keys into shown text: a JSON table loaded once from the resources folder maps each key to
 * its text, and formatText fills printf-style placeholders from LArgument values. A missing table
 * or entry falls back to the key itself, so lookups never fail. Numbers go through formatNumber,
 * which rebuilds the conversion to take a long long or a double whatever length modifier the text
 * wrote.
 */
#include "Localization.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace talvian {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// The table is read once, on first use; a missing or unreadable table leaves every
// key as its own text, which is the Chinese text the user should see anyway. It is never
// destroyed: a thread its caller stopped waiting for (a media load abandoned on a cancel) may
// still build its sentence while exit() runs the static destructors.
const Table& table() {
    static const Table& kept = *new Table([] {
        Table entries;
        std::ifstream file(resourcesFolder() / "Localizable.json", std::ios::binary);
        if (!file) return entries;
        // Parsing without exceptions yields a discarded value on malformed JSON, which is not an
        // object, so a broken file gives an empty table.
        auto json = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
        if (!json.is_object()) return entries;
        // Entries whose value is not a string are skipped, so their keys show as themselves.
        for (auto& [key, value] : json.items())
            if (value.is_string()) entries.emplace(key, value.get<std::string>());
        return entries;
    }());
    return kept;
}

std::string lookUp(std::string_view key) {
    const auto& entries = table();
    auto found = entries.find(key);
    return found == entries.end() ? std::string(key) : found->second;
}

std::string formatNumber(const std::string& spec, const LArgument& argument) {
    // snprintf formats with the C locale's point: the process never changes LC_NUMERIC
    // away from "C" (the application sets it back after Qt starts).
    char buffer[128];
    // The spec always ends in its conversion letter: formatText passes spec plus conversion, and
    // textOf passes "g".
    char conversion = spec.back();
    bool floating = conversion == 'f' || conversion == 'g' || conversion == 'e' || conversion == 'F' ||
                    conversion == 'G' || conversion == 'E';
    if (floating) {
        double value = 0;
        if (auto* d = std::get_if<double>(&argument)) value = *d;
        if (auto* i = std::get_if<long long>(&argument)) value = static_cast<double>(*i);
        std::string format = "%";
        for (char c : spec)
            if (c != 'l' && c != 'L') format.push_back(c);
        std::snprintf(buffer, sizeof buffer, format.c_str(), value);
        return buffer;
    }
    long long value = 0;
    if (auto* i = std::get_if<long long>(&argument)) value = *i;
    // A double given to an integer placeholder is truncated toward zero, so 2.9 prints as 2.
    if (auto* d = std::get_if<double>(&argument)) value = static_cast<long long>(*d);
    std::string format = "%";
    for (char c : spec)
        if (c != 'l' && c != 'q' && c != 'z' && c != 'h') format.push_back(c);
    // Every integer conversion is widened to long long to match the argument: "ld" becomes "%d",
    // then "%lld".
    format.insert(format.size() - 1, "ll");
    if (conversion == 'u')
        std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned long long>(value));
    else
        std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    return buffer;
}

std::string textOf(const LArgument& argument) {
    if (auto* text = std::get_if<std::string>(&argument)) return *text;
    if (auto* i = std::get_if<long long>(&argument)) return std::to_string(*i);
    // A double shown as text goes through "%g": 0.5 gives "0.5", and 1e20 gives "1e+20".
    return formatNumber("g", argument);
}

}  // namespace

const std::filesystem::path& executableFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code error;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        // If the link cannot be read, the working folder is used; with the error code set, that
        // path comes back empty when it too fails.
        if (error) return std::filesystem::current_path(error);
        return exe.parent_path();
    }();
    return folder;
}

const std::filesystem::path& resourcesFolder() {
    static const std::filesystem::path folder = [] {
        auto exe = executableFolder();
        std::error_code error;
        if (std::filesystem::is_directory(exe / "Resources", error)) return exe / "Resources";
        // Normalised so the installed layout reads plainly: /usr/bin/../share/talvian becomes
        // /usr/share/talvian.
        return (exe / ".." / "share" / "talvian").lexically_normal();
    }();
    return folder;
}

std::string L(LiteralText key) {
    return lookUp(key.text());
}

std::string L(TextKey key) {
    return lookUp(key.text());
}

std::string detail::formatText(std::string_view key, const std::vector<LArgument>& arguments) {
    std::string format = lookUp(key);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out.push_back(format[i]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        // Optional position "N$".
        std::size_t position = 0;
        std::size_t k = j;
        while (k < format.size() && format[k] >= '0' && format[k] <= '9')
            position = position * 10 + static_cast<std::size_t>(format[k++] - '0');
        // Digits count as a position only when a '$' follows and they are not 0. Otherwise j stays
        // just past the '%', and the digits are read again below as a width, as in "%5d".
        if (k < format.size() && format[k] == '$' && position > 0) {
            j = k + 1;
        } else {
            position = 0;
        }
        std::string spec;
        while (j < format.size() &&
               std::string_view("-+ #0123456789.lqzh").find(format[j]) != std::string_view::npos)
            spec.push_back(format[j++]);
        if (j >= format.size()) {
            out.append(format, i, std::string::npos);
            break;
        }
        char conversion = format[j];
        // Positioned placeholders do not advance next: in "%2$@ %@" the first takes argument 2 and
        // the second takes argument 1.
        std::size_t index = position > 0 ? position - 1 : next++;
        const LArgument empty = std::string();
        // A placeholder beyond the given arguments gets an empty string, which prints as nothing
        // for text and as a zero for a number.
        const LArgument& argument = index < arguments.size() ? arguments[index] : empty;
        if (conversion == '@' || conversion == 's') {
            out += textOf(argument);
        } else if (std::string_view("dioxXufFeEgG").find(conversion) != std::string_view::npos) {
            out += formatNumber(spec + conversion, argument);
        } else {
            // An unknown conversion is kept literally together with its flags, so "%5k" stays
            // "%5k".
            out.append(format, i, j - i + 1);
        }
        i = j;
    }
    return out;
}

}  // namespace talvian

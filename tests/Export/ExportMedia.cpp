/*
 * Builds generated audio sources and reads back export results for the tests by running ffmpeg and
 * ffprobe through the shell. makeIndexedSource writes a float WAV whose samples follow
 * indexedSample, so the output of samplesOf can be compared with that formula sample by sample.
 * audioStreamOf and durationOf report what ffprobe sees. Each command's standard output passes
 * through captured, which writes it to a temporary file and reads it back. projectOf and digestOf
 * build a project and a file hash with the program's own probe and fingerprint code.
 */
#include "ExportMedia.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Model/CoreTypes.h"
#include "Process/MediaProbe.h"
#include "Support/Cancellation.h"
#include "Support/FileIdentity.h"
#include "Support/MediaFingerprint.h"
#include "TestSupport.h"

namespace talvian::test {

namespace {

// 2^21: (frame + 1) × (channel + 1) stays below 2^24 for the short sources of the tests.
constexpr double kIndexScale = 2097152.0;

// Redirects the command's standard output into a temporary file named after the process id, then
// reads and deletes it. A nonzero exit status fails the test without stopping it, and whatever
// text was written is still returned. Every call in one process uses the same file name.
std::string captured(const std::string& command) {
    auto output = std::filesystem::temp_directory_path() / ("talvian-probe-" + std::to_string(::getpid()));
    EXPECT_EQ(shell(command + " > " + shellQuote(output.string())), 0) << command;
    auto text = readFile(output);
    std::filesystem::remove(output);
    return text;
}

}  // namespace

// Even channels are positive and odd channels negative; the value is a whole number over 2^21. For
// example, frame 99 of channel 2 gives 100 × 3 / 2097152, and frame 0 of channel 1 gives −2 /
// 2097152.
float indexedSample(std::int64_t frame, int channel) {
    double sign = channel % 2 == 0 ? 1 : -1;
    return static_cast<float>(sign * static_cast<double>(frame + 1) * (channel + 1) / kIndexScale);
}

// Each channel gets one aevalsrc expression, and the expressions are joined by "|", where n is the
// frame index. For two channels this gives "(n+1)*1/2097152|-(n+1)*2/2097152", which is the same
// formula as indexedSample.
void makeIndexedSource(const std::filesystem::path& file, std::int64_t sampleRate, int channels,
                       const std::string& layout, double seconds) {
    std::string expressions;
    for (int c = 0; c < channels; ++c) {
        if (c > 0) expressions += "|";
        // The literal divisor must stay equal to kIndexScale, or the generated samples stop
        // matching indexedSample.
        expressions += (c % 2 == 0 ? "" : "-") + std::string("(n+1)*") + std::to_string(c + 1) + "/2097152";
    }
    std::string source = "aevalsrc=exprs='" + expressions + "':s=" + std::to_string(sampleRate) +
                         ":d=" + std::to_string(seconds);
    // When a layout is named, one ffmpeg run writes the WAV with that layout directly.
    if (!layout.empty()) {
        source += ":channel_layout=" + layout;
        makeMedia("-f lavfi -i \"" + source + "\" -c:a pcm_f32le", file);
        return;
    }
    // ffmpeg names a layout for every source it generates; raw samples read without a guess
    // give a WAV whose channel mask is 0.
    const auto raw = file.parent_path() / (file.filename().string() + ".f32");
    // Without a layout, the samples first go to a raw float file beside the target. That file is
    // then read back with the rate and channel count given explicitly and layout guessing turned
    // off, and it is removed afterwards.
    makeMedia("-f lavfi -i \"" + source + "\" -f f32le", raw);
    makeMedia("-f f32le -ar " + std::to_string(sampleRate) + " -ac " + std::to_string(channels) +
                  " -guess_layout_max 0 -i " + shellQuote(raw.string()) + " -c:a pcm_f32le",
              file);
    std::filesystem::remove(raw);
}

// Decodes the first audio stream to raw little-endian floats on standard output. Trailing bytes
// that do not make up a whole float are dropped, and empty output gives an empty vector.
std::vector<float> samplesOf(const std::filesystem::path& file) {
    auto raw = captured("ffmpeg -nostdin -v error -i " + shellQuote(file.string()) +
                        " -map 0:a:0 -c:a pcm_f32le -f f32le -");
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

// The parse is called with exceptions turned off, so unreadable text gives a value that is not an
// object. That case, and a reply without streams, both return a null json, and indexing a null
// json in a caller also yields null.
nlohmann::json audioStreamOf(const std::filesystem::path& file) {
    auto text =
        captured("ffprobe -v error -select_streams a:0 -show_streams -of json " + shellQuote(file.string()));
    auto answer = nlohmann::json::parse(text, nullptr, false);
    if (!answer.is_object() || !answer.contains("streams") || answer["streams"].empty()) return {};
    return answer["streams"][0];
}

// If ffprobe prints nothing numeric, std::stod throws, and the throw fails the calling test.
double durationOf(const std::filesystem::path& file) {
    auto text =
        captured("ffprobe -v error -show_entries format=duration -of csv=p=0 " + shellQuote(file.string()));
    return std::stod(text);
}

// Keeps only the names that start with a dot, in the sorted order that entriesOf gives.
std::vector<std::string> hiddenEntries(const std::filesystem::path& folder) {
    auto names = entriesOf(folder);
    names.erase(
        std::remove_if(names.begin(), names.end(), [](const std::string& name) { return name[0] != '.'; }),
        names.end());
    return names;
}

// Lists only the folder's direct entries, not anything deeper. A missing folder makes the
// directory iterator throw.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Describes the file as it is right now: its size and modification time, a fresh probe, and the
// cuts exactly as given. No analysis is run, so the cuts are not checked against the sound.
CutProject projectOf(const std::filesystem::path& source, std::vector<CutRegion> cuts) {
    auto metadata = SourceMetadata::read(source);
    CutProject project;
    project.source = source.string();
    project.sourceBytes = metadata.bytes;
    project.modifiedAt = metadata.modifiedAt;
    project.info = MediaProbe::probe(source, makeCancellation());
    project.cuts = std::move(cuts);
    return project;
}

// The token is never cancelled, so the hash always reads the whole file.
std::string digestOf(const std::filesystem::path& file) {
    Cancellation never;
    return MediaFingerprint::sha256(file, never);
}

}  // namespace talvian::test

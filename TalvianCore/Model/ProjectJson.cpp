#include "ProjectJson.h"

#include <set>
#include <tuple>

#include "Support/Base64.h"
#include "Support/FileIdentity.h"
#include "Support/Localization.h"
#include "Support/MediaFingerprint.h"
#include "Support/UnicodeText.h"

namespace talvian {

namespace ProjectJson {

namespace {

using nlohmann::json;
using StrictJson::elementPath;
using StrictJson::ObjectReader;
using StrictJson::readNumber;

json diagnosticsJson(const DetectionDiagnostics& diagnostics) {
    json object = {{"noiseFloorDB", diagnostics.noiseFloorDB},
                   {"thresholdDB", diagnostics.thresholdDB},
                   {"dynamicRangeDB", diagnostics.dynamicRangeDB}};
    if (diagnostics.warning) object["warning"] = *diagnostics.warning;
    return object;
}

MediaInfo readInfo(const ObjectReader& reader) {
    MediaInfo info;
    info.duration = reader.number("duration");
    info.width = reader.int64("width");
    info.height = reader.int64("height");
    info.hasVideo = reader.boolean("hasVideo");
    info.hasAudio = reader.boolean("hasAudio");
    info.audioTracks = reader.int64("audioTracks");
    info.bytes = reader.int64("bytes");
    info.frameRate = reader.number("frameRate");
    return info;
}

// A version 4 UUID from the first 16 bytes of a SHA-256 digest (64 hexadecimal digits).
Uuid uuidFromDigest(const std::string& digest) {
    Uuid id;
    for (std::size_t i = 0; i < id.bytes.size(); ++i)
        id.bytes[i] = static_cast<std::uint8_t>(std::stoul(digest.substr(2 * i, 2), nullptr, 16));
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

// A cut that repeats an earlier one in everything it records (id, range, decision) is the same
// cut written twice (a file edited by hand, two lists joined): kept, it would show a second row
// that is the first and count its pause twice. It is read once. A cut that differs in anything
// is another cut, even at the same range under another id: which of two such the user meant is
// not for the reader to guess.
void mergeRepeatedCuts(std::vector<CutRegion>& cuts) {
    // Ordered by everything a cut records, so a long hostile list costs no more than sorting it.
    std::set<std::tuple<Uuid, double, double, bool>> seen;
    std::vector<CutRegion> kept;
    kept.reserve(cuts.size());
    for (const CutRegion& cut : cuts)
        if (seen.emplace(cut.id, cut.start, cut.end, cut.remove).second) kept.push_back(cut);
    cuts = std::move(kept);
}

// A cut whose id an earlier cut already has would show as a second row that review cannot tell
// from the first, and every decision on one would land on the other. Refusing the file would make
// a session backup that holds such a list unrecoverable, so the later cut gets an id of its own.
// It is derived from its old id and its place rather than drawn at random: every read of one file
// gives the same project, so an edit still equals the file it was read from.
void giveRepeatedIdsTheirOwn(std::vector<CutRegion>& cuts) {
    std::set<Uuid> taken;
    for (const CutRegion& cut : cuts) taken.insert(cut.id);
    if (taken.size() == cuts.size()) return;
    std::set<Uuid> seen;
    for (std::size_t index = 0; index < cuts.size(); ++index) {
        CutRegion& cut = cuts[index];
        if (seen.insert(cut.id).second) continue;
        std::string seed = cut.id.string() + "#" + std::to_string(index);
        Uuid own;
        do {
            seed = MediaFingerprint::sha256(std::string_view(seed));
            own = uuidFromDigest(seed);
        } while (!taken.insert(own).second);
        cut.id = own;
        seen.insert(own);
    }
}

CutOptions readOptions(const ObjectReader& reader) {
    CutOptions options;
    options.mode = DetectionMode::fixed;
    if (auto mode = reader.optionalString("mode")) {
        auto parsed = detectionModeFromRaw(*mode);
        // The unknown text is the file's own: the detail names the member only.
        if (!parsed) StrictJson::refuse(StrictJson::Fault::unknownValue, reader.pathOf("mode"));
        options.mode = *parsed;
    }
    options.thresholdDB = reader.number("thresholdDB");
    options.minimumSilence = reader.number("minimumSilence");
    options.padding = reader.number("padding");
    options.paddingRight = reader.optionalNumber("paddingRight");
    return options;
}

}  // namespace

// ---- The source path ----------------------------------------------------------------------

std::string sourceText(const std::string& source) {
    return decodeLossy(source);
}

std::optional<std::string> sourcePathBytesText(const std::string& source) {
    if (isValidUtf8(source)) return std::nullopt;
    return encodeBase64(source);
}

// ---- Review projects --------------------------------------------------------------------

json toJson(const CutProject& project) {
    json options = {{"mode", rawValue(project.options.mode)},
                    {"thresholdDB", project.options.thresholdDB},
                    {"minimumSilence", project.options.minimumSilence},
                    {"padding", project.options.padding}};
    if (project.options.paddingRight) options["paddingRight"] = *project.options.paddingRight;

    const MediaInfo& info = project.info;
    json infoObject = {{"duration", info.duration}, {"width", info.width},
                       {"height", info.height},     {"hasVideo", info.hasVideo},
                       {"hasAudio", info.hasAudio}, {"audioTracks", info.audioTracks},
                       {"bytes", info.bytes},       {"frameRate", info.frameRate}};

    json cuts = json::array();
    for (const auto& cut : project.cuts)
        cuts.push_back(
            {{"id", cut.id.string()}, {"start", cut.start}, {"end", cut.end}, {"remove", cut.remove}});

    json waveform = json::array();
    for (double value : project.waveform) waveform.push_back(value);

    json document = {{"version", project.version},
                     {"source", sourceText(project.source)},
                     {"sourceBytes", project.sourceBytes},
                     {"modifiedAt", project.modifiedAt},
                     {"info", std::move(infoObject)},
                     {"options", std::move(options)},
                     {"cuts", std::move(cuts)},
                     {"waveform", std::move(waveform)}};
    if (project.diagnostics) document["diagnostics"] = diagnosticsJson(*project.diagnostics);
    if (project.effectiveThresholdDB) document["effectiveThresholdDB"] = *project.effectiveThresholdDB;
    if (project.packagedSource)
        document["packagedSource"] = {{"relativePath", project.packagedSource->relativePath},
                                      {"sha256", project.packagedSource->sha256}};
    if (project.sourceSHA256) document["sourceSHA256"] = *project.sourceSHA256;
    if (const auto bytes = sourcePathBytesText(project.source)) document[kSourcePathBytesKey] = *bytes;
    return document;
}

CutProject fromJson(const json& value, const std::string& path) {
    ObjectReader reader(value, path);
    CutProject project;
    project.version = reader.int64("version");
    project.source = reader.string("source");
    if (const auto bytes = reader.optionalString(kSourcePathBytesKey)) {
        auto exact = decodeBase64(*bytes);
        if (!exact) StrictJson::refuse(StrictJson::Fault::unusablePath, reader.pathOf(kSourcePathBytesKey));
        project.source = std::move(*exact);
    }
    // A path the system cannot name is never a recording: with a NUL, every system call would
    // end the name early and read or write another file than the project shows.
    if (!isNamablePath(project.source))
        StrictJson::refuse(StrictJson::Fault::unusablePath, reader.pathOf("source"));
    project.sourceBytes = reader.int64("sourceBytes");
    project.modifiedAt = reader.number("modifiedAt");
    project.info = readInfo(reader.object("info"));
    project.options = readOptions(reader.object("options"));

    const json& cuts = reader.array("cuts");
    project.cuts.reserve(cuts.size());
    for (std::size_t index = 0; index < cuts.size(); ++index) {
        ObjectReader cut(cuts[index], elementPath(reader.pathOf("cuts"), index));
        CutRegion region;
        region.id = cut.uuid("id");
        region.start = cut.number("start");
        region.end = cut.number("end");
        region.remove = cut.boolean("remove");
        project.cuts.push_back(region);
    }
    mergeRepeatedCuts(project.cuts);
    giveRepeatedIdsTheirOwn(project.cuts);

    const json& waveform = reader.array("waveform");
    project.waveform.reserve(waveform.size());
    for (std::size_t index = 0; index < waveform.size(); ++index)
        project.waveform.push_back(
            readNumber(waveform[index], elementPath(reader.pathOf("waveform"), index)));

    if (reader.optional("diagnostics")) {
        ObjectReader diagnostics = reader.object("diagnostics");
        DetectionDiagnostics result;
        result.noiseFloorDB = diagnostics.number("noiseFloorDB");
        result.thresholdDB = diagnostics.number("thresholdDB");
        result.dynamicRangeDB = diagnostics.number("dynamicRangeDB");
        result.warning = diagnostics.optionalString("warning");
        project.diagnostics = result;
    }
    project.effectiveThresholdDB = reader.optionalNumber("effectiveThresholdDB");
    if (reader.optional("packagedSource")) {
        ObjectReader packaged = reader.object("packagedSource");
        project.packagedSource = PackagedSource{packaged.string("relativePath"), packaged.string("sha256")};
    }
    project.sourceSHA256 = reader.optionalString("sourceSHA256");
    return project;
}

std::string encode(const CutProject& project, Style style, CompactSpans* spans) {
    try {
        project.validateStructure();
        return style == Style::compact ? encodeCompactDocument(project, spans)
                                       : StrictJson::dump(toJson(project), style);
    } catch (const MediaError& error) {
        throw MediaError(L("无法写入剪辑项目：%@", error.message()), error.diagnostics());
    }
}

CutProject decode(std::string_view bytes) {
    return fromJson(StrictJson::parse(bytes));
}

}  // namespace ProjectJson

}  // namespace talvian

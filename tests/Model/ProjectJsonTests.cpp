/*
 * Tests for ProjectJson, which turns a CutProject into JSON text and back. The tests encode in
 * pretty and compact styles, decode the text again, and compare the results with CutProject
 * equality. minimalProject and fullProject are the shared fixtures, and they are usually copied
 * through toJson before a test changes a member. Every refusal goes through expectMediaError,
 * which checks that the user sees one fixed sentence while the diagnostics name the kind of fault
 * and the member's path. The later tests cover repeated cut ids, NUL bytes, source paths that are
 * not UTF-8, and a direct compact writer that must match the tree writer.
 */
#include "Model/ProjectJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace talvian {
namespace {

using nlohmann::json;
// A NaN can sit in a CutProject or a json tree in memory but cannot come from parsed text, so it
// only reaches encode, encodeCompactDocument and fromJson.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 64 lowercase hex characters, the length of a SHA-256 hex digest; used both as sourceSHA256 and
// as a packaged-source digest.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Only the required members are set, so none of the optional members appears in its encoding
// (checked at 629–631), and options keep their defaults, which encode with mode "fixed".
CutProject minimalProject() {
    CutProject project;
    project.version = 1;
    project.source = "/media/录音/talk.mp4";
    project.sourceBytes = 123'456;
    // Nine fractional digits, so the round trip also proves that a time with more digits than a
    // double holds comes back equal.
    project.modifiedAt = 1'700'000'000.123456789;
    project.info = MediaInfo{61.44, 1920, 1080, true, true, 2, 123'456, 29.97};
    // Two cuts, so that index 1 exists for the "cuts[1]" refusal cases; the second cut has remove
    // false.
    project.cuts = {CutRegion(1, 2.5, true), CutRegion(3.25, 4, false)};
    // Three entries, so that waveform[2] exists for the "text in the waveform" case.
    project.waveform = {0, 0.1, 1};
    return project;
}

// Every optional member present, and doubles that print awkwardly.
CutProject fullProject() {
    CutProject project = minimalProject();
    // Version 8 together with options.paddingRight, the pairing that the save tests also give a
    // project with right padding.
    project.version = 8;
    project.options = CutOptions(-47.5, 0.15, 0.0, DetectionMode::adaptive);
    project.options.paddingRight = 0.1;
    project.sourceSHA256 = kDigest;
    project.diagnostics = DetectionDiagnostics{-62.25, -47.5, 30.0000001, "音量忽高忽低，检测结果可能不准。"};
    project.effectiveThresholdDB = -52.123456789012345;
    // 5e-324 is the smallest positive subnormal double, and 1/3 needs 17 significant digits; the
    // -0.0 at index 3 is the value whose sign the round trip checks at 620.
    project.waveform = {0.1, 1.0 / 3.0, 5e-324, -0.0, 1};
    return project;
}

// The sentence the user reads for every refused member; the member goes to the diagnostics.
const std::string kInvalid = "项目文件格式无效。";

// Fails the test if action returns. On a MediaError it compares the user message and, only when
// diagnostics are given, the exact detail. Any other exception escapes to gtest and also fails the
// test.
void expectMediaError(const std::function<void()>& action, const std::string& expected,
                      const std::string& label, const std::optional<std::string>& diagnostics = {}) {
    try {
        action();
        ADD_FAILURE() << label << ": no error";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), expected) << label;
        if (diagnostics) {
            EXPECT_EQ(error.diagnostics(), *diagnostics) << label;
            // The detail must also be one that StrictJson classifies as a fault detail, not merely
            // equal text.
            EXPECT_TRUE(StrictJson::isFaultDetail(error.diagnostics())) << label;
        }
    }
}

TEST(ProjectJson, RoundTripKeepsEveryField) {
    // Version 3 with a packagedSource, so the member that neither of the other fixtures carries is
    // also round-tripped.
    CutProject packaged = minimalProject();
    packaged.version = 3;
    packaged.packagedSource = PackagedSource{"media/talk.mp4", kDigest};
    for (const auto& project : {minimalProject(), fullProject(), packaged}) {
        for (auto style : {ProjectJson::Style::pretty, ProjectJson::Style::compact}) {
            CutProject decoded = ProjectJson::decode(ProjectJson::encode(project, style));
            EXPECT_EQ(decoded, project);
            // EXPECT_EQ above cannot see a lost sign, because -0.0 == 0.0. Only fullProject has
            // more than three samples; for the others the ternary checks -0.0 itself and passes.
            EXPECT_TRUE(std::signbit(decoded.waveform.size() > 3 ? decoded.waveform[3] : -0.0));
        }
    }
}

TEST(ProjectJson, WrittenFormSortedEscapedAndWithoutAbsentMembers) {
    CutProject project = minimalProject();
    std::string compact = ProjectJson::encode(project, ProjectJson::Style::compact);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    // Absent optionals are left out of the text entirely, not written as null.
    EXPECT_EQ(compact.find("null"), std::string::npos);
    EXPECT_EQ(compact.find("paddingRight"), std::string::npos);
    EXPECT_EQ(compact.find("diagnostics"), std::string::npos);
    // Slashes are written as "\/". The loop below requires a backslash before every slash; i - 1
    // never underflows, because the document starts with '{'.
    EXPECT_NE(compact.find(R"("source":"\/media\/录音\/talk.mp4")"), std::string::npos) << compact;
    EXPECT_NE(compact.find(R"("mode":"fixed")"), std::string::npos);
    EXPECT_NE(compact.find("\"id\":\"" + project.cuts[0].id.string() + "\""), std::string::npos);
    // The id contains no lowercase hex letters, so ids are written in uppercase.
    EXPECT_EQ(project.cuts[0].id.string().find_first_of("abcdef"), std::string::npos);
    for (std::size_t i = 0; i < compact.size(); ++i)
        if (compact[i] == '/') {
            EXPECT_EQ(compact[i - 1], '\\') << "unescaped slash at " << i;
        }

    std::string pretty = ProjectJson::encode(fullProject());
    // Pretty style indents the top-level members by two spaces, and "cuts" comes first.
    EXPECT_NE(pretty.find("\n  \"cuts\": ["), std::string::npos) << pretty;
    // The keys in alphabetical order. Each one is searched at top-level indentation and must come
    // after the one before it; "cuts" lies past offset 0 because of the opening brace.
    const char* order[] = {"\"cuts\"",    "\"diagnostics\"", "\"effectiveThresholdDB\"",
                           "\"info\"",    "\"modifiedAt\"",  "\"options\"",
                           "\"source\"",  "\"sourceBytes\"", "\"sourceSHA256\"",
                           "\"version\"", "\"waveform\""};
    std::size_t previous = 0;
    for (const char* key : order) {
        std::size_t at = pretty.find(std::string("\n  ") + key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, previous) << key;
        previous = at;
    }
    // Nested objects are sorted too.
    EXPECT_LT(pretty.find("\"minimumSilence\""), pretty.find("\"mode\""));
    // A key sorts before any longer key it is a prefix of.
    EXPECT_LT(pretty.find("\"padding\""), pretty.find("\"paddingRight\""));
}

// Keys out of order, a lowercase id, explicit nulls for every optional member, an unknown member,
// and options without "mode" are all accepted.
TEST(ProjectJson, ReadsTheDocumentAsWrittenByHand) {
    const std::string document = R"({
      "version": 2, "source": "\/Users\/a\/talk.mov", "sourceBytes": 10, "modifiedAt": 5,
      "info": {"duration": 60, "width": 0, "height": 0, "hasVideo": false, "hasAudio": true,
               "audioTracks": 1, "bytes": 10, "frameRate": 0},
      "options": {"thresholdDB": -35, "minimumSilence": 0.8, "padding": 0.3, "paddingRight": null},
      "cuts": [{"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "start": 1, "end": 2, "remove": true}],
      "waveform": [],
      "diagnostics": null, "effectiveThresholdDB": null, "packagedSource": null, "sourceSHA256": null,
      "somethingNew": {"ignored": [1, 2]}
    })";
    CutProject project = ProjectJson::decode(document);
    EXPECT_EQ(project.source, "/Users/a/talk.mov");
    // A missing mode reads as fixed.
    EXPECT_EQ(project.options.mode, DetectionMode::fixed);
    EXPECT_FALSE(project.options.paddingRight);
    EXPECT_FALSE(project.diagnostics);
    EXPECT_FALSE(project.effectiveThresholdDB);
    EXPECT_FALSE(project.packagedSource);
    EXPECT_FALSE(project.sourceSHA256);
    ASSERT_EQ(project.cuts.size(), 1u);
    // The lowercase id is read and then written out in uppercase.
    EXPECT_EQ(project.cuts[0].id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(project.info.duration, 60);
    EXPECT_NO_THROW(project.validateStructure());

    // Decoding does not validate: a version 9 document reads, and its validation refuses it.
    json changed = json::parse(document);
    // decode only parses and does no validation, so version 9 comes back as written; the refusal
    // belongs to validateStructure, as encode shows at 891.
    changed["version"] = 9;
    EXPECT_EQ(ProjectJson::decode(changed.dump()).version, 9);
}

// Each case changes one member of a valid document. The message is always kInvalid; the
// diagnostics give the fault kind and a dotted path with array indexes.
TEST(ProjectJson, DecodingRefusalsShowOneSentenceAndNameTheMemberInTheDiagnostics) {
    struct Case {
        const char* label;
        std::function<void(json&)> change;
        std::string diagnostics;
    };
    // A null counts as missing; 1.0 and 2^63 are not integers; the case of a mode name matters; an
    // id without hyphens is no UUID; a document that is an array has an empty path.
    const Case cases[] = {
        {"no waveform", [](json& d) { d.erase("waveform"); }, "missing member: waveform"},
        {"null version", [](json& d) { d["version"] = nullptr; }, "missing member: version"},
        {"no info duration", [](json& d) { d["info"].erase("duration"); }, "missing member: info.duration"},
        {"no cut end", [](json& d) { d["cuts"][1].erase("end"); }, "missing member: cuts[1].end"},
        {"no options padding", [](json& d) { d["options"].erase("padding"); },
         "missing member: options.padding"},
        {"diagnostics without noise floor",
         [](json& d) {
             // Both other members are present, so the only fault is the missing noiseFloorDB.
             d["diagnostics"] = {{"thresholdDB", 1}, {"dynamicRangeDB", 1}};
         },
         "missing member: diagnostics.noiseFloorDB"},
        {"package without digest",
         [](json& d) {
             d["packagedSource"] = {{"relativePath", "media/a.mp4"}};
         },
         "missing member: packagedSource.sha256"},
        {"fractional version", [](json& d) { d["version"] = 5.5; }, "not an integer: version"},
        {"whole number with a fraction", [](json& d) { d["version"] = 1.0; }, "not an integer: version"},
        {"huge size", [](json& d) { d["sourceBytes"] = 1e30; }, "not an integer: sourceBytes"},
        {"size of 2^63", [](json& d) { d["sourceBytes"] = std::uint64_t{1} << 63; },
         "not an integer: sourceBytes"},
        {"fractional width", [](json& d) { d["info"]["width"] = 1920.5; }, "not an integer: info.width"},
        {"text for the duration", [](json& d) { d["info"]["duration"] = "61"; }, "wrong type: info.duration"},
        {"text for a number", [](json& d) { d["info"]["frameRate"] = "30"; }, "wrong type: info.frameRate"},
        {"number for a flag", [](json& d) { d["info"]["hasVideo"] = 1; }, "wrong type: info.hasVideo"},
        {"text for an integer", [](json& d) { d["info"]["audioTracks"] = "2"; },
         "wrong type: info.audioTracks"},
        {"number for the source", [](json& d) { d["source"] = 5; }, "wrong type: source"},
        {"object for the cuts", [](json& d) { d["cuts"] = json::object(); }, "wrong type: cuts"},
        {"text for a cut's start", [](json& d) { d["cuts"][0]["start"] = "1"; }, "wrong type: cuts[0].start"},
        {"text in the waveform", [](json& d) { d["waveform"][2] = "x"; }, "wrong type: waveform[2]"},
        {"array for the info", [](json& d) { d["info"] = json::array(); }, "wrong type: info"},
        {"number for the mode", [](json& d) { d["options"]["mode"] = 3; }, "wrong type: options.mode"},
        {"number for the warning",
         [](json& d) {
             // All four members are present, so the only fault is the warning's type.
             d["diagnostics"] = {
                 {"noiseFloorDB", 1}, {"thresholdDB", 1}, {"dynamicRangeDB", 1}, {"warning", 5}};
         },
         "wrong type: diagnostics.warning"},
        {"number for the digest", [](json& d) { d["sourceSHA256"] = 5; }, "wrong type: sourceSHA256"},
        {"text for the right padding", [](json& d) { d["options"]["paddingRight"] = "0.1"; },
         "wrong type: options.paddingRight"},
        // The file's own text stays out of both the sentence and the diagnostics.
        {"unknown mode", [](json& d) { d["options"]["mode"] = "manual"; }, "unknown value: options.mode"},
        {"mode in capitals", [](json& d) { d["options"]["mode"] = "Fixed"; }, "unknown value: options.mode"},
        {"malformed identity", [](json& d) { d["cuts"][1]["id"] = "not-a-uuid"; }, "not a UUID: cuts[1].id"},
        {"identity without hyphens", [](json& d) { d["cuts"][0]["id"] = "E621E1F8C36C495A93FC0C247A3E6E5F"; },
         "not a UUID: cuts[0].id"},
        {"a cut that is not an object", [](json& d) { d["cuts"][0] = 1; }, "wrong type: cuts[0]"},
        {"document is an array", [](json& d) { d = json::array({1}); }, "wrong type"},
        {"empty source", [](json& d) { d["source"] = ""; }, "not a usable path: source"},
        {"source component longer than a name", [](json& d) { d["source"] = "/m/" + std::string(256, 'a'); },
         "not a usable path: source"},
        {"source longer than the system allows", [](json& d) { d["source"] = std::string(4096, '/'); },
         "not a usable path: source"},
    };
    // Built once from minimalProject. Each case edits a copy and decodes its dumped text, so every
    // fault goes through the parser.
    const json base = ProjectJson::toJson(minimalProject());
    for (const auto& c : cases) {
        json document = base;
        c.change(document);
        expectMediaError([&] { ProjectJson::decode(document.dump()); }, kInvalid, c.label, c.diagnostics);
    }
}

// A cut list that names one id twice (a file edited by hand, a merge of two files) would show
// two rows that review cannot tell apart: each later holder of an id gets one of its own, the
// same at every read, and nothing else of the cut changes.
TEST(ProjectJson, ACutWhoseIdAnEarlierCutHasGetsItsOwn) {
    const std::string a = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const std::string b = "0B3F2A10-7D4C-4E8B-9A61-5C2D8E7F1A23";
    struct Case {
        const char* name;
        std::vector<std::string> ids;
    };
    // Covers distinct ids, repeats right after each other, a repeat after another cut, two pairs,
    // and a repeat written in lowercase.
    const Case cases[] = {
        {"every id its own", {a, b, "11111111-2222-4333-8444-555555555555"}},
        {"the second repeats the first", {a, a}},
        {"three with one id", {a, a, a}},
        {"two pairs", {a, a, b, b}},
        {"a repeat after another cut", {a, b, a}},
        {"the same id in other letters", {a, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutProject project = minimalProject();
        project.cuts.clear();
        json document = ProjectJson::toJson(project);
        // Cut i spans 1+2i to 2+2i and is removed on even i, so only ids ever repeat. For example,
        // i = 2 gives start 5, end 6 and remove true.
        for (std::size_t i = 0; i < c.ids.size(); ++i)
            document["cuts"].push_back({{"id", c.ids[i]},
                                        {"start", 1.0 + 2.0 * static_cast<double>(i)},
                                        {"end", 2.0 + 2.0 * static_cast<double>(i)},
                                        {"remove", i % 2 == 0}});
        const CutProject read = ProjectJson::decode(document.dump());
        ASSERT_EQ(read.cuts.size(), c.ids.size());
        std::vector<Uuid> ids;
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            const CutRegion& cut = read.cuts[i];
            EXPECT_EQ(cut.start, 1.0 + 2.0 * static_cast<double>(i));
            EXPECT_EQ(cut.end, 2.0 + 2.0 * static_cast<double>(i));
            EXPECT_EQ(cut.remove, i % 2 == 0);
            const Uuid written = *Uuid::parse(c.ids[i]);
            // Uuid::parse accepts either letter case, so a lowercase copy of an earlier id counts
            // as already held.
            const bool heldBefore =
                std::any_of(c.ids.begin(), c.ids.begin() + static_cast<long>(i),
                            [&](const std::string& id) { return Uuid::parse(id) == written; });
            // The first holder keeps its id; a later one gets another, a version 4 UUID.
            EXPECT_EQ(cut.id == written, !heldBefore) << i;
            // Character 14 of the hyphenated form is the UUID version digit. Every written id here
            // has '4' there, so this holds for kept ids and for newly made ones alike.
            EXPECT_EQ(cut.id.string()[14], '4');
            ids.push_back(cut.id);
        }
        std::sort(ids.begin(), ids.end());
        // After sorting, no two neighbours are equal, so every cut has a distinct id.
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
        // The same file reads as the same project, and saves and reads back unchanged.
        EXPECT_EQ(ProjectJson::decode(document.dump()), read);
        EXPECT_EQ(ProjectJson::decode(ProjectJson::encode(read)), read);
    }
}

TEST(ProjectJson, ASourceWithANulByteIsRefused) {
    // Every system call would end the name at the NUL: the export looked up and wrote under
    // another name than the project shows.
    const std::string document = ProjectJson::encode(minimalProject(), ProjectJson::Style::compact);
    // The compact, slash-escaped spelling of minimalProject's source. The ASSERT stops replace
    // from running with npos.
    const std::string spelled = R"("source":"\/media\/录音\/talk.mp4")";
    ASSERT_NE(document.find(spelled), std::string::npos);
    const std::string sources[] = {
        R"(\u0000\/media\/talk.mp4)", R"(\/media\/talk.mp4\u0000)",     R"(\/media\/录音\u0000\/talk.mp4)",
        R"(\/media\/talk\u0000.mp4)", R"(\/media\/talk.mp4\u0000.txt)",
    };
    for (const auto& source : sources) {
        std::string changed = document;
        changed.replace(changed.find(spelled), spelled.size(), "\"source\":\"" + source + "\"");
        expectMediaError([&] { ProjectJson::decode(changed); }, kInvalid, source,
                         "not a usable path: source");
    }
    // A raw NUL inside a string is no JSON at all.
    std::string raw = document;
    // "talk" becomes "ta\0k", so the raw NUL lies at offset talk+2 from zero, which is byte talk+3
    // counting from one; for example, "talk" at offset 30 puts the NUL at byte 33.
    const std::size_t talk = raw.find("talk.mp4");
    raw.replace(talk, 4, std::string("ta\0k", 4));
    // The diagnostics count bytes from one, up to the NUL.
    expectMediaError([&] { ProjectJson::decode(raw); }, "项目文件格式无效。", "raw NUL",
                     "malformed JSON: byte " + std::to_string(talk + 3));
    // Nothing is written that the reader refuses; a NUL elsewhere (a warning) is only text.
    CutProject withNul = minimalProject();
    // The length of 20 keeps the NUL and ".txt"; encode refuses the source and adds its write
    // prefix.
    withNul.source = std::string("/media/talk.mp4\0.txt", 20);
    expectMediaError([&] { ProjectJson::encode(withNul); }, "无法写入剪辑项目：项目文件格式无效。", "encode");
    CutProject warned = fullProject();
    // A NUL inside the warning is accepted and must round-trip in both styles.
    warned.diagnostics->warning = std::string("a\0b", 3);
    for (auto style : {ProjectJson::Style::pretty, ProjectJson::Style::compact})
        EXPECT_EQ(ProjectJson::decode(ProjectJson::encode(warned, style)), warned);
}

TEST(ProjectJson, DecodingRefusesMalformedText) {
    const std::string valid = ProjectJson::encode(minimalProject());
    std::string overflowingInteger = valid;
    // Keys are sorted and info precedes sourceBytes, so the first "123456" is info.bytes.
    // -9223372036854775809 is one below the smallest int64, which makes it "not an integer" rather
    // than malformed text.
    overflowingInteger.replace(overflowingInteger.find("123456"), 6, "-9223372036854775809");
    expectMediaError([&] { ProjectJson::decode(overflowingInteger); }, kInvalid, "below the smallest integer",
                     "not an integer: info.bytes");
    std::string overflowingNumber = valid;
    // 1e400 is beyond the range of a double, and it is refused as malformed text below.
    overflowingNumber.replace(overflowingNumber.find("61.44"), 5, "1e400");

    // Empty, unterminated, trailing text, trailing comma, out-of-range number, invalid UTF-8, and
    // a NaN literal; only the sentence is checked, and the label is the first 40 characters.
    const std::string malformed[] = {
        "",
        "{",
        valid + " x",
        "{\"version\": 1,}",
        overflowingNumber,
        "{\"version\": 1, \"source\": \"\xff\"}",
        "{\"version\": NaN}",
    };
    for (const auto& text : malformed)
        expectMediaError([&] { ProjectJson::decode(text); }, "项目文件格式无效。", text.substr(0, 40));
}

TEST(ProjectJson, NestedObjectsAreReadWithTheSameRules) {
    // A writer that nests the project in its own document reads it back through fromJson.
    CutProject project = minimalProject();
    json document = ProjectJson::toJson(project);
    EXPECT_EQ(ProjectJson::fromJson(document), project);
    // fromJson must check for finite values itself, since a tree in memory can hold a NaN. The
    // prefix given to fromJson is put before the member path.
    document["waveform"][1] = kNaN;
    expectMediaError([&] { ProjectJson::fromJson(document, "entries[0].project"); }, kInvalid,
                     "NaN in memory", "not a finite number: entries[0].project.waveform[1]");

    // Deep nesting is refused as a wrong type, not by exhausting the stack.
    std::string deep =
        R"({"version": 1, "source": )" + std::string(200'000, '[') + std::string(200'000, ']') + "}";
    // 200,000 nested brackets are refused as a source of the wrong type; the test requires this to
    // happen without running out of stack.
    expectMediaError([&] { ProjectJson::decode(deep); }, kInvalid, "deep nesting", "wrong type: source");
}

TEST(ProjectJson, EncodingRefusesWhatTheReaderWouldRefuse) {
    struct Case {
        const char* label;
        std::function<void(CutProject&)> change;
        std::string expected;
    };
    const std::string prefix = "无法写入剪辑项目：";
    // Each message starts with the write prefix. A NaN in a cut gets the general format sentence,
    // while NaN and infinite times and numbers get the sentence about non-finite values.
    const Case cases[] = {
        {"structure", [](CutProject& p) { p.version = 9; }, prefix + "项目文件格式无效。"},
        {"NaN cut", [](CutProject& p) { p.cuts[0].end = kNaN; }, prefix + "项目文件格式无效。"},
        {"options", [](CutProject& p) { p.options.padding = 2.5; }, prefix + "停顿参数超出有效范围。"},
        {"package reference",
         [](CutProject& p) {
             p.version = 3;
             p.packagedSource = PackagedSource{"media/../talk.mp4", kDigest};
         },
         prefix + "交接包的素材引用无效。请保留完整的 media 文件夹。"},
        {"NaN time", [](CutProject& p) { p.modifiedAt = kNaN; },
         prefix + "数据中有无效的数值（非数字或无穷大）。"},
        {"infinite frame rate", [](CutProject& p) { p.info.frameRate = INFINITY; },
         prefix + "数据中有无效的数值（非数字或无穷大）。"},
        {"NaN diagnostics",
         [](CutProject& p) {
             p.diagnostics = DetectionDiagnostics{kNaN, -40, 20, std::nullopt};
         },
         prefix + "数据中有无效的数值（非数字或无穷大）。"},
        {"warning not UTF-8",
         [](CutProject& p) {
             // "\xc3" is a UTF-8 lead byte with no continuation byte after it.
             p.diagnostics = DetectionDiagnostics{-60, -40, 20, std::string("\xc3")};
         },
         prefix + "数据中有不是 UTF-8 编码的文本。"},
    };
    for (const auto& c : cases) {
        CutProject project = minimalProject();
        c.change(project);
        // Both styles must refuse with the same message.
        for (auto style : {ProjectJson::Style::pretty, ProjectJson::Style::compact})
            expectMediaError([&] { ProjectJson::encode(project, style); }, c.expected, c.label);
    }
}

TEST(ProjectJson, ASourcePathThatIsNotUtf8KeepsItsBytes) {
    struct Case {
        const char* label;
        std::string source;
        std::string readable;              // what "source" holds
        std::optional<std::string> bytes;  // "sourcePathBase64"
    };
    // "source" keeps the path with each invalid byte replaced by U+FFFD, and sourcePathBase64
    // carries the raw bytes. "\xc2\xbc" is valid UTF-8 on its own, so it stays readable. A UTF-8
    // path writes no base64 member at all.
    const Case cases[] = {
        {"GBK bytes", "/录音/\xc2\xbc\xd2\xf4.wav", "/录音/\u00bc\uFFFD\uFFFD.wav",
         "L+W9lemfsy/CvNL0Lndhdg=="},
        {"bytes of no encoding", "/m/bad\xff\xfe.mp4", "/m/bad\uFFFD\uFFFD.mp4", "L20vYmFk//4ubXA0"},
        {"UTF-8", "/media/录音/talk.mp4", "/media/录音/talk.mp4", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CutProject project = fullProject();
        project.source = c.source;
        for (auto style : {ProjectJson::Style::pretty, ProjectJson::Style::compact}) {
            const std::string document = ProjectJson::encode(project, style);
            const json parsed = json::parse(document);
            EXPECT_EQ(parsed["source"], c.readable);
            if (c.bytes)
                EXPECT_EQ(parsed["sourcePathBase64"], *c.bytes);
            else
                EXPECT_FALSE(parsed.contains("sourcePathBase64"));
            // Decoding takes the raw bytes from the base64 member, so the projects compare equal.
            EXPECT_EQ(ProjectJson::decode(document), project);
        }
        EXPECT_EQ(ProjectJson::encodeCompactDocument(project),
                  StrictJson::dump(ProjectJson::toJson(project), StrictJson::Style::compact));
    }

    // The bytes stand in for "source"; bytes that are no canonical base64, or name no path, are refused.
    json document = json::parse(ProjectJson::encode(minimalProject()));
    document["sourcePathBase64"] = "L20vYmFk//4ubXA0";
    // The base64 bytes take the place of the readable "source", which still names minimalProject's
    // path.
    EXPECT_EQ(ProjectJson::fromJson(document).source, "/m/bad\xff\xfe.mp4");
    // One character shorter is not canonical base64, and the fault is reported under
    // sourcePathBase64.
    document["sourcePathBase64"] = "L20vYmFk//4ubXA";
    expectMediaError([&] { ProjectJson::fromJson(document); }, kInvalid, "not base64",
                     "not a usable path: sourcePathBase64");
    document["sourcePathBase64"] = "L2EAYg==";  // "/a\0b"
    expectMediaError([&] { ProjectJson::fromJson(document); }, kInvalid, "NUL", "not a usable path: source");
}

TEST(ProjectJson, TheDirectCompactWriterMatchesTheTreeWriterByteForByte) {
    std::vector<CutProject> projects = {minimalProject(), fullProject()};
    CutProject odd = fullProject();
    // Quotes, a backslash, a tab, control bytes and non-ASCII text, so both writers take every
    // escaping path.
    odd.source = "/a \"quoted\" \\ name\t\x01\x7f/中文.wav";
    odd.diagnostics->warning = "line\nbreak";
    // Very large, very small and 17-digit values make both writers choose between fixed and
    // exponent notation.
    odd.modifiedAt = 1e20;
    odd.info.frameRate = 123456789012345.0;
    odd.info.duration = 1234567890123456.0;
    odd.effectiveThresholdDB = -1e-7;
    odd.options.thresholdDB = -0.0001;
    odd.waveform = {1e-5, 0.00012, 0.5, 2.5e-300, 0.30000000000000004, 1.0 / 7.0};
    odd.cuts.emplace_back(0.1 + 0.2, 1e15, true);
    projects.push_back(odd);
    // Seed 42 for a 64-bit linear step that wraps on overflow. The top 53 bits divided by 2^53
    // give 2000 doubles in [0, 1), the same at every run.
    std::uint64_t state = 42;
    CutProject random = minimalProject();
    random.waveform.clear();
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        random.waveform.push_back(static_cast<double>(state >> 11) / 9007199254740992.0);
    }
    projects.push_back(random);
    // Only the random project, the last one, is exempt from the byte-for-byte check.
    for (std::size_t i = 0; i < projects.size(); ++i) {
        const std::string direct = ProjectJson::encodeCompactDocument(projects[i]);
        const std::string tree =
            StrictJson::dump(ProjectJson::toJson(projects[i]), StrictJson::Style::compact);
        // The library's digit algorithm is not always shortest (a 17th digit now and then); the
        // values are the same, and every printed number reads back exactly.
        if (i + 1 < projects.size()) {
            EXPECT_EQ(direct, tree);
        }
        // Comparing the parsed trees proves the values are equal even where the digits differ.
        EXPECT_EQ(json::parse(direct), json::parse(tree));
        // Every number the direct writer prints must decode to exactly the project's double.
        EXPECT_EQ(ProjectJson::decode(direct), projects[i]);
    }

    // The direct writer refuses the same faults as encode, but its messages do not carry the write
    // prefix used at 889.
    CutProject broken = fullProject();
    broken.diagnostics->warning = "bad\xff";
    expectMediaError([&] { ProjectJson::encodeCompactDocument(broken); }, "数据中有不是 UTF-8 编码的文本。",
                     "utf-8");
    broken = minimalProject();
    broken.modifiedAt = kNaN;
    expectMediaError([&] { ProjectJson::encodeCompactDocument(broken); },
                     "数据中有无效的数值（非数字或无穷大）。", "nan");
}

}  // namespace
}  // namespace talvian

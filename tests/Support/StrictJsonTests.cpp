/*
 * Checks the JSON layer. It writes keys sorted with every slash escaped and refuses non-finite
 * numbers. It parses while refusing any member name repeated within one object. A refusal keeps a
 * diagnostic that names only the place of the fault. A last test runs whole projects through
 * ProjectJson, so a duplicated member is refused there too.
 */
#include "Support/StrictJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Model/ProjectJson.h"
#include "ProjectFixtures.h"

namespace talvian {
namespace {

using nlohmann::json;
using test::messageOf;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Duplicate names and malformed text give this same sentence, so only the diagnostics tell them
// apart.
const std::string kDuplicate = "项目文件格式无效。";

TEST(StrictJson, TextIsSortedEscapedAndFinite) {
    // Each slash is escaped on its own, so a double slash becomes two escaped slashes.
    EXPECT_EQ(StrictJson::escapeSlashes(R"({"a":"x/y//z"})"), R"({"a":"x\/y\/\/z"})");
    json value = {{"zeta", "a/b"}, {"alpha", {{"b", 1}, {"a", 2.5}}}};
    // Keys come out sorted at every depth, alpha before zeta and a before b, whatever order they
    // were built in.
    EXPECT_EQ(StrictJson::dump(value, StrictJson::Style::compact),
              R"({"alpha":{"a":2.5,"b":1},"zeta":"a\/b"})");
    // Pretty output parses back to the same value.
    EXPECT_EQ(StrictJson::parse(StrictJson::dump(value, StrictJson::Style::pretty)), value);
    EXPECT_EQ(messageOf([] {
                  StrictJson::dump(json::array({1.0, kNaN}), StrictJson::Style::compact);
              }),
              "数据中有无效的数值（非数字或无穷大）。");
    EXPECT_EQ(messageOf([] {
                  // A non-finite number is refused even two objects deep.
                  StrictJson::dump(json{{"a", {{"b", -INFINITY}}}}, StrictJson::Style::pretty);
              }),
              "数据中有无效的数值（非数字或无穷大）。");
}

TEST(StrictJson, OneObjectNeverNamesAMemberTwice) {
    struct Case {
        const char* text;
        bool refused;
    };
    const Case cases[] = {
        {R"({"cuts": [1], "cuts": []})", true},
        {R"({"a": 1, "b": 2, "a": 1})", true},
        {R"({"info": {"duration": 30, "duration": 57}})", true},
        {R"([{"id": 1}, {"id": 2, "x": {}, "id": 3}])", true},
        // The same name spelt with an escape is the same member.
        {R"({"cuts": 1, "\u0063uts": 2})", true},
        {R"({"": 1, "": 2})", true},
        // The same name in different objects, nested or side by side, is fine.
        {R"({"id": 1, "inner": {"id": 2, "inner": {"id": 3}}})", false},
        {R"([{"id": 1}, {"id": 2}])", false},
        {R"({"a": {"b": 1}, "b": {"a": 1}})", false},
        {R"({"cuts": 1, "Cuts": 2, "cuts ": 3})", false},
    };
    for (const auto& c : cases) {
        if (c.refused)
            EXPECT_EQ(messageOf([&] { StrictJson::parse(c.text); }), kDuplicate) << c.text;
        else
            EXPECT_NO_THROW(StrictJson::parse(c.text)) << c.text;
    }
    // Malformed text after a duplicate-free start is still malformed text.
    EXPECT_EQ(messageOf([] { StrictJson::parse(R"({"a": 1, "b": )"); }), "项目文件格式无效。");
}

// What a refusal keeps for the support report: where it failed, never the file's own text (a
// duplicated name, the bytes the library quotes around a syntax error).
TEST(StrictJson, RefusalsKeepOnlyTheirPlaceForTheDiagnostics) {
    const auto diagnosticsOf = [](const std::string& text) {
        try {
            StrictJson::parse(text);
        } catch (const MediaError& error) {
            return error.diagnostics();
        }
        return std::string("no error");
    };
    EXPECT_EQ(diagnosticsOf(R"({"secretName": 1, "secretName": 2})"), "duplicate member name");
    // The text is 20 bytes, so byte 21 is just past its end, where the open string runs out; the
    // quoted words themselves are not kept.
    EXPECT_EQ(diagnosticsOf(R"({"a": "private words)"), "malformed JSON: byte 21");

    struct Case {
        std::string text;
        bool isDetail;
    };
    // isFaultDetail accepts what faultDetail produces and the fixed duplicate text. It refuses a
    // file path, empty or unclosed path parts, a non-numeric index, a name that starts with a
    // digit, a trailing space, 300 letters, other prefixes and other tools' messages.
    const Case cases[] = {
        {StrictJson::faultDetail(StrictJson::Fault::wrongType, "info.duration"), true},
        {StrictJson::faultDetail(StrictJson::Fault::missing, "entries[12].project.cuts[0].end"), true},
        {StrictJson::faultDetail(StrictJson::Fault::wrongType, ""), true},
        {StrictJson::faultDetail(StrictJson::Fault::malformed, std::size_t{7}), true},
        {"duplicate member name", true},
        {"", false},
        {"wrong type:", false},
        {"wrong type: ", false},
        {"wrong type: /home/someone/talk.mp4", false},
        {"wrong type: info..duration", false},
        {"wrong type: cuts[x]", false},
        {"wrong type: cuts[1", false},
        {"wrong type: 1cuts", false},
        {"wrong type: info.duration ", false},
        {"malformed JSON: byte 7x", false},
        {"missing member: " + std::string(300, 'a'), false},
        {"Invalid data found when processing input", false},
        {"wrong typo: info", false},
    };
    for (const auto& c : cases) EXPECT_EQ(StrictJson::isFaultDetail(c.text), c.isDetail) << c.text;
}

TEST(StrictJson, AProjectWithASecondMemberOfTheSameNameIsRefused) {
    CutProject project;
    project.source = "/media/talk.m4a";
    project.info.duration = 10;
    project.cuts = {CutRegion(1, 2, true)};
    const std::string document = ProjectJson::encode(project, ProjectJson::Style::compact);
    // The encoded project ends with its closing brace, so replacing that last character appends a
    // member to the top-level object.
    ASSERT_EQ(document.back(), '}');

    // A second, empty cut list would export the recording uncut if the last one won.
    const std::string appended[] = {R"(,"cuts":[]})", R"(,"source":"\/media\/other.m4a"})",
                                    R"(,"version":1})"};
    for (const auto& tail : appended) {
        std::string changed = document;
        changed.replace(changed.size() - 1, 1, tail);
        EXPECT_EQ(messageOf([&] { ProjectJson::decode(changed); }), kDuplicate) << tail;
    }
    std::string nested = document;
    // Inserting a second duration before the first puts both inside the same info object.
    nested.replace(nested.find("\"duration\":"), 0, "\"duration\":57,");
    EXPECT_EQ(messageOf([&] { ProjectJson::decode(nested); }), kDuplicate);
    // The untouched document still decodes to an equal project, so each refusal above comes from
    // the added member alone.
    EXPECT_EQ(ProjectJson::decode(document), project);
}

}  // namespace
}  // namespace talvian

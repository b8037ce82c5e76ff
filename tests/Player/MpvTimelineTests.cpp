#include "Player/MpvTimeline.h"

#include <gtest/gtest.h>

#include "Media/AuditionComposer.h"
#include "Process/SoundLength.h"
#include "TestSupport.h"

namespace talvian {
namespace {

AuditionTimeline twoSegments(AuditionMode mode, std::filesystem::path source) {
    AuditionPlan plan;
    plan.mode = mode;
    plan.segments = {CutRegion(0.5, 1, false), CutRegion(2, 2.25, false)};
    return AuditionComposer::layout(source, plan, false);
}

TEST(MpvTimeline, EdlEntriesCountPathBytes) {
    // Each Chinese character is three bytes of UTF-8; "," and ";" inside the path need no other escaping.
    const std::string path = "/媒体/a,b;录音.wav";
    EXPECT_EQ(MpvTimeline::edlAddress(twoSegments(AuditionMode::original, path)),
              "edl://%" + std::to_string(path.size()) + "%" + path + ",0.5,0.5;%" +
                  std::to_string(path.size()) + "%" + path + ",2,0.25");
    EXPECT_EQ(path.size(), 22u);  // bytes, not the 14 characters
}

TEST(MpvTimeline, FilterOnlyForRamps) {
    EXPECT_EQ(MpvTimeline::audioFilter(twoSegments(AuditionMode::original, "/a.wav")), "");
    const std::string filter = MpvTimeline::audioFilter(twoSegments(AuditionMode::edited, "/a.wav"));
    EXPECT_EQ(filter.rfind("lavfi=[aeval=exprs='val(ch)*", 0), 0u) << filter;
    EXPECT_EQ(filter.find(']'), filter.size() - 1);  // mpv's bracket quoting ends only at the end
    EXPECT_EQ(MpvTimeline::gainExpression({}), "1");
    EXPECT_EQ(MpvTimeline::gainExpression({{60000, 480, 0, 1}}),
              "if(lt(t,1),1,if(lt(t,1.008),(0+(1)*(t-1)/0.008),1))");
}

// Recordings joined end to end play as a timeline of their byte ranges, the last to the end of the
// file; an audition's entries name that timeline, counted in bytes like a path, so that its ","
// and ";" stay inside. A file of one recording, or none, plays as itself.
TEST(MpvTimeline, ChainedOggPlaysAsATimelineOfItsRecordings) {
    test::TempDir folder;
    const auto first = folder / "first.ogg";
    const auto second = folder / "second.ogg";
    test::makeMedia("-f lavfi -i sine=d=1 -c:a libvorbis", first);
    test::makeMedia("-f lavfi -i sine=d=1 -c:a libopus", second);
    const auto chained = folder / "录音,a;b.ogg";
    test::writeFile(chained, test::readFile(first) + test::readFile(second));
    const std::string path = chained.string();
    const std::string join = std::to_string(std::filesystem::file_size(first));

    const std::string one = "slice://0-" + join + "@" + path;
    const std::string two = "slice://" + join + "@" + path;
    const std::string timeline =
        "edl://%" + std::to_string(one.size()) + "%" + one + ";%" + std::to_string(two.size()) + "%" + two;
    const auto recordings = [](const std::filesystem::path& file) {
        return SoundLength::oggLinkOffsets(file);
    };
    EXPECT_EQ(MpvTimeline::sourceAddress(chained, recordings(chained)), timeline);
    const std::string entry = "%" + std::to_string(timeline.size()) + "%" + timeline;
    // The timeline the audition is made with carries where the recordings begin.
    AuditionPlan plan;
    plan.mode = AuditionMode::original;
    plan.segments = {CutRegion(0.5, 1, false), CutRegion(2, 2.25, false)};
    EXPECT_EQ(MpvTimeline::edlAddress(AuditionComposer::timeline(chained, plan)),
              "edl://" + entry + ",0.5,0.5;" + entry + ",2,0.25");

    EXPECT_EQ(MpvTimeline::sourceAddress(first, recordings(first)), first.string());
    EXPECT_EQ(MpvTimeline::sourceAddress(folder / "missing.ogg", recordings(folder / "missing.ogg")),
              (folder / "missing.ogg").string());
}

}  // namespace
}  // namespace talvian

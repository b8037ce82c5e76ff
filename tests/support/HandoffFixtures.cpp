/*
 * Builds the fixtures of the handoff tests: a small H.264 and AAC video tagged as Rec. 709 in
 * every colour field, a CutProject filled from a real file's size, time and probe, and a file's
 * SHA-256 digest as sha256sum prints it.
 */
#include "HandoffFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "Process/MediaProbe.h"
#include "Support/FileIdentity.h"
#include "Support/NumberText.h"
#include "TestSupport.h"

namespace talvian::test {

void makeRec709Video(const std::filesystem::path& file, const std::string& rate, double seconds,
                     const std::string& extra) {
    // The same duration text goes to both lavfi inputs, and -shortest ends the output with the
    // shorter stream.
    const auto duration = shortestDecimal(seconds);
    makeMedia(
        "-f lavfi -i testsrc2=size=160x120:rate=" + rate + ":duration=" + duration +
            " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + duration +
            " -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 "
            "-color_trc bt709 -color_range tv -c:a aac -shortest " +
            extra,
        file);
}

CutProject probedProject(const std::filesystem::path& source, std::vector<CutRegion> cuts) {
    CutProject project;
    project.source = source.string();
    // Size and time are read before the probe, so they describe the file as it was when the
    // project took it.
    auto metadata = SourceMetadata::read(source);
    project.sourceBytes = metadata.bytes;
    project.modifiedAt = metadata.modifiedAt;
    // A fresh cancellation token that no one cancels lets the probe run to its end.
    project.info = MediaProbe::probe(source, makeCancellation());
    project.cuts = std::move(cuts);
    return project;
}

std::string sha256sum(const std::filesystem::path& file) {
    std::string command = "sha256sum " + shellQuote(file.string());
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    EXPECT_GE(output.size(), 64u) << command;
    // When sha256sum cannot run or prints less, the failure is recorded and substr returns
    // whatever was read rather than throwing.
    return output.substr(0, 64);
}

}  // namespace talvian::test

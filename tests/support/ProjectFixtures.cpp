/*
 * Builds project fixtures for the tests from real files on disk. projectFor describes a source
 * with its true size and modification time but fixed media info, cuts and waveform. writePackage
 * lays out a package folder holding a media copy and a project file whose recorded source path and
 * time no longer match the copy, so only the relative path and the SHA-256 stored in
 * packagedSource still lead to it. The remaining helpers set a file's modification time, alter one
 * byte without changing the size, and capture a UserError's message.
 */
#include "ProjectFixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "Model/ProjectJson.h"
#include "Support/FileIdentity.h"
#include "Support/MediaFingerprint.h"
#include "TestSupport.h"

namespace talvian::test {

CutProject projectFor(const std::filesystem::path& source) {
    // Size and modification time come from the file as it stands, so the project matches it until
    // a test changes the file.
    auto metadata = SourceMetadata::read(source);
    CutProject project;
    project.version = 1;
    project.source = source.string();
    project.sourceBytes = metadata.bytes;
    project.modifiedAt = metadata.modifiedAt;
    project.info.duration = 10;
    project.info.hasAudio = true;
    project.info.audioTracks = 1;
    project.info.bytes = metadata.bytes;
    project.cuts = {CutRegion(1, 2, true), CutRegion(4.5, 6, false)};
    project.waveform = {0, 0.25, 1, 0.5};
    return project;
}

CutProject writePackage(const std::filesystem::path& package, const std::string& copyName,
                        const std::string& bytes) {
    std::filesystem::create_directories(package / "media");
    auto copy = package / "media" / copyName;
    writeFile(copy, bytes);
    auto project = projectFor(copy);
    project.version = CutProject::kBasePackaged;
    // Written on another machine: the package has moved since, and its copy has a new time.
    project.source = "/Volumes/Export/Package/media/" + copyName;
    // A time the copy does not have (the copy was just written), so a lookup by time alone misses
    // it.
    project.modifiedAt = 1'000'000'000.5;
    Cancellation token;
    // Hashed from the copy's bytes with a token that nothing here cancels.
    project.packagedSource = PackagedSource{"media/" + copyName, MediaFingerprint::sha256(copy, token)};
    writeFile(package / "review.quenlo.json", ProjectJson::encode(project));
    return project;
}

void setModifiedAt(const std::filesystem::path& file, double seconds) {
    double whole = std::floor(seconds);
    // The first entry leaves the access time as it is; the second splits the modification time, so
    // 1'000'000'000.5 becomes 1000000000 s and 500000000 ns.
    struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(whole), static_cast<long>(std::lround((seconds - whole) * 1e9))}};
    // Flags 0 follow symlinks; on failure the assertion fails the test and returns from this
    // function.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

void changeByteInPlace(const std::filesystem::path& file, std::size_t offset) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekg(static_cast<std::streamoff>(offset));
    char byte = static_cast<char>(stream.get());
    // The stream switches from reading to writing here, which needs a seek between the two;
    // seeking back also makes the new byte replace the one just read.
    stream.seekp(static_cast<std::streamoff>(offset));
    // XOR with a non-zero mask always changes the byte, while the length and the rest of the file
    // stay the same.
    stream.put(static_cast<char>(byte ^ 0x5a));
}

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const UserError& error) {
        return error.message();
    }
    // An empty text means the action threw nothing; any exception other than UserError passes
    // through to the caller.
    return "";
}

}  // namespace talvian::test

#pragma once
// Raw AMR-NB voice memos made at test time by tests/tools/amr-memo-encoder.cpp, which the
// targets that use them are given as TALVIAN_AMR_ENCODER where opencore's encoder is installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace talvian::test {

inline bool canMakeAmrMemos() {
#ifdef TALVIAN_AMR_ENCODER
    return true;
#else
    return false;
#endif
}

// Encodes what the ffmpeg input `arguments` give, mixed to 8 kHz mono, into `file` as raw
// AMR-NB at 12.2 kbit/s; with `dtx`, silence becomes comfort-noise and no-data frames.
inline void makeAmrMemo(const std::string& arguments, const std::filesystem::path& file, bool dtx = false) {
#ifdef TALVIAN_AMR_ENCODER
    auto pcm = file;
    pcm += ".s16";
    makeMedia(arguments + " -ac 1 -ar 8000 -f s16le", pcm);
    ASSERT_EQ(shell(std::string(TALVIAN_AMR_ENCODER) + " " + shellQuote(pcm.string()) + " " +
                    shellQuote(file.string()) + (dtx ? " dtx" : "")),
              0);
    std::filesystem::remove(pcm);
#else
    (void)arguments, (void)file, (void)dtx;
    GTEST_FAIL() << "no AMR encoder in this build";
#endif
}

}  // namespace talvian::test

// Writes a raw AMR-NB file ("#!AMR\n" and 12.2 kbit/s frames) from 8 kHz mono 16-bit PCM, as
// a phone's voice recorder does; with "dtx", silence becomes comfort-noise and no-data frames,
// as a call recorder writes them. FFmpeg has no AMR encoder: the tests make their memos here.
//
//     amr-memo-encoder input.s16 output.amr [dtx]

#include <opencore-amrnb/interf_enc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "dtx") != 0)) {
        std::cerr << "usage: amr-memo-encoder input.s16 output.amr [dtx]\n";
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    std::ofstream output(argv[2], std::ios::binary);
    if (!input || !output) {
        std::cerr << "cannot open the files\n";
        return 1;
    }
    void* encoder = Encoder_Interface_init(argc == 4 ? 1 : 0);
    output.write("#!AMR\n", 6);
    constexpr int kFrameSamples = 160;  // 20 ms at 8 kHz
    std::vector<short> speech(kFrameSamples);
    unsigned char frame[64];
    while (input.read(reinterpret_cast<char*>(speech.data()), kFrameSamples * sizeof(short))) {
        const int bytes = Encoder_Interface_Encode(encoder, MR122, speech.data(), frame, 0);
        if (bytes <= 0) {
            std::cerr << "the encoder failed\n";
            Encoder_Interface_exit(encoder);
            return 1;
        }
        output.write(reinterpret_cast<const char*>(frame), bytes);
    }
    Encoder_Interface_exit(encoder);
    return output ? 0 : 1;
}

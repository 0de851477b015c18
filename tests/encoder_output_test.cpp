// The encoders' output over large inputs, pinned bit for bit: stored archives
// and the known vectors only cover short inputs, while the match finders'
// tie-breaks, the window slides, the block cuts and the adaptive model's
// rebuilds show only over megabytes. Any change to the coded bits, however
// small, changes a fingerprint here.
#include <gtest/gtest.h>

#include "archive_format.h"
#include "test_support.h"

namespace {

using instcompress::kMethodLH5;
using instcompress::kMethodLZH;
using zrtest::Bytes;

TEST(EncoderOutput, LargeInputsGiveTheRecordedStreams) {
    const Bytes program = zrtest::ProgramBinary(1u << 20, 7);
    const Bytes text = zrtest::HeaderText(1u << 20, 6);
    const Bytes mixed = zrtest::MixedData(300000, 5);
    const Bytes noise = zrtest::Noise(100000, 9);
    const Bytes runs = zrtest::Cat({zrtest::Repeat(0, 70000), zrtest::Noise(3000, 10, 4), zrtest::Repeat(0xFF, 20000)});
    const struct {
        const char* what;
        uint8_t method;
        const Bytes& plain;
        size_t size;
        uint32_t fingerprint;
    } cases[] = {
        {"LH5 program", kMethodLH5, program, 472413, 4221206167u},
        {"LH5 text", kMethodLH5, text, 255678, 2954844725u},
        {"LH5 mixed", kMethodLH5, mixed, 19253, 2947170748u},
        {"LH5 noise", kMethodLH5, noise, 100325, 2586183830u},
        {"LH5 runs", kMethodLH5, runs, 1229, 1974619640u},
        {"LZH program", kMethodLZH, program, 519882, 3273548071u},
        {"LZH text", kMethodLZH, text, 311575, 3658628091u},
        {"LZH mixed", kMethodLZH, mixed, 28615, 2757342590u},
        {"LZH noise", kMethodLZH, noise, 100177, 2647906480u},
        {"LZH runs", kMethodLZH, runs, 3113, 2933714360u},
    };
    for (const auto& c : cases) {
        const zrtest::CodecResult r = zrtest::Compress(c.method, c.plain);
        EXPECT_EQ(r.output.size(), c.size) << c.what;
        EXPECT_EQ(zrtest::Fingerprint(r.output), c.fingerprint) << c.what;
    }
}

}  // namespace

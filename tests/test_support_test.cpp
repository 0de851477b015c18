// The generated test data: a test relies on its bytes, so a generator must
// give the same ones on every machine, compiler and standard library.
#include <gtest/gtest.h>

#include "test_support.h"

using zrtest::Bytes;

namespace {

TEST(TestData, EveryGeneratorGivesTheRecordedBytes) {
    const struct {
        const char* what;
        Bytes data;
        uint32_t fingerprint;
    } cases[] = {
        {"noise", zrtest::Noise(5000, 1), 2207456587u},
        {"noise of 20 values", zrtest::Noise(5000, 2, 20), 3097254298u},
        {"drawn from letters", zrtest::DrawnFrom("abc ", 5000, 3), 1479340120u},
        {"word soup", zrtest::WordSoup(5000, 4), 2365490017u},
        {"mixed data", zrtest::MixedData(50000, 5), 3192835215u},
        {"header text", zrtest::HeaderText(200000, 6), 3859613433u},
        {"program binary", zrtest::ProgramBinary(300000, 7), 2672891852u},
    };
    for (const auto& c : cases) EXPECT_EQ(zrtest::Fingerprint(c.data), c.fingerprint) << c.what;
}

}  // namespace

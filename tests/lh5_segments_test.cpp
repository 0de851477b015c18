// LH5 in segments: the joined stream expands with the unchanged decoder and
// with the reference's, and costs next to nothing over the one-pass stream.
#include <gtest/gtest.h>

#include <algorithm>

#include "instcompress.h"
#include "lh5_segments.h"
#include "reference/reference.h"
#include "rtl/stream.h"
#include "test_support.h"

namespace {

using zrtest::Bytes;

// data cut at the given ends, each segment encoded with the history before
// it, and joined.
Bytes Segmented(const Bytes& data, const std::vector<size_t>& ends) {
    Bytes stream;
    instcompress::TLH5SegmentJoiner joiner(
        [&](const uint8_t* bytes, size_t count) { stream.insert(stream.end(), bytes, bytes + count); });
    size_t start = 0;
    for (size_t end : ends) {
        const size_t history = std::min<size_t>(start, instcompress::kLH5SegmentHistory);
        joiner.Append(instcompress::EncodeLH5Segment(data.data() + start - history, static_cast<int32_t>(history),
                                                     static_cast<int32_t>(end - start)));
        start = end;
    }
    joiner.Finish();
    return stream;
}

std::vector<size_t> EvenEnds(size_t size, size_t segment) {
    std::vector<size_t> ends;
    for (size_t end = segment; end < size; end += segment) ends.push_back(end);
    ends.push_back(size);
    return ends;
}

Bytes ReferenceExpand(const Bytes& stored, size_t size) {
    rtl::TMemoryStream source(stored.data(), static_cast<int64_t>(stored.size()));
    rtl::TMemoryStream dest;
    uint32_t checksum = 0;
    zrref::ProcessData({}, dest, source, static_cast<int32_t>(stored.size()), static_cast<int32_t>(size),
                       instcompress::kMethodLH5, checksum, true, false);
    return Bytes(dest.Memory(), dest.Memory() + dest.Size());
}

void ExpectExpandsToData(const Bytes& stream, const Bytes& data) {
    auto size = static_cast<int32_t>(data.size());
    EXPECT_EQ(zrtest::Expand(instcompress::kMethodLH5, stream, size).output, data);
    EXPECT_EQ(ReferenceExpand(stream, data.size()), data);
}

// Cut points that put every bit count at the joins, segments shorter and
// longer than the history and a block, and one-byte segments.
TEST(LH5Segments, JoinedStreamsExpandWithBothDecoders) {
    const Bytes data = zrtest::Cat({zrtest::MixedData(60000, 3), zrtest::Repeat('a', 3000), zrtest::Noise(9000, 4),
                                    zrtest::HeaderText(30000, 5)});
    const std::vector<std::vector<size_t>> cuts = {
        {data.size()},
        {1, data.size()},
        {8192, 8193, 16385, data.size()},
        {5000, 40000, data.size() - 1, data.size()},
        EvenEnds(data.size(), 7001),
        EvenEnds(data.size(), 20011),
    };
    for (const auto& ends : cuts) {
        SCOPED_TRACE(::testing::PrintToString(ends));
        ExpectExpandsToData(Segmented(data, ends), data);
    }
}

// One segment is the one-pass stream itself.
TEST(LH5Segments, OneSegmentIsTheOnePassStream) {
    const Bytes data = zrtest::ProgramBinary(50000, 8);
    EXPECT_EQ(Segmented(data, {data.size()}), zrtest::Compress(instcompress::kMethodLH5, data).output);
}

TEST(LH5Segments, SegmentsOfTheirFullSizeCostUnderTwoPerMille) {
    const size_t size = 3 * instcompress::kLH5SegmentSize + 12345;
    for (const Bytes& data : {zrtest::ProgramBinary(size, 6), zrtest::HeaderText(size, 7)}) {
        const Bytes stream = Segmented(data, EvenEnds(size, instcompress::kLH5SegmentSize));
        const size_t onePass = zrtest::Compress(instcompress::kMethodLH5, data).output.size();
        EXPECT_LT(stream.size(), onePass + onePass / 500) << stream.size() << " vs " << onePass;
        ExpectExpandsToData(stream, data);
    }
}

}  // namespace

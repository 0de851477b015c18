// The codec driver and its byte channel: buffering, budgets, progress, key.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec_channel.h"
#include "test_support.h"

using namespace instcompress;
using zrtest::Bytes;

namespace {

// A memory stream that records the size of every Read and Write call.
class RecordingStream : public rtl::TMemoryStream {
public:
    using rtl::TMemoryStream::TMemoryStream;
    // Each call's requested count is recorded before the normal read or write, so the tests can
    // compare the exact chunk sizes.
    int32_t Read(void* buffer, int32_t count) override {
        reads.push_back(count);
        return rtl::TMemoryStream::Read(buffer, count);
    }
    int32_t Write(const void* buffer, int32_t count) override {
        writes.push_back(count);
        return rtl::TMemoryStream::Write(buffer, count);
    }
    std::vector<int32_t> reads, writes;
};

// Bytes that RLE expands to themselves: none is the escape byte 148.
Bytes Literals(size_t n) { return zrtest::Noise(n, 100, 100); }

struct ChannelRun {
    explicit ChannelRun(const Bytes& input) : source(input.data(), static_cast<int64_t>(input.size())) {}
    RecordingStream source;
    RecordingStream dest;
    // The checksum starts non-zero, so a run that resets it to 0 is visible.
    uint32_t checksum = 12345;
    std::vector<int32_t> progress;
};

// Expands RLE data (literals only expand to themselves) with a progress
// handler that records its calls and answers `answer` on call `stopAt`.
void ExpandRLE(ChannelRun& run, int32_t sourceSize, int stopAt = -1) {
    TZRInstCompress engine;
    auto handler = [&](int32_t& percent) {
        run.progress.push_back(percent);
        // On call number stopAt the handler answers -1, which asks the run to stop. The default -1
        // never matches a call number.
        if (static_cast<int>(run.progress.size()) == stopAt) percent = -1;
    };
    engine.SetOnShowProgress(TShowProgressEvent::Of(&handler));
    engine.ProcessData(run.dest, run.source, sourceSize, 0, kMethodRLE, run.checksum, true, false);
}

TEST(CodecChannel, ProgressOncePerChunkWithIntegerPercent) {
    Bytes data = Literals(20000);
    ChannelRun run(data);
    ExpandRLE(run, 20000);
    // The source is read in chunks of 8192, with the 3616 left over at the end: 8192 + 8192 + 3616
    // = 20000.
    EXPECT_EQ(run.progress, (std::vector<int32_t>{40, 81, 100}));
    EXPECT_EQ(run.source.reads, (std::vector<int32_t>{8192, 8192, 3616}));
    EXPECT_EQ(run.checksum, zrtest::ByteSum(data));

    Bytes big = Literals(250000);
    ChannelRun large(big);
    ExpandRLE(large, 250000);
    ASSERT_FALSE(large.progress.empty());
    // The first chunk of 250000 bytes is only 3 percent, so the percentage is a whole number even
    // for large inputs.
    EXPECT_EQ(large.progress.front(), 3);
    EXPECT_EQ(large.progress.back(), 100);
}

TEST(CodecChannel, ProgressPercentForms) {
    EXPECT_EQ(ProgressPercent(50000, 100000), 50);
    // The values fit done / (total / 100) in whole numbers. For example, 100001 / 100 = 1000 and
    // 50000 / 1000 = 50, where done * 100 / total would give 49. Likewise 16384 / 200 = 81.
    EXPECT_EQ(ProgressPercent(50000, 100001), 50);
    EXPECT_EQ(ProgressPercent(8192, 250000), 3);
    EXPECT_EQ(ProgressPercent(16384, 20000), 81);
}

TEST(CodecChannel, StopRequestEndsTheInput) {
    Bytes data = Literals(20000);
    ChannelRun first(data);
    // A stop at the first call ends the run before any output, and the checksum is reset to 0.
    ExpandRLE(first, 20000, 1);
    EXPECT_EQ(first.dest.Size(), 0);
    EXPECT_EQ(first.checksum, 0u);
    // Stopped at the second chunk: the first chunk's bytes are all out.
    ChannelRun second(data);
    ExpandRLE(second, 20000, 2);
    EXPECT_EQ(second.dest.Size(), 8192);
}

TEST(CodecChannel, EmptyOrNegativeBudgetReadsNothing) {
    // A budget of zero or less means no input: the source is never read, progress is never
    // reported, and the checksum is reset to 0.
    for (int32_t size : {0, -1, -100000}) {
        Bytes data = Literals(10);
        ChannelRun run(data);
        ExpandRLE(run, size);
        EXPECT_TRUE(run.source.reads.empty()) << size;
        EXPECT_TRUE(run.progress.empty()) << size;
        EXPECT_EQ(run.dest.Size(), 0) << size;
        EXPECT_EQ(run.checksum, 0u) << size;
    }
}

TEST(CodecChannel, SourceEndingEarlyIsNotAnError) {
    Bytes data = Literals(100);
    ChannelRun run(data);
    ExpandRLE(run, 5000);
    EXPECT_EQ(run.dest.Size(), 100);
    // The first read of 5000 returns only 100 bytes, so the next read asks for the 4900 still in
    // the budget. A short source simply ends the input.
    EXPECT_EQ(run.source.reads, (std::vector<int32_t>{5000, 4900}));  // retried after the short read
}

TEST(CodecChannel, OutputIsFlushedInFullBuffersAndOnceAtTheEnd) {
    struct Case {
        size_t bytes;
        std::vector<int32_t> writes;
    } const cases[] = {{8191, {8191}}, {8192, {8192}}, {8193, {8192, 1}}, {16385, {8192, 8192, 1}}, {0, {}}};
    for (const auto& c : cases) {
        Bytes data = Literals(c.bytes);
        ChannelRun run(data);
        ExpandRLE(run, static_cast<int32_t>(data.size()));
        EXPECT_EQ(run.dest.writes, c.writes) << c.bytes;
    }
}

TEST(CodecChannel, KeyZeroNeverXors) {
    auto r = zrtest::Expand(kMethodRLE, {1, 2, 3}, 0, 0, true);
    EXPECT_EQ(r.output, (Bytes{1, 2, 3}));
    // Key 0x0100 has 01 as its second byte only, so 2 becomes 3. When the last flag is false, the
    // same key leaves the bytes as they are.
    auto keyed = zrtest::Expand(kMethodRLE, {1, 2, 3}, 0, 0x0100, true);
    EXPECT_EQ(keyed.output, (Bytes{1, 3, 3}));
    auto unlocked = zrtest::Expand(kMethodRLE, {1, 2, 3}, 0, 0x0100, false);
    EXPECT_EQ(unlocked.output, (Bytes{1, 2, 3}));
}

TEST(CodecChannel, MethodsWithoutACodecDoNothing) {
    // Method numbers with no codec behind them (NON, CUS and numbers beyond the table) leave the
    // checksum 0 and write nothing, whether expanding or compressing.
    for (uint8_t method : {uint8_t{0}, uint8_t{3}, uint8_t{5}, uint8_t{255}}) {
        for (bool expand : {true, false}) {
            RecordingStream source(Bytes{1, 2}.data(), 2), dest;
            uint32_t checksum = 99;
            TZRInstCompress engine;
            engine.ProcessData(dest, source, 2, 2, method, checksum, expand, false);
            EXPECT_EQ(checksum, 0u);
            EXPECT_TRUE(dest.writes.empty());
        }
    }
}

TEST(CodecChannel, CompressBudgetIsSourceSizeMinusMargin) {
    // "A" compresses to the two LZH bytes E6 80.
    const Bytes a = {'A'};
    struct Case {
        int32_t margin;
        bool fits;
    } const cases[] = {{-2, true}, {-1, true}, {0, false}, {1, false}, {5, false}};  // budgets 3, 2, 1, 0, -4
    for (const auto& c : cases) {
        TZRInstCompress engine;
        engine.SetCompressMargin(c.margin);  // budget 1 - margin
        rtl::TMemoryStream source(a.data(), 1), dest;
        uint32_t checksum = 0;
        if (c.fits) {
            engine.ProcessData(dest, source, 1, 0, kMethodLZH, checksum, false, false);
            EXPECT_EQ(dest.Size(), 2);
            // When compressing, the checksum is the sum of the input bytes: the single 'A'.
            EXPECT_EQ(checksum, 'A');
        } else {
            EXPECT_THROW(engine.ProcessData(dest, source, 1, 0, kMethodLZH, checksum, false, false),
                         EUnableToCompress)
                << c.margin;
        }
    }
    // Buffers are released after the failure: the channel starts clean again.
    EXPECT_EQ(CodecState.InBuffer, nullptr);
    EXPECT_EQ(CodecState.OutBuffer, nullptr);
}

TEST(CodecChannel, KeyFollowsTheBytePositionAcrossBuffers) {
    const int32_t key = 0x44332211;
    // The key is applied lowest byte first, by position in the stream: byte n uses key byte n mod
    // 4, so 0x11 comes first.
    auto keyByte = [&](size_t n) { return static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (n % 4))); };
    // Compressing keys the output: several flushes of 8192 and a last short one.
    Bytes plain = zrtest::Noise(30000, 12345);  // no codec shrinks it: several buffers
    auto open = zrtest::Compress(kMethodLH5, plain);
    auto keyed = zrtest::Compress(kMethodLH5, plain, key);
    // The compressed output is longer than three buffers, so the key position must carry over each
    // 8192-byte flush.
    ASSERT_GT(open.output.size(), 3u * 8192);
    ASSERT_EQ(keyed.output.size(), open.output.size());
    for (size_t i = 0; i < open.output.size(); ++i)
        ASSERT_EQ(keyed.output[i], open.output[i] ^ keyByte(i)) << i;
    // The key touches only the stored bytes. The checksum is taken before keying, so it matches
    // the unkeyed run.
    EXPECT_EQ(keyed.checksum, zrtest::ByteSum(plain));  // the plain bytes, before any key
    EXPECT_EQ(open.checksum, keyed.checksum);

    // Expanding a locked entry un-keys its input across chunk reads.
    Bytes stored = Literals(20000);
    // The stored bytes are keyed here as a locked entry would hold them, and expanding must remove
    // the key across its 8192-byte reads.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= keyByte(i);
    auto expanded = zrtest::Expand(kMethodRLE, stored, 0, key, true);
    EXPECT_EQ(expanded.output, Literals(20000));
    EXPECT_EQ(expanded.checksum, zrtest::ByteSum(Literals(20000)));
}

TEST(CodecChannel, SumsOfEverySizeAndTheLargestBytes) {
    // Sizes around the channel's word and chunk steps, all bytes 255.
    for (size_t n : {1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 8191u, 8192u, 8195u, 20001u}) {
        Bytes ones(n, 0xFF);  // literals: the escape byte is 148
        // 255 * 20001 = 5100255, well inside 32 bits, so any mismatch is a summing error and not
        // an overflow.
        const uint32_t expected = 255u * static_cast<uint32_t>(n);
        EXPECT_EQ(zrtest::Expand(kMethodRLE, ones, 0).checksum, expected) << n;  // output sum
        EXPECT_EQ(zrtest::Compress(kMethodLH5, ones).checksum, expected) << n;   // input sum
    }
}

TEST(CodecChannel, CompressBudgetEndsInsideALaterBuffer) {
    Bytes plain = zrtest::Noise(30000, 12345);
    const Bytes full = zrtest::Compress(kMethodLH5, plain).output;
    ASSERT_GT(full.size(), 3u * 8192);
    auto size = static_cast<int32_t>(plain.size());
    auto need = static_cast<int32_t>(full.size());
    // With need the output just fits. With need - 1 it misses by one byte. With 20000 the budget
    // runs out inside the third buffer.
    for (int32_t budget : {need, need - 1, 20000}) {
        TZRInstCompress engine;
        engine.SetCompressMargin(size - budget);
        rtl::TMemoryStream source(plain.data(), size);
        RecordingStream dest;
        uint32_t checksum = 0;
        if (budget >= need) {
            engine.ProcessData(dest, source, size, 0, kMethodLH5, checksum, false, false);
            EXPECT_EQ(Bytes(dest.Memory(), dest.Memory() + dest.Size()), full);
            EXPECT_EQ(checksum, zrtest::ByteSum(plain));
        } else {
            EXPECT_THROW(engine.ProcessData(dest, source, size, 0, kMethodLH5, checksum, false, false),
                         EUnableToCompress)
                << budget;
            // Only the buffers filled before the budget ran out were written.
            EXPECT_EQ(dest.writes, std::vector<int32_t>(static_cast<size_t>((budget - 1) / 8192), 8192)) << budget;
        }
    }
}

// The channel driven directly: the output side only, keyed, with a budget.
struct DirectOutput {
    explicit DirectOutput(int32_t budget) {
        // The global state is saved and restored in the destructor, so the direct drive leaves no
        // trace for other tests.
        TCodecState& s = CodecState;
        saved = s;
        s.Dest = &dest;
        // One local buffer serves as both input and output buffer. Only the output side is keyed,
        // with bytes 11 22 33 44.
        s.InBuffer = s.OutBuffer = buffer;
        s.OutputLeft = budget;
        s.OutputSum = 0;
        s.KeyOutput = true;
        s.KeyInput = false;
        const uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
        std::copy(key, key + 4, s.KeyBytes);
        s.KeyPos = 0;
        StartChannel();
    }
    ~DirectOutput() { CodecState = saved; }
    // Writes data in pieces of the given sizes (0: byte by byte); returns
    // whether the budget was raised. Settles as the driver does after a run.
    bool Write(const Bytes& data, size_t piece) {
        try {
            if (piece == 0) {
                for (uint8_t b : data) CodecPutByte(b);
            } else {
                for (size_t at = 0; at < data.size(); at += piece)
                    CodecPutBytes(data.data() + at, std::min(piece, data.size() - at));
            }
        } catch (const EUnableToCompress&) {
            raised = true;
        }
        // The count still in the buffer is read before SettleChannel, which may flush it.
        buffered = CodecState.OutPtr - CodecState.OutBuffer;
        SettleChannel();
        return raised;
    }
    TCodecState saved;
    uint8_t buffer[kChannelBufferSize];
    RecordingStream dest;
    bool raised = false;
    ptrdiff_t buffered = 0;
};

TEST(CodecChannel, PutBytesMatchesPutByteAtEveryBufferAndBudgetEdge) {
    struct Case {
        size_t bytes;
        int32_t budget;
    } const cases[] = {{0, 100},         {1, 100},         {8191, 1 << 30},  {8192, 1 << 30}, {8193, 1 << 30},
                       {20000, 1 << 30}, {8192, 8192},     {8193, 8192},     {9000, 8500},    {20000, 16383},
                       {20000, 16385},   {20000, 0},       {5, 4}};
    for (const auto& c : cases) {
        const Bytes data = zrtest::Noise(c.bytes, 12345);
        DirectOutput bytewise(c.budget);
        const bool raisedBytewise = bytewise.Write(data, 0);
        // The budget is raised exactly when there are more bytes than budget. For example, 5 bytes
        // with budget 4, or 8193 with 8192.
        ASSERT_EQ(raisedBytewise, c.bytes > static_cast<size_t>(c.budget)) << c.bytes;
        const TCodecState expected = CodecState;
        const Bytes expectedOut(bytewise.dest.Memory(), bytewise.dest.Memory() + bytewise.dest.Size());
        const std::vector<int32_t> expectedWrites = bytewise.dest.writes;
        const ptrdiff_t expectedBuffered = bytewise.buffered;
        // The piece sizes include pieces that split, fill and cross a buffer edge. Bulk writes
        // must match the byte-by-byte run in writes, output, buffered count, sum, remaining budget
        // and key position.
        for (size_t piece : {1u, 3u, 256u, 8191u, 8192u, 8193u, 40000u}) {
            DirectOutput bulk(c.budget);
            EXPECT_EQ(bulk.Write(data, piece), raisedBytewise) << c.bytes << " " << piece;
            EXPECT_EQ(bulk.dest.writes, expectedWrites) << c.bytes << " " << piece;
            EXPECT_EQ(Bytes(bulk.dest.Memory(), bulk.dest.Memory() + bulk.dest.Size()), expectedOut);
            EXPECT_EQ(bulk.buffered, expectedBuffered) << c.bytes << " " << piece;
            EXPECT_EQ(CodecState.OutputSum, expected.OutputSum) << c.bytes << " " << piece;
            EXPECT_EQ(CodecState.OutputLeft, expected.OutputLeft) << c.bytes << " " << piece;
            EXPECT_EQ(CodecState.KeyPos, expected.KeyPos) << c.bytes << " " << piece;
        }
    }
}

TEST(CodecChannel, RLECannotCompress) {
    TZRInstCompress engine;
    rtl::TMemoryStream source(Bytes{1}.data(), 1), dest;
    uint32_t checksum = 7;
    try {
        engine.ProcessData(dest, source, 1, 0, kMethodRLE, checksum, false, false);
        FAIL() << "compressed";
    } catch (const EUnrecognizedCompressionMethod& e) {
        EXPECT_STREQ(e.Message().c_str(), "RLE compression disabled in this build");
    }
    // The refusal comes before any work, so the caller's checksum stays 7.
    EXPECT_EQ(checksum, 7u);
}

}  // namespace

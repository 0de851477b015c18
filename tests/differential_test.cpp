// The engine against the plain reference implementation in reference/: the
// same streams, keys, budgets, stop requests and failing progress handlers,
// compared by the order and size of every read, progress call and write, the
// bytes written, the checksum and the error.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "reference.h"
#include "test_support.h"

using zrtest::Bytes;
using zrtest::MixedData;
using namespace instcompress;

namespace {

// Raised by the progress handler, so the error text on both sides carries this class name.
RTL_DECLARE_EXCEPTION(EHandlerFailure, rtl::Exception);

// One call seen by the streams or the progress handler: a read (asked,
// delivered), a progress call (percentage) or a write (count).
struct Event {
    // 'R' for a read (a = count asked, b = count delivered), 'P' for a progress call (a =
    // percentage) and 'W' for a write (a = count).
    char kind;
    int32_t a;
    int32_t b;
    bool operator==(const Event&) const = default;
};
using Trace = std::vector<Event>;

// Renders a trace as text such as "R4096/100 P50 W100 ". Compared as strings, a mismatch prints
// readably.
std::string Show(const Trace& trace) {
    std::ostringstream out;
    for (const Event& e : trace) {
        out << e.kind << e.a;
        if (e.kind == 'R') out << '/' << e.b;
        out << ' ';
    }
    return out.str();
}

// Delivers at most the next of its read sizes per call, cycling through them.
class ShortReadSource : public rtl::TStream {
public:
    ShortReadSource(const Bytes& data, std::vector<int32_t> readSizes, Trace& trace)
        : data_(data), readSizes_(std::move(readSizes)), trace_(trace) {}

    // With read sizes {5, 2, 1}, calls deliver at most 5, then 2, then 1, then 5 again. An empty
    // list caps at the full count.
    int32_t Read(void* buffer, int32_t count) override {
        const int32_t cap = readSizes_.empty() ? count : readSizes_[next_++ % readSizes_.size()];
        const auto left = static_cast<int32_t>(data_.size() - position_);
        // min picks the smallest of asked, cap and bytes left; max keeps a negative result at 0.
        // At the end of the data a read delivers 0.
        const int32_t got = std::max(0, std::min({count, cap, left}));
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(position_), got, static_cast<uint8_t*>(buffer));
        position_ += static_cast<size_t>(got);
        // Both counts are recorded, so the trace shows where the reader asks for more than it
        // gets.
        trace_.push_back({'R', count, got});
        return got;
    }
    // Source only: writes are refused.
    int32_t Write(const void*, int32_t) override { return 0; }
    // Seeks are neither traced nor bounds-checked; only reads and writes enter the trace.
    int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override {
        if (origin == rtl::SeekOrigin::Begin) position_ = static_cast<size_t>(offset);
        if (origin == rtl::SeekOrigin::Current) position_ = static_cast<size_t>(static_cast<int64_t>(position_) + offset);
        if (origin == rtl::SeekOrigin::End) position_ = static_cast<size_t>(static_cast<int64_t>(data_.size()) + offset);
        return static_cast<int64_t>(position_);
    }

private:
    // Held by reference: the data must outlive the stream.
    const Bytes& data_;
    std::vector<int32_t> readSizes_;
    size_t next_ = 0;
    size_t position_ = 0;
    Trace& trace_;
};

class RecordingDest : public rtl::TMemoryStream {
public:
    explicit RecordingDest(Trace& trace) : trace_(trace) {}
    // The count is traced before the bytes are stored, in the same trace as the reads.
    int32_t Write(const void* buffer, int32_t count) override {
        trace_.push_back({'W', count, 0});
        return TMemoryStream::Write(buffer, count);
    }

private:
    Trace& trace_;
};

// kCount only records. kStop sets the percentage to -1 at the chosen call, and kRaise throws
// EHandlerFailure there.
enum class Handler { kNone, kCount, kStop, kRaise };

struct Scenario {
    uint8_t method = kMethodLZH;
    bool expand = true;
    Bytes stored;
    // The expanded size, which becomes the header's OriginalSize when asEntry is set.
    int32_t destSize = 0;
    int32_t key = 0;
    bool locked = false;
    // Through ExpandData with this lock flag and checksum, else ProcessData.
    bool asEntry = false;
    int32_t lockFlag = 0;
    int32_t checksum = 0;
    std::optional<uint32_t> crc;  // the entry header's CRC, if it has one
    // For compression, the budget is the input size minus this margin.
    int32_t compressMargin = 0;
    std::vector<int32_t> readSizes;
    Handler handler = Handler::kNone;
    int handlerCall = 0;  // the call (from 1) that stops or raises
};

struct Outcome {
    Trace trace;
    Bytes written;
    uint32_t checksum = 0;
    std::string error;  // class: message
};

// The handler both sides get: records each call and stops or raises at one.
std::function<void(int32_t&)> MakeHandler(const Scenario& s, Trace& trace) {
    // Held in a shared_ptr so that every copy of the std::function counts the same calls.
    auto calls = std::make_shared<int>(0);
    // Captures the scenario and trace by reference, so both must outlive every call.
    return [&s, &trace, calls](int32_t& percentageDone) {
        trace.push_back({'P', percentageDone, 0});
        // Counting starts at 1, so a handlerCall of 0 never stops or raises.
        if (++*calls != s.handlerCall) return;
        if (s.handler == Handler::kStop) percentageDone = -1;
        if (s.handler == Handler::kRaise) rtl::Raise<EHandlerFailure>("Progress handler gave up");
    };
}

// The engine's progress event is made from this box's address. The box therefore lives beside the
// engine for the whole run.
struct HandlerBox {
    std::function<void(int32_t&)> f;
    void operator()(int32_t& p) const { f(p); }
};

// Source, dest and handler write to one trace, so their events interleave in call order. The
// written bytes are kept even after an error.
template <class Body>
Outcome Run(const Scenario& s, Body body) {
    Outcome outcome;
    ShortReadSource source(s.stored, s.readSizes, outcome.trace);
    RecordingDest dest(outcome.trace);
    std::function<void(int32_t&)> handler;
    if (s.handler != Handler::kNone) handler = MakeHandler(s, outcome.trace);
    try {
        body(source, dest, handler, outcome.checksum);
    } catch (const rtl::Exception& e) {
        // Gives text such as "EUnableToCompress: Could not compress data".
        outcome.error = std::string(e.ClassName()) + ": " + e.Message().c_str();
    }
    outcome.written.assign(dest.Memory(), dest.Memory() + dest.Size());
    return outcome;
}

Outcome RunEngine(const Scenario& s) {
    return Run(s, [&s](rtl::TStream& source, rtl::TStream& dest, std::function<void(int32_t&)> handler,
                       uint32_t& checksum) {
        // A fresh engine with no owner for every run, so no key or handler leaks between
        // scenarios.
        TZRInstCompress engine(nullptr);
        engine.SetKey(s.key);
        engine.SetCompressMargin(s.compressMargin);
        HandlerBox box{std::move(handler)};
        if (box.f) engine.SetOnShowProgress(TShowProgressEvent::Of(&box));
        const auto size = static_cast<int32_t>(s.stored.size());
        // Entries go through ExpandData with a header built from the scenario and an empty id.
        // Otherwise ProcessData fills the checksum directly.
        if (s.asEntry) {
            TEntryHeader header;
            header.OriginalSize = s.destSize;
            header.CompressedSize = size;
            header.Method = s.method;
            header.Checksum = s.checksum;
            header.LockFlag = s.lockFlag;
            if (s.crc) SetEntryCrc(header, *s.crc);
            engine.ExpandData(dest, source, header, "");
        } else
            engine.ProcessData(dest, source, size, s.destSize, s.method, checksum, s.expand, s.locked);
    });
}

Outcome RunReference(const Scenario& s) {
    return Run(s, [&s](rtl::TStream& source, rtl::TStream& dest, std::function<void(int32_t&)> handler,
                       uint32_t& checksum) {
        // The reference takes key, margin and handler as plain settings.
        zrref::Settings settings{s.key, s.compressMargin, std::move(handler)};
        const auto size = static_cast<int32_t>(s.stored.size());
        if (s.asEntry)
            zrref::ExpandData(settings, dest, source, size, s.destSize, s.checksum, s.method, s.lockFlag, s.crc);
        else
            zrref::ProcessData(settings, dest, source, size, s.destSize, s.method, checksum, s.expand, s.locked);
    });
}

// Runs both and compares everything; returns the reference's outcome.
Outcome ExpectSame(const Scenario& s, const std::string& what) {
    // Each run builds its own streams and trace, so the two runs share no state.
    const Outcome engine = RunEngine(s);
    const Outcome reference = RunReference(s);
    EXPECT_EQ(engine.error, reference.error) << what;
    EXPECT_EQ(Show(engine.trace), Show(reference.trace)) << what;
    EXPECT_EQ(engine.checksum, reference.checksum) << what;
    // Only the sizes are printed on a mismatch, to keep megabyte buffers out of the log.
    EXPECT_TRUE(engine.written == reference.written)
        << what << ": engine wrote " << engine.written.size() << " bytes, reference " << reference.written.size();
    return reference;
}

// ---- inputs ----

// Read sizes from 1 to 9000 bytes.
std::vector<int32_t> ShortReads(uint32_t seed, size_t count = 64) {
    // About one size in four is 1 to 16 bytes; the rest range from 1 to 9000.
    std::vector<int32_t> sizes;
    zrtest::Lcg rng(seed);
    for (size_t i = 0; i < count; ++i) {
        if (rng.Next() % 4 == 0) {
            sizes.push_back(static_cast<int32_t>(1 + rng.Next() % 16));
        } else {
            // The multiplication wraps in uint32_t, spreading the sum before the modulus.
            const uint32_t high = rng.Next() * 7;
            sizes.push_back(static_cast<int32_t>(1 + (high + rng.Next()) % 9000));
        }
    }
    return sizes;
}

Bytes Packed(uint8_t method, const Bytes& plain) { return zrtest::Compress(method, plain).output; }

// The stored form of a locked entry: the stream XORed with the key.
Bytes Locked(Bytes stream, int32_t key) {
    // Same key order as the engine's XOR: byte 0 uses the lowest key byte, byte 4 the lowest
    // again.
    for (size_t i = 0; i < stream.size(); ++i) stream[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (i % 4)));
    return stream;
}

constexpr int32_t kKey = 0x1F2E3D4C;

// Compressing plain with an output budget of 2^31 - 1 bytes.
Scenario Compression(uint8_t method, Bytes plain, uint32_t seed) {
    Scenario s;
    s.method = method;
    s.expand = false;
    // Worked in uint32_t: for 30000 input bytes the margin is 30000 − 2147483647, so size − margin
    // leaves a budget of INT32_MAX.
    s.compressMargin = static_cast<int32_t>(static_cast<uint32_t>(plain.size()) - uint32_t{INT32_MAX});
    s.stored = std::move(plain);
    s.readSizes = ShortReads(seed);
    // Every progress call is traced, without stopping or raising.
    s.handler = Handler::kCount;
    return s;
}

// The scenario with a handler that stops, and one that raises, at each of
// its first calls.
template <class Compare>
void WithStopsAndRaises(Scenario s, int calls, Compare compare) {
    // Covers kStop and then kRaise, each at calls 1 through `calls`.
    for (Handler handler : {Handler::kStop, Handler::kRaise}) {
        for (int call = 1; call <= calls; ++call) {
            s.handler = handler;
            s.handlerCall = call;
            compare(s, "handler " + std::to_string(static_cast<int>(handler)) + " call " + std::to_string(call));
        }
    }
}

}  // namespace

// ---- RLE ----

TEST(Differential, RLEStopsAtEveryPositionAroundEscapes) {
    // A stop lands where a chunk ends: every cut from 1 to the end puts the
    // first chunk's end before, on and after each escape and count byte.
    const Bytes stored = {65, 66, 148, 5, 67, 148, 0, 148, 3, 68, 69, 148, 1, 70, 148, 255, 71, 72, 148};
    // Cuts run from 1 to 19, so the first read ends before, on and after every escape and count
    // byte. Later reads of 2 and 1 keep the boundaries moving.
    for (int32_t cut = 1; cut <= static_cast<int32_t>(stored.size()); ++cut) {
        for (int call : {1, 2, 3}) {
            Scenario s;
            s.method = kMethodRLE;
            s.stored = stored;
            s.readSizes = {cut, 2, 1};
            s.handler = Handler::kStop;
            s.handlerCall = call;
            ExpectSame(s, "cut " + std::to_string(cut) + " stop at call " + std::to_string(call));
            s.handler = Handler::kRaise;
            ExpectSame(s, "cut " + std::to_string(cut) + " raise at call " + std::to_string(call));
        }
    }
}

// Input mixes escape pairs with any count byte, runs of literals below 148 of 0 to 1999 bytes, and
// random bytes.
TEST(Differential, RLEWithShortReadsKeysAndHandlers) {
    Bytes stored;
    zrtest::Lcg rng(99);
    while (stored.size() < 30000) {
        const uint32_t kind = rng.Next() % 5;
        if (kind == 0) {
            stored.insert(stored.end(), {148, static_cast<uint8_t>(rng.Next())});
        } else if (kind == 1) {
            const auto literal = static_cast<uint8_t>(rng.Next() % 148);
            stored.insert(stored.end(), rng.Next() % 2000, literal);
        } else {
            stored.push_back(static_cast<uint8_t>(rng.Next()));
        }
    }
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        Scenario s;
        s.method = kMethodRLE;
        // Odd seeds use the bytes as they are. Even seeds XOR them with the key and set locked.
        s.stored = seed % 2 ? stored : Locked(stored, kKey);
        s.key = kKey;
        s.locked = seed % 2 == 0;
        s.readSizes = ShortReads(seed);
        // seed % 4 cycles through the handlers: seed 4 gives kNone, seeds 1 and 5 kCount, 2 and 6
        // kStop, 3 kRaise.
        s.handler = static_cast<Handler>(seed % 4);
        s.handlerCall = static_cast<int>(seed);
        ExpectSame(s, "seed " + std::to_string(seed));
    }
}

// ---- LZH and LH5 expansion ----

class DifferentialExpand : public ::testing::TestWithParam<uint8_t> {};

// Names the instances LZH and LH5.
INSTANTIATE_TEST_SUITE_P(Methods, DifferentialExpand, ::testing::Values(kMethodLZH, kMethodLH5),
                         [](const auto& param) { return param.param == kMethodLZH ? "LZH" : "LH5"; });

TEST_P(DifferentialExpand, SizesAroundWindowChunkAndBlockEdges) {
    const uint8_t method = GetParam();
    // Sizes one below, on and one above 60, 4096, 8192 and 16384, then a larger one.
    for (size_t size : {1u, 2u, 3u, 59u, 60u, 61u, 4095u, 4096u, 4097u, 8191u, 8192u, 8193u, 16384u, 16385u,
                        40000u}) {
        const Bytes plain = MixedData(size, static_cast<uint32_t>(size));
        Scenario s;
        s.method = method;
        s.stored = Packed(method, plain);
        s.destSize = static_cast<int32_t>(size);
        s.readSizes = ShortReads(static_cast<uint32_t>(size));
        const Outcome r = ExpectSame(s, "size " + std::to_string(size));
        // The reference's output must also be the original data, with no error.
        EXPECT_EQ(r.written, plain) << size;
        EXPECT_EQ(r.error, "") << size;
    }
}

TEST_P(DifferentialExpand, EntriesLockedOrNotWithHandlersThatStopOrRaise) {
    // The decoders read ahead inside a chunk (a keyed one byte by byte), but
    // must ask for the next chunk, and so report progress and meet a stop,
    // exactly where the reference does.
    const uint8_t method = GetParam();
    const Bytes plain = MixedData(30000, 5);
    const Bytes stream = Packed(method, plain);
    for (bool locked : {false, true}) {
        for (Handler handler : {Handler::kCount, Handler::kStop, Handler::kRaise}) {
            for (int call = 1; call <= 6; ++call) {
                Scenario s;
                s.method = method;
                // Lock flag 2 needs the XORed stream; lock flag 0 reads it as it stands.
                s.stored = locked ? Locked(stream, kKey) : stream;
                s.destSize = static_cast<int32_t>(plain.size());
                s.key = kKey;
                s.asEntry = true;
                s.lockFlag = locked ? 2 : 0;
                s.checksum = static_cast<int32_t>(zrtest::ByteSum(plain));
                s.readSizes = ShortReads(static_cast<uint32_t>(call));
                s.handler = handler;
                s.handlerCall = call;
                ExpectSame(s, std::string(locked ? "locked" : "open") + " handler " +
                                  std::to_string(static_cast<int>(handler)) + " call " + std::to_string(call));
            }
        }
    }
}

TEST_P(DifferentialExpand, SizesPastTheEndOfTheStream) {
    // Past its stream a decoder reads zero bytes up to the padding bound and
    // then raises: where it raises, or whether it finishes first, shows the
    // very read at which it asks the channel for each byte.
    const uint8_t method = GetParam();
    // Sizes grow by 1 + size / 2: 1, 2, 4, 7, 11, 17 and so on, up to below 6000.
    for (size_t size = 1; size < 6000; size += 1 + size / 2) {
        const Bytes plain = MixedData(size, static_cast<uint32_t>(size) + 3);
        Scenario s;
        s.method = method;
        s.stored = Packed(method, plain);
        for (size_t more = 0; more <= 40; ++more) {
            // Asks for 0 to 40 bytes more than the stream encodes.
            s.destSize = static_cast<int32_t>(size + more);
            ExpectSame(s, "size " + std::to_string(size) + " + " + std::to_string(more));
        }
    }
}

TEST_P(DifferentialExpand, DamagedStreams) {
    const uint8_t method = GetParam();
    const Bytes plain = MixedData(20000, 11);
    const Bytes stream = Packed(method, plain);
    const auto checksum = static_cast<int32_t>(zrtest::ByteSum(plain));
    const auto crc = static_cast<uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size())));
    // Builds an entry scenario with the true sum and CRC of the undamaged data. The key is set
    // only for lock flag 2, whose stream is XORed with it.
    auto entry = [&](Bytes stored, int32_t destSize, int32_t lockFlag) {
        Scenario s;
        s.method = method;
        s.stored = lockFlag == 2 ? Locked(std::move(stored), kKey) : std::move(stored);
        s.destSize = destSize;
        s.key = lockFlag ? kKey : 0;
        s.asEntry = true;
        s.lockFlag = lockFlag;
        s.checksum = checksum;
        s.crc = crc;
        // The read sizes depend on the size and lock flag, so each scenario splits its reads
        // differently.
        s.readSizes = ShortReads(static_cast<uint32_t>(destSize + lockFlag));
        return s;
    };
    const auto size = static_cast<int32_t>(plain.size());
    for (int32_t lockFlag : {0, 2}) {
        // Cut positions step by 1 + cut / 3: 0, 1, 2, 3, 5, 7, 10 and so on.
        for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 3) {
            const Bytes truncated(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
            ExpectSame(entry(truncated, size, lockFlag), "cut at " + std::to_string(cut));
        }
        for (size_t at = 0; at < stream.size(); at += 1 + at / 4) {
            Bytes flipped = stream;
            // Flips bit at % 8 of byte at, one damaged bit per scenario.
            flipped[at] ^= static_cast<uint8_t>(1u << (at % 8));
            ExpectSame(entry(flipped, size, lockFlag), "flip at " + std::to_string(at));
        }
        // A damaged expanded size: far more than the stream holds, or less.
        for (int32_t destSize : {size + 1, size + 300, size * 4, 16 << 20, size - 1, size / 2, 10, 0})
            ExpectSame(entry(stream, destSize, lockFlag), "size " + std::to_string(destSize));
        // No stored bytes at all against a 16 MiB expanded size.
        ExpectSame(entry({}, 16 << 20, lockFlag), "no stored bytes");
    }
}

// ---- Compression ----

TEST(Differential, LZHCompressWritesTheSameBytes) {
    for (size_t size : {0u, 1u, 3u, 60u, 61u, 4096u, 8192u, 8193u, 30000u}) {
        // Every size is compressed without a key and with kKey.
        for (int32_t key : {0, kKey}) {
            Scenario s = Compression(kMethodLZH, MixedData(size, static_cast<uint32_t>(size) + 3),
                                     static_cast<uint32_t>(size));
            s.key = key;
            const Outcome r = ExpectSame(s, "size " + std::to_string(size));
            EXPECT_EQ(r.error, "") << size;
        }
    }
}

TEST(Differential, LZHCompressBudgetsStopsAndRaises) {
    const Bytes plain = MixedData(25000, 8);
    const auto coded = static_cast<int32_t>(Packed(kMethodLZH, plain).size());
    // Budgets from 1 byte up to exactly the coded size of the engine's stream.
    for (int32_t budget : {1, 100, coded / 2, 8192, 8193, coded - 1, coded}) {
        Scenario s = Compression(kMethodLZH, plain, static_cast<uint32_t>(budget));
        // A margin of size − budget leaves exactly budget output bytes.
        s.compressMargin = static_cast<int32_t>(plain.size()) - budget;
        const Outcome r = ExpectSame(s, "budget " + std::to_string(budget));
        // Only budgets below the coded size fail, with EUnableToCompress.
        EXPECT_EQ(r.error, budget < coded ? "EUnableToCompress: Could not compress data" : "") << budget;
    }
    // A stop and a raise at each of the first 5 progress calls.
    WithStopsAndRaises(Compression(kMethodLZH, plain, 40), 5, ExpectSame);
}

namespace {

// The reference's LH5 encoder searches its matches differently, so its bits
// differ; its reads must not, and either decoder must expand either stream.
// Returns the error.
std::string ExpectSameLH5Compression(const Scenario& s, const std::string& what) {
    const Outcome engine = RunEngine(s);
    const Outcome reference = RunReference(s);
    // Drops the writes, keeping reads and progress calls, since the two encoders write different
    // bits.
    auto reads = [](const Trace& t) {
        Trace out;
        std::copy_if(t.begin(), t.end(), std::back_inserter(out), [](const Event& e) { return e.kind != 'W'; });
        return out;
    };
    EXPECT_EQ(Show(reads(engine.trace)), Show(reads(reference.trace))) << what;
    EXPECT_EQ(engine.error, reference.error) << what;
    EXPECT_EQ(engine.checksum, reference.checksum) << what;
    // Compares bytes only for keyed-free, error-free runs: the back scenario applies no key.
    if (!engine.error.empty() || s.key != 0) return engine.error;
    const Bytes& coded = s.stored;
    for (const Bytes* stream : {&engine.written, &reference.written}) {
        Scenario back;
        back.method = kMethodLH5;
        back.stored = *stream;
        // The expected expanded size is the compressed input's own size, held in s.stored.
        back.destSize = static_cast<int32_t>(s.stored.size());
        const Outcome viaEngine = RunEngine(back);
        const Outcome viaReference = RunReference(back);
        EXPECT_EQ(viaEngine.written, viaReference.written) << what;
        // Only an unstopped run holds the full stream, which must expand back to that input.
        if (s.handler == Handler::kCount || s.handler == Handler::kNone) {
            EXPECT_EQ(viaEngine.written, coded) << what;
        }
    }
    return engine.error;
}

}  // namespace

TEST(Differential, LH5CompressReadsTheSameAndBothStreamsExpand) {
    // Sizes around 7936, 8192 and 16128 as well as small and larger ones.
    for (size_t size : {0u, 1u, 2u, 7935u, 7936u, 8192u, 8193u, 16128u, 30000u}) {
        const Scenario s = Compression(kMethodLH5, MixedData(size, static_cast<uint32_t>(size) + 21),
                                       static_cast<uint32_t>(size) + 1);
        EXPECT_EQ(ExpectSameLH5Compression(s, "size " + std::to_string(size)), "") << size;
    }
    const Bytes plain = MixedData(30000, 4);
    WithStopsAndRaises(Compression(kMethodLH5, plain, 70), 4, ExpectSameLH5Compression);
    Scenario tight = Compression(kMethodLH5, plain, 71);
    // A 50-byte budget is too small for 30000 bytes of this data, and both encoders must report
    // it.
    tight.compressMargin = static_cast<int32_t>(plain.size()) - 50;
    EXPECT_EQ(ExpectSameLH5Compression(tight, "budget of 50 bytes"), "EUnableToCompress: Could not compress data");
}

TEST(Differential, LH5UnaryLengthEndsAtTwenty) {
    // A pre-tree length of 7 followed by 1 bits: the length stops at 20
    // after 17 bits and the table is refused, long before the input ends.
    Bytes stream = {0x00, 0x02, 0xE7, 0x04, 0x26, 0x31, 0x36, 0x10, 0x00};
    stream.insert(stream.end(), 102, 0xFF);
    stream.insert(stream.end(), {0x00, 0x40});
    Scenario s;
    s.method = kMethodLH5;
    s.stored = stream;
    // A small expanded size, so the table is refused before any output is due.
    s.destSize = 32;
    EXPECT_EQ(ExpectSame(s, "unary length").error, "ELZHBadDecodeTable: Bad decode table in archive!");
}

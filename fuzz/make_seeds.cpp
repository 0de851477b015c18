// Writes the seed corpora of the fuzz targets: real streams and archives made
// with the library (and the known examples of each format), so that fuzzing
// starts from valid inputs rather than from nothing.
//   make_seeds OUTDIR [FILE...]   (FILEs: real data to compress, 8 KiB each)
// A codec that is not built yet is skipped.
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "launcher_fixture.h"
#include "pe_resources.h"
#include "lzm/lzm_encode.h"
#include "test_support.h"

namespace fs = std::filesystem;
using zrfuzz::ArchiveInput;
using zrfuzz::Bytes;
using zrfuzz::DecoderInput;

namespace {

// Longer files given on the command line are cut to their first this many bytes.
constexpr size_t kFileSampleSize = 8 * 1024;

struct Sample {
    std::string name;
    Bytes plain;
};

// Text with repeats near and far, long enough to slide the LH5 window.
Bytes RepetitiveText() {
    const std::string words[] = {"installer ", "archive ", "entry ", "window ", "setup ", "\r\n", "key "};
    Bytes out;
    // A fixed LCG seed makes the text the same on every run. The loop stops once 10000 bytes are
    // reached, so the last word may run up to nine bytes past that.
    uint32_t x = 12345;
    while (out.size() < 10000) {
        x = x * 1103515245u + 12345u;
        const std::string& w = words[(x >> 16) % 7];
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

Bytes NoisyBytes(size_t n) {
    Bytes out(n);
    uint32_t x = 99;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        // Takes the generator's top byte, since the low bits of a power-of-two-modulus LCG cycle
        // with short periods.
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// Shuffles in place with a fixed sequence, so seeds are the same every run.
void Shuffle(Bytes& data, uint32_t x) {
    for (size_t i = data.size(); i > 1; --i) {
        x = x * 1664525u + 1013904223u;
        // This is Fisher-Yates from the end: index (x >> 8) % i lies in 0 to i-1, so each
        // remaining byte can land in place i-1.
        std::swap(data[i - 1], data[(x >> 8) % i]);
    }
}

// Byte values with frequencies 1, 1, 2, 3, 5, 8, ... in random order: a
// Huffman tree deeper than 16 levels, so the LH5 codes come out up to 16 bits
// long and the decoder has to walk its trees beyond the lookup tables.
Bytes SkewedLiterals() {
    Bytes out;
    uint32_t a = 1, b = 1;
    // Eighteen values 'A' to 'R' with counts 1, 1, 2, 3, ... up to 2584, 6764 bytes in all,
    // shuffled with seed 7 so the letters are interleaved.
    for (int value = 0; value < 18; ++value) {
        out.insert(out.end(), a, static_cast<uint8_t>('A' + value));
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    Shuffle(out, 7);
    return out;
}

// Noise, then short copies from distances in every LH5 position slot, slot s
// taking the s-th Fibonacci number of them: position codes longer than the
// 8 bits that the lookup table resolves.
Bytes SpreadDistances() {
    Bytes out = NoisyBytes(8192);
    uint32_t x = 5, a = 1, b = 1;
    // a and b step through the Fibonacci numbers, so slots 0 and 1 get 1 copy each, slot 2 gets 2
    // and slot 13 gets 377. That is 986 copies of five bytes, 13122 bytes with the noise.
    for (int slot = 0; slot <= 13; ++slot, b += a, a = b - a) {
        for (uint32_t n = 0; n < a; ++n) {
            x = x * 1664525u + 1013904223u;
            size_t low = slot == 0 ? 0 : size_t{1} << (slot - 1);
            // From slot 2 on, slot s draws a distance from low+1 to 2*low: slot 3 gives 5 to 8 and
            // slot 13 gives 4097 to 8192, which the 8192 noise bytes always cover. Slots 0 and 1
            // give 1 and 2.
            size_t distance = 1 + low + (slot < 2 ? 0 : (x >> 8) % low);
            // Copying one byte at a time from a fixed distance behind the growing end repeats the
            // source even when the distance is below four, as with distance 1.
            for (int k = 0; k < 4; ++k) out.push_back(out[out.size() - distance]);
            out.push_back(static_cast<uint8_t>(x >> 24));
        }
    }
    return out;
}

std::vector<Sample> Samples(const std::vector<std::string>& files) {
    std::vector<Sample> s = {
        {"empty", {}},
        {"a", zrtest::FromString("a")},
        {"ab", zrtest::FromString("ab")},
        {"run", Bytes(1000, 0x61)},
        {"text", RepetitiveText()},
        {"noise", NoisyBytes(3000)},
        {"skewed-literals", SkewedLiterals()},
        {"spread-distances", SpreadDistances()},
    };
    Bytes ramp;
    // The cast wraps, so the ramp is 0 to 255 four times.
    for (int i = 0; i < 1024; ++i) ramp.push_back(static_cast<uint8_t>(i));
    s.push_back({"ramp", ramp});
    for (const auto& f : files) {
        Bytes data = zrtest::ReadFile(f);
        if (data.size() > kFileSampleSize) data.resize(kFileSampleSize);
        s.push_back({"file-" + fs::path(f).filename().string(), data});
    }
    return s;
}

class Corpus {
public:
    // Each target gets its own subdirectory of the output root, made on construction; Add writes
    // one seed file there.
    Corpus(const fs::path& root, const std::string& target) : dir_(root / target) { fs::create_directories(dir_); }
    void Add(const std::string& name, const Bytes& data) { zrtest::WriteFile(dir_ / name, data); }

private:
    fs::path dir_;
};

// The stream of a compressing method, or nothing while it is not built.
bool TryCompress(uint8_t method, const Bytes& plain, int32_t key, Bytes& stream) {
    try {
        stream = zrtest::Compress(method, plain, key).output;
        return true;
    } catch (const rtl::Exception&) {
        // A codec that is not built yet throws here, which the callers take as the sign to skip
        // its seeds; stream is then left as it was.
        return false;
    }
}

Bytes XorWithKey(Bytes stored, int32_t key) {
    // Byte i is XORed with byte i % 4 of the key, lowest first: key 0x11223344 XORs with 44, 33,
    // 22, 11 in turn, the same order the lzm_differential target uses.
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (i % 4)));
    return stored;
}

void RleSeeds(const fs::path& root) {
    Corpus c(root, "rle_expand");
    // These are hand-built streams with the byte 148, which the RLE method treats specially (see
    // MethodEntry), at the start, middle and end, followed by various bytes or by none. All of
    // them get expanded size 0.
    const std::vector<Bytes> examples = {{65, 148, 5},   {65, 148, 5, 148, 3}, {148, 0, 148, 3}, {148, 5},
                                         {65, 148, 1},   {65, 148, 255},       {65, 148},        {148, 0},
                                         {148},          {1, 2, 148, 0, 148, 9, 7}};
    int n = 0;
    for (const auto& e : examples) {
        c.Add("example-" + std::to_string(n++), zrfuzz::MakeDecoderInput(0, 0, e));
    }
    // The locked seed is stored XORed with the key, as the kLocked flag means.
    c.Add("locked", zrfuzz::MakeDecoderInput(0, DecoderInput::kLocked, XorWithKey({65, 148, 5}, zrfuzz::kFuzzKey)));
    c.Add("stopped", zrfuzz::MakeDecoderInput(0, DecoderInput::kStopAtFirstChunk, {65, 148, 5}));
}

void DecoderSeeds(const fs::path& root, const std::string& target, uint8_t method,
                  const std::vector<std::pair<Bytes, int32_t>>& examples, const std::vector<Sample>& samples) {
    Corpus c(root, target);
    int n = 0;
    // Hand-built streams come first with their own expanded sizes, so they are written even when
    // the method cannot compress yet.
    for (const auto& [stream, size] : examples) c.Add("example-" + std::to_string(n++), zrfuzz::MakeDecoderInput(size, 0, stream));
    for (const auto& s : samples) {
        Bytes stream;
        // If the method cannot compress without a key, no sample gets a seed at all; a failed
        // keyed compression skips only that one locked seed.
        if (!TryCompress(method, s.plain, 0, stream)) return;
        c.Add(s.name, zrfuzz::MakeDecoderInput(static_cast<int32_t>(s.plain.size()), 0, stream));
        if (TryCompress(method, s.plain, zrfuzz::kFuzzKey, stream))
            c.Add(s.name + "-locked",
                  zrfuzz::MakeDecoderInput(static_cast<int32_t>(s.plain.size()), DecoderInput::kLocked, stream));
    }
}

// An LZM entry's stored data at the fast level, XORed with key when not 0.
Bytes LZMStored(const Bytes& plain, int32_t key) {
    rtl::TMemoryStream source(plain.data(), static_cast<int64_t>(plain.size())), stored;
    instcompress::lzm::CompressSettings settings;
    settings.Level = instcompress::TLZMLevel::Fast;
    settings.Key = key;
    instcompress::lzm::Compress(stored, source, static_cast<int64_t>(plain.size()), 0x7FFFFFFF, settings);
    return Bytes(stored.Memory(), stored.Memory() + stored.Size());
}

// LZM stored data of every sample, plain and locked (the target XORs it).
void LZMSeeds(const fs::path& root, const std::vector<Sample>& samples) {
    Corpus c(root, "lzm_differential");
    for (const auto& s : samples) {
        const Bytes stream = LZMStored(s.plain, 0);
        const auto size = static_cast<int32_t>(s.plain.size());
        c.Add(s.name, zrfuzz::MakeDecoderInput(size, 0, stream));
        // The locked seed carries the unkeyed stream. The target XORs the stored bytes itself when
        // the flag is set, and it hands the unXORed ones to LzmaDecode.
        c.Add(s.name + "-locked", zrfuzz::MakeDecoderInput(size, DecoderInput::kLocked, stream));
    }
}

void RoundTripSeeds(const fs::path& root, const std::string& target, const std::vector<Sample>& samples) {
    Corpus c(root, target);
    for (const auto& s : samples) {
        c.Add(s.name, zrfuzz::MakeRoundTripInput(0, s.plain));
        c.Add(s.name + "-keyed", zrfuzz::MakeRoundTripInput(1, s.plain));
    }
    // 4000 bytes repeated eight times: far matches and several window slides.
    Bytes text = RepetitiveText();
    text.resize(4000);
    // 7 << 1 sets repeat bits 1 to 3 to 7, which gives eight copies: 32000 bytes, within the 32
    // KiB cap.
    c.Add("text-repeated", zrfuzz::MakeRoundTripInput(7 << 1, text));
}

// An entry of the given method holding plain, with its right sizes and sum.
bool MethodEntry(const std::string& name, uint8_t method, const Bytes& plain, int32_t lockFlag, zrtest::TestEntry& e) {
    e = zrtest::StoredEntry(name, plain);
    e.method = method;
    e.lockFlag = lockFlag;
    // Only lock flag 2 compresses with the key; flag 1 keeps an unkeyed stream, which the
    // lzh-lock1 variant pairs with the component key.
    int32_t key = lockFlag == 2 ? zrfuzz::kFuzzKey : 0;
    switch (method) {
        case instcompress::kMethodRLE:
            e.stored = key ? XorWithKey(plain, key) : plain;  // plain bytes without 148 are their own RLE
            return true;
        case instcompress::kMethodLZH:
        case instcompress::kMethodLH5:
            return TryCompress(method, plain, key, e.stored);
        default:
            // Other methods keep the stored bytes StoredEntry gave, with only the method number
            // and lock flag changed, and they always succeed.
            return true;
    }
}

void ArchiveSeeds(const fs::path& root) {
    Corpus c(root, "archive_walk");
    const Bytes text = zrtest::FromString("An installer payload, an installer payload.\r\n");
    const Bytes other = zrtest::FromString("another entry");
    const char* installer = "Installer\\ZRInstall.exe";
    struct Variant {
        const char* name;
        uint8_t method;
        int32_t lockFlag;
        uint8_t flags;
    };
    const Variant variants[] = {
        {"stored", 0, 0, 0},
        {"rle", 1, 0, 0},
        {"rle-locked", 1, 2, ArchiveInput::kKey},
        {"lzh", 2, 0, 0},
        {"lzh-locked", 2, 2, ArchiveInput::kKey},
        {"lzh-lock1", 2, 1, ArchiveInput::kKey},
        {"custom", 3, 0, ArchiveInput::kExpandHandler},
        {"lh5", 4, 0, ArchiveInput::kStopOnProgress},
        {"lh5-locked", 4, 2, ArchiveInput::kKey},
        {"unknown-method", 9, 0, 0},
    };
    for (const auto& v : variants) {
        // Each archive holds an unrelated stored entry B, then the wanted entry, then a second one
        // whose name differs only in case.
        zrtest::TestEntry skipped = zrtest::StoredEntry("B", other), wanted, again;
        // A method that cannot compress yet drops the whole variant.
        if (!MethodEntry("a", v.method, text, v.lockFlag, wanted)) continue;
        MethodEntry("A", v.method, text, v.lockFlag, again);
        c.Add(v.name, zrfuzz::MakeArchiveInput(v.flags, zrtest::BuildArchive({skipped, wanted, again})));
    }
    zrtest::TestEntry entry = zrtest::StoredEntry(installer, text);
    // The installer seed holds a single stored entry under the name that the kInstallerName flag
    // asks for.
    c.Add("installer", zrfuzz::MakeArchiveInput(ArchiveInput::kInstallerName, zrtest::BuildArchive({entry})));
    // This is an archive built with its own ID, paired with the flags that accept every ID and
    // assign OnExpand.
    c.Add("foreign-id", zrfuzz::MakeArchiveInput(ArchiveInput::kRecognizeAll | ArchiveInput::kExpandHandler,
                                                  zrtest::BuildArchive({zrtest::StoredEntry("A", text)}, -1, "XYZ")));
    c.Add("short", zrfuzz::MakeArchiveInput(0, zrtest::FromString("ZRIA")));
    for (int32_t lockFlag : {0, 2}) {
        zrtest::TestEntry lzm = zrtest::StoredEntry("A", text);
        lzm.method = instcompress::kMethodCustom;
        lzm.lockFlag = lockFlag;
        // Unlike the lzm_differential seeds, a locked LZM entry here is compressed with the key.
        lzm.stored = LZMStored(text, lockFlag == 2 ? zrfuzz::kFuzzKey : 0);
        // The LZM handlers are registered for both seeds, and the component key is set only for
        // the locked one.
        auto flags = static_cast<uint8_t>(ArchiveInput::kLZM | (lockFlag ? ArchiveInput::kKey : 0));
        c.Add(lockFlag ? "lzm-locked" : "lzm",
              zrfuzz::MakeArchiveInput(flags, zrtest::BuildArchive({lzm}, -1, instcompress::kLZMMethodID)));
    }
}

// Launcher inputs: [flags] then the file from 49152 on: the length, the
// archive and whatever follows.
Bytes LauncherInput(uint8_t flags, int32_t length, const Bytes& archive) {
    Bytes out{flags};
    // The length goes out as four little-endian bytes: 300 becomes 2C 01 00 00, and -5 becomes FB
    // FF FF FF.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * i)));
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

void LauncherSeeds(const fs::path& root) {
    Corpus c(root, "launcher");
    const Bytes program = zrtest::FromString("MZ a stand-in installer program");
    const char* installer = "Installer\\ZRInstall.exe";
    auto size = [](const Bytes& b) { return static_cast<int32_t>(b.size()); };
    for (uint8_t method : {instcompress::kMethodStored, instcompress::kMethodLZH, instcompress::kMethodLH5}) {
        zrtest::TestEntry entry;
        // A method that cannot compress yet is skipped. Each built one gives three seeds: a plain
        // one, one with the system directory refusing (flag bit 0), and one with bytes past the
        // stated length.
        if (!MethodEntry(installer, method, program, 0, entry)) continue;
        Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Docs\\readme.txt", program), entry});
        std::string name = "installer-" + std::string(instcompress::kMethodIDs[method]);
        c.Add(name, LauncherInput(0, size(archive), archive));
        c.Add(name + "-fallback", LauncherInput(1, size(archive), archive));
        Bytes trailing = archive;
        trailing.insert(trailing.end(), {1, 2, 3});
        c.Add(name + "-trailing", LauncherInput(0, size(archive), trailing));
    }
    Bytes noInstaller = zrtest::BuildArchive({zrtest::StoredEntry("Docs\\readme.txt", program)});
    c.Add("no-installer", LauncherInput(0, size(noInstaller), noInstaller));
    // The rest give lengths of zero, below zero and one past the archive, plus an input cut inside
    // the length itself: a flags byte and one of its four bytes.
    c.Add("length-zero", LauncherInput(0, 0, noInstaller));
    c.Add("length-negative", LauncherInput(0, -5, noInstaller));
    c.Add("length-too-long", LauncherInput(0, size(noInstaller) + 1, noInstaller));
    c.Add("length-cut", Bytes{0, 0x10});
}

// Launcher details: .ico files (first byte odd) and launcher programs with
// resources (first byte even).
void LauncherDetailsSeeds(const fs::path& root) {
    Corpus c(root, "launcher_details");
    // The first byte picks the mode: odd reads an icon file, even reads a launcher program.
    auto withMode = [](uint8_t mode, const Bytes& bytes) { return zrtest::Cat({Bytes{mode}, bytes}); };
    c.Add("icon-bitmap", withMode(1, zrtest::IcoFile({zrtest::BitmapIconImage(16, 1)})));
    c.Add("icon-two", withMode(1, zrtest::IcoFile({zrtest::BitmapIconImage(8, 2), zrtest::PngIconImage(4, 3)})));
    using zrpack::pe::Resource;
    const std::vector<Resource> resources = {
        {{24, {}}, {1, {}}, 0, 0, zrtest::FromString("<assembly/>")},
        {{0, u"NAMED"}, {0, u"A"}, 0x409, 1200, zrtest::Noise(40, 4)},
        {{3, {}}, {1, {}}, 0, 0, zrtest::Noise(9, 5)},
    };
    // There are four programs, 64-bit and 32-bit, each with and without relocations, with the
    // three resources already written in so the target's first read finds resource data.
    for (bool wide : {true, false})
        for (bool withRelocations : {true, false})
            c.Add(std::string("program-") + (wide ? "64" : "32") + (withRelocations ? "-reloc" : ""),
                  withMode(0, zrpack::pe::WriteResources(zrtest::FixtureProgram({wide, withRelocations}), resources)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: make_seeds OUTDIR [FILE...]\n", stderr);
        return 2;
    }
    fs::path root = argv[1];
    std::vector<Sample> samples = Samples(std::vector<std::string>(argv + 2, argv + argc));
    RleSeeds(root);
    // The example streams are hand-built with their expanded sizes: 1, 2 and 200 bytes for LZH,
    // and 1 and 2 for LH5.
    DecoderSeeds(root, "lzh_expand", instcompress::kMethodLZH,
                 {{{0xE6, 0x80}, 1},
                  {{0xE6, 0xF3, 0x80}, 2},
                  {{0x04, 0x04, 0x00, 0x62, 0x00, 0x30, 0x80, 0x27, 0x00, 0x00}, 200}},
                 samples);
    DecoderSeeds(root, "lh5_expand", instcompress::kMethodLH5,
                 {{{0x00, 0x01, 0x00, 0x00, 0x06, 0x10, 0x00}, 1},
                  {{0x00, 0x02, 0x20, 0x04, 0x26, 0x31, 0x37, 0x00, 0x40}, 2}},
                 samples);
    RoundTripSeeds(root, "lzh_roundtrip", samples);
    RoundTripSeeds(root, "lh5_roundtrip", samples);
    LZMSeeds(root, samples);
    ArchiveSeeds(root);
    LauncherSeeds(root);
    LauncherDetailsSeeds(root);
    // The differential targets read the decoder targets' layout.
    for (const std::string method : {"rle", "lzh", "lh5"})
        fs::copy(root / (method + "_expand"), root / (method + "_differential"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return 0;
}

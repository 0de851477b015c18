// LH5 expansion: blocks, each with its own canonical Huffman codes for
// literals and lengths, for positions, and for the code lengths themselves;
// every code read one bit at a time.
#include <array>
#include <cstdint>
#include <vector>

#include "channel.h"
#include "lh5_format.h"

namespace zrref {

namespace {

constexpr int kWindow = 8192;
// A count of 511 char/length lengths sets one entry past the alphabet, which
// is ignored; a zero run past that entry is damage.
constexpr int kCharLenEntries = kCharLenSymbols + 1;
constexpr int kLongestUnaryLength = 20;

// Bits most significant first. The stream is read 16 bits ahead of the next
// bit to decode: a byte is taken when the first of its bits enters that
// look-ahead. After the input has ended every byte is 0.
class BitReader {
public:
    explicit BitReader(Channel& channel) : channel_(channel) { Skip(0); }

    unsigned Bit() {
        const unsigned bit = (bytes_[Index(consumed_ / 8)] >> (7 - consumed_ % 8)) & 1;
        Skip(1);
        return bit;
    }

    unsigned Bits(int n) {
        unsigned value = 0;
        for (int i = 0; i < n; ++i) value = value << 1 | Bit();
        return value;
    }

private:
    static size_t Index(int64_t i) { return static_cast<size_t>(i); }

    void Skip(int n) {
        consumed_ += n;
        while (static_cast<int64_t>(bytes_.size()) * 8 < consumed_ + 16) bytes_.push_back(NextByte());
    }

    uint8_t NextByte() {
        if (!ended_) {
            const uint8_t b = channel_.GetByte();
            if (!channel_.InputEnded()) return b;
            ended_ = true;
        }
        channel_.TakeZeroByte();
        return 0;
    }

    Channel& channel_;
    std::vector<uint8_t> bytes_;
    int64_t consumed_ = 0;
    bool ended_ = false;
};

// A canonical code given by its lengths, or a single symbol sent without
// bits.
class Code {
public:
    static Code Single(int symbol) {
        Code code;
        code.single_ = symbol;
        return code;
    }

    // Lengths of symbols 0..N-1; raises unless they form a complete code.
    static Code FromLengths(const Channel& channel, const std::vector<int>& lengths) {
        Code code;
        uint32_t total = 0;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            for (size_t s = 0; s < lengths.size(); ++s) {
                if (lengths[s] == length) {
                    code.symbols_.push_back(static_cast<int>(s));
                    ++code.count_[static_cast<size_t>(length)];
                    total += 1u << (kMaxCodeLength - length);
                }
            }
        }
        for (int length : lengths) {
            if (length > kMaxCodeLength) channel.RaiseBadDecodeTable();
        }
        if (total != 1u << kMaxCodeLength) channel.RaiseBadDecodeTable();
        return code;
    }

    int Decode(BitReader& in) const {
        if (single_ >= 0) return single_;
        unsigned code = 0;
        unsigned first = 0;
        unsigned index = 0;
        for (size_t length = 1; length <= kMaxCodeLength; ++length) {
            code = code << 1 | in.Bit();
            if (code - first < count_[length]) return symbols_[index + code - first];
            index += count_[length];
            first = (first + count_[length]) << 1;
        }
        return -1;  // a complete code always ends above
    }

private:
    int single_ = -1;
    std::vector<int> symbols_;  // by length, then by symbol
    std::array<unsigned, kMaxCodeLength + 1> count_{};
};

// Pre-tree and position tree: n lengths in 3 bits, from 7 on in unary, or a
// single symbol.
Code ReadSmallCode(const Channel& channel, BitReader& in, int symbols, int countBits, int zeroRunAfter) {
    const int n = static_cast<int>(in.Bits(countBits));
    if (n == 0) {
        const int s = static_cast<int>(in.Bits(countBits));
        if (s >= symbols) channel.RaiseBadDecodeTable();
        return Code::Single(s);
    }
    std::vector<int> lengths;
    while (static_cast<int>(lengths.size()) < n) {
        int v = static_cast<int>(in.Bits(3));
        if (v == 7) {
            // Each 1 adds one, the first 0 ends it; after thirteen 1s the
            // length is 20 and the next bit is taken as its end, whatever
            // it is.
            while (v < kLongestUnaryLength && in.Bit() == 1) ++v;
            if (v == kLongestUnaryLength) in.Bit();
        }
        lengths.push_back(v);
        if (static_cast<int>(lengths.size()) == zeroRunAfter) lengths.resize(lengths.size() + in.Bits(2), 0);
    }
    lengths.resize(static_cast<size_t>(symbols), 0);
    return Code::FromLengths(channel, lengths);
}

Code ReadCharLenCode(const Channel& channel, BitReader& in, const Code& preTree) {
    const int n = static_cast<int>(in.Bits(9));
    if (n == 0) {
        const int s = static_cast<int>(in.Bits(9));
        if (s >= kCharLenSymbols) channel.RaiseBadDecodeTable();
        return Code::Single(s);
    }
    std::vector<int> lengths;
    while (static_cast<int>(lengths.size()) < n) {
        const int t = preTree.Decode(in);
        size_t zeros = 1;
        if (t >= 3) {
            lengths.push_back(t - 2);
            continue;
        }
        if (t == 1) zeros = in.Bits(4) + 3;
        if (t == 2) zeros = in.Bits(9) + 20;
        if (lengths.size() + zeros > kCharLenEntries) channel.RaiseBadDecodeTable();
        lengths.resize(lengths.size() + zeros, 0);
    }
    lengths.resize(kCharLenSymbols, 0);
    return Code::FromLengths(channel, lengths);
}

struct Block {
    uint32_t remaining = 0;
    Code charLen;
    Code position;
};

Block ReadBlock(const Channel& channel, BitReader& in) {
    Block block;
    block.remaining = in.Bits(16);
    if (block.remaining == 0) block.remaining = 65536;
    const Code preTree = ReadSmallCode(channel, in, kPreTreeSymbols, 5, 3);
    block.charLen = ReadCharLenCode(channel, in, preTree);
    block.position = ReadSmallCode(channel, in, kPositionSymbols, 4, -1);
    return block;
}

// Distance minus one: slot j, then j - 1 extra bits from slot 2 on.
int DecodeDistance(BitReader& in, const Code& position) {
    const int slot = position.Decode(in);
    if (slot < 2) return slot;
    return (1 << (slot - 1)) + static_cast<int>(in.Bits(slot - 1));
}

}  // namespace

void LH5Expand(Channel& channel, int32_t destSize) {
    if (destSize == 0) return;
    BitReader in(channel);
    std::vector<uint8_t> window(kWindow, 0x20);
    int pos = 0;
    int64_t produced = 0;
    auto put = [&](uint8_t b) {
        window[static_cast<size_t>(pos)] = b;
        channel.PutByte(b);
        pos = (pos + 1) % kWindow;
    };
    Block block;
    while (produced < destSize) {
        if (block.remaining == 0) block = ReadBlock(channel, in);
        --block.remaining;
        const int c = block.charLen.Decode(in);
        if (c < 256) {
            put(static_cast<uint8_t>(c));
            ++produced;
            continue;
        }
        const int length = c - 253;
        const int source = (pos - DecodeDistance(in, block.position) - 1 + kWindow) % kWindow;
        produced += length;
        for (int m = 0; m < length; ++m) put(window[static_cast<size_t>((source + m) % kWindow)]);
    }
}

}  // namespace zrref

// The LZH encoder: a greedy parse into literals and matches of 3 to 60
// bytes, coded with the adaptive model and the fixed position code.
#include "codec_channel.h"
#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"
#include "rtl/heap_array.h"

namespace instcompress::lzh {

void BitWriter::WriteBits(int n, uint16_t code) {
    LZHOutBits = static_cast<uint16_t>(LZHOutBits | (code >> LZHOutBitCount));
    int count = LZHOutBitCount + n;
    if (count >= 8) {
        CodecPutByte(channel_, static_cast<uint8_t>(LZHOutBits >> 8));
        count -= 8;
        if (count >= 8) {
            CodecPutByte(channel_, static_cast<uint8_t>(LZHOutBits));
            count -= 8;
            // The code's last bits did not fit into the 16-bit buffer.
            LZHOutBits = static_cast<uint16_t>(static_cast<unsigned>(code) << (n - count));
        } else {
            LZHOutBits = static_cast<uint16_t>(LZHOutBits << 8);
        }
    }
    LZHOutBitCount = static_cast<uint8_t>(count);
}

void BitWriter::Flush() {
    if (LZHOutBitCount > 0) CodecPutByte(channel_, static_cast<uint8_t>(LZHOutBits >> 8));
}

// The climb from the leaf ends at the root's child: a path has at most
// kMaxDepth nodes, the deepest a tree of kSymbolCount leaves has.
void EncodeSymbol(Model& model, BitWriter& out, int symbol) {
    uint16_t* freq = model.ModelFreq;
    const int16_t* parent = model.ModelParent;
    // The path from the leaf up to the root, gathered into the top bits so
    // that the root's child ends up first. Like the decoder's walk, it
    // counts each node and notes the lowest one that this moves.
    int16_t path[kMaxDepth];
    int top = kMaxDepth;
    int lowestMove = -1;
    uint32_t code = 0;
    int node = parent[kLeafBase + symbol];
    do {
        code = (code >> 1) | (static_cast<uint32_t>(node & 1) << 31);
        path[--top] = static_cast<int16_t>(node);
        bool first = lowestMove < 0 && LZHNodeWillMove(freq, static_cast<unsigned>(node));
        lowestMove ^= (lowestMove ^ top) & -static_cast<int>(first);  // a select would compile to a branch
        ++freq[node];
        node = parent[node];
    } while (node != kRoot);
    int len = kMaxDepth - top;
    if (len <= 16) {
        out.WriteBits(len, static_cast<uint16_t>(code >> 16));
    } else {
        out.WriteBits(16, static_cast<uint16_t>(code >> 16));
        out.WriteBits(len - 16, static_cast<uint16_t>(code));
    }
    model.UpdateAlong(symbol, path + top, len, lowestMove < 0 ? -1 : lowestMove - top);
}

void EncodePosition(BitWriter& out, int position) {
    int u = position >> 6;
    out.WriteBits(LZHPosCodeLen[u], static_cast<uint16_t>(LZHPosCode[u] << 8));
    out.WriteBits(6, static_cast<uint16_t>((position & 63) << 10));
}

namespace {

// The encoder's view of the input: once the channel reports its end, no
// further byte is taken, so every byte it summed is also coded.
class InputReader {
public:
    explicit InputReader(TCodecState& channel) : channel_(channel) {}
    bool Next(uint8_t& b) {
        if (ended_) return false;
        b = CodecGetByte(channel_);
        ended_ = channel_.InputEnded;
        return !ended_;
    }

private:
    TCodecState& channel_;
    bool ended_ = false;
};

// One compression: the run owns every piece of its state.
class Encoder {
public:
    explicit Encoder(TCodecState& channel) : out_(channel), input_(channel) {}
    void Allocate() {
        model_.Allocate();
        finder_.Allocate();
    }
    void Free() {
        model_.Free();
        finder_.Free();
    }
    void Run();

private:
    // Stores an input byte at ring position s and at its mirror behind the end.
    void StoreRingByte(int s, uint8_t b) {
        finder_.LZHRing[s] = b;
        if (s < kMaxMatch - 1) finder_.LZHRing[s + kRingSize] = b;
    }

    // Only the match of the string coded next is used; the others just join
    // the trees.
    void InsertString(int r, bool matchUsed) {
        if (matchUsed)
            finder_.InsertString(r);
        else
            finder_.AddString(r);
    }

    void EncodeMatchOrLiteral(int r, int len) {
        uint16_t& matchLen = finder_.LZHMatchLen;
        if (matchLen > len) matchLen = static_cast<uint16_t>(len);
        if (matchLen < kMinMatch) {
            matchLen = 1;
            EncodeSymbol(model_, out_, finder_.LZHRing[r]);
        } else {
            EncodeSymbol(model_, out_, matchLen + kMatchSymbolBias);
            EncodePosition(out_, finder_.LZHMatchPos);
        }
    }

    Model model_;
    MatchFinder finder_;
    BitWriter out_;
    InputReader input_;
};

// s and r are ring positions, masked after every step; len, the bytes at r
// and after still to code, stays within 0..kMaxMatch, and each pass codes
// at least one of them or reads one more byte of a finite input, so the
// loop ends.
void Encoder::Run() {
    model_.Init();
    finder_.InitTree();
    uint8_t* const ring = finder_.LZHRing;
    int s = 0;
    int r = kFirstWritePos;
    int len = 0;  // bytes at r and after still to code
    for (uint8_t b; len < kMaxMatch && input_.Next(b); ++len) ring[r + len] = b;
    if (len == 0) return;
    // The spaces before the first byte are in the trees, so the input may
    // begin with a match into them.
    for (int i = 1; i <= kMaxMatch; ++i) finder_.AddString(r - i);
    finder_.InsertString(r);
    while (len > 0) {
        EncodeMatchOrLiteral(r, len);
        int last = finder_.LZHMatchLen;
        int i = 0;
        for (uint8_t b; i < last && input_.Next(b); ++i) {
            finder_.DeleteString(s);
            StoreRingByte(s, b);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            InsertString(r, i == last - 1);
        }
        // The input has ended: the look-ahead shrinks instead of refilling.
        for (; i < last; ++i) {
            finder_.DeleteString(s);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            if (--len > 0) InsertString(r, i == last - 1);
        }
    }
    out_.Flush();
}

}  // namespace

}  // namespace instcompress::lzh

namespace instcompress {

void LZHCompress() {
    lzh::Encoder encoder(CodecState);
    rtl::OnScopeExit freeStorage([&encoder] { encoder.Free(); });
    encoder.Allocate();
    encoder.Run();
}

}  // namespace instcompress

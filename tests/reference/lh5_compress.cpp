// LH5 compression. The window, its slides and the one-step lazy choice
// between a literal and a match are those of the format's encoder, and so
// is every bit of the block writer; only the match search differs: every
// earlier string of the last 8192 is compared and the longest, nearest one
// taken. The output is therefore a valid stream of its own, not the
// engine's bits; what must agree is what either decoder gets back and the
// reads the encoder makes.
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "channel.h"
#include "lh5_format.h"

namespace zrref {

namespace {


// ---- Huffman codes with lengths of at most 16 bits ----

struct HuffmanCode {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;  // left-aligned in 16 bits
};

class HuffmanBuilder {
public:
    HuffmanBuilder(int symbols, std::vector<uint16_t> freq)
        : n_(symbols), freq_(std::move(freq)), left_(2 * static_cast<size_t>(symbols)),
          right_(2 * static_cast<size_t>(symbols)) {
        freq_.resize(2 * static_cast<size_t>(symbols));
    }

    // The root (N or above), or the one symbol used (0 when none), whose
    // weight is then Weight(result).
    int Build(HuffmanCode& out) {
        out.lengths.assign(static_cast<size_t>(n_), 0);
        out.codes.assign(static_cast<size_t>(n_), 0);
        heap_.assign(1, 0);
        for (int i = 0; i < n_; ++i) {
            if (freq_[At(i)] != 0) heap_.push_back(i);
        }
        if (heap_.size() < 3) return heap_.size() == 2 ? heap_[1] : 0;
        for (size_t i = (heap_.size() - 1) / 2; i >= 1; --i) SiftDown(i);
        std::vector<int> leftHeap;  // symbols in the order they leave the heap
        int avail = n_;
        int k = 0;
        while (heap_.size() > 2) {
            const int i = heap_[1];
            if (i < n_) leftHeap.push_back(i);
            heap_[1] = heap_.back();
            heap_.pop_back();
            SiftDown(1);
            const int j = heap_[1];
            if (j < n_) leftHeap.push_back(j);
            k = avail++;
            freq_[At(k)] = static_cast<uint16_t>(freq_[At(i)] + freq_[At(j)]);
            heap_[1] = k;
            SiftDown(1);
            left_[At(k)] = i;
            right_[At(k)] = j;
        }
        std::array<unsigned, kMaxCodeLength + 1> count = LimitedDepthCounts(k);
        size_t next = 0;
        for (int d = kMaxCodeLength; d >= 1; --d) {
            for (unsigned m = 0; m < count[static_cast<size_t>(d)]; ++m)
                out.lengths[At(leftHeap[next++])] = static_cast<uint8_t>(d);
        }
        AssignCodes(out);
        return k;
    }

    uint16_t Weight(int node) const { return freq_[At(node)]; }

private:
    static size_t At(int i) { return static_cast<size_t>(i); }

    void SiftDown(size_t i) {
        const size_t size = heap_.size() - 1;
        const int x = heap_[i];
        while (2 * i <= size) {
            size_t j = 2 * i;
            if (j < size && freq_[At(heap_[j])] > freq_[At(heap_[j + 1])]) ++j;
            if (freq_[At(x)] <= freq_[At(heap_[j])]) break;
            heap_[i] = heap_[j];
            i = j;
        }
        heap_[i] = x;
    }

    void CountDepths(int node, int depth, std::array<unsigned, kMaxCodeLength + 1>& count) const {
        if (node < n_) {
            ++count[static_cast<size_t>(depth < kMaxCodeLength ? depth : kMaxCodeLength)];
            return;
        }
        CountDepths(left_[At(node)], depth + 1, count);
        CountDepths(right_[At(node)], depth + 1, count);
    }

    // Leaves per depth, deeper ones moved up to 16 and the code kept
    // complete.
    std::array<unsigned, kMaxCodeLength + 1> LimitedDepthCounts(int root) const {
        std::array<unsigned, kMaxCodeLength + 1> count{};
        CountDepths(root, 0, count);
        uint64_t kraft = 0;
        for (int d = 1; d <= kMaxCodeLength; ++d) kraft += uint64_t{count[static_cast<size_t>(d)]} << (16 - d);
        const uint64_t excess = kraft - 65536;
        count[kMaxCodeLength] -= static_cast<unsigned>(excess);
        for (uint64_t pass = 0; pass < excess; ++pass) {
            for (int d = kMaxCodeLength - 1; d >= 1; --d) {
                if (count[static_cast<size_t>(d)] > 0) {
                    --count[static_cast<size_t>(d)];
                    count[static_cast<size_t>(d) + 1] += 2;
                    break;
                }
            }
        }
        return count;
    }

    static void AssignCodes(HuffmanCode& out) {
        std::array<unsigned, kMaxCodeLength + 1> count{};
        for (uint8_t length : out.lengths) ++count[length];
        std::array<uint32_t, kMaxCodeLength + 1> next{};
        uint32_t code = 0;
        for (int d = 1; d <= kMaxCodeLength; ++d) {
            next[static_cast<size_t>(d)] = code;
            code += count[static_cast<size_t>(d)] << (16 - d);
        }
        for (size_t s = 0; s < out.lengths.size(); ++s) {
            const uint8_t d = out.lengths[s];
            if (d == 0) continue;
            out.codes[s] = static_cast<uint16_t>(next[d]);
            next[d] += 1u << (16 - d);
        }
    }

    int n_;
    std::vector<uint16_t> freq_;
    std::vector<int> left_;
    std::vector<int> right_;
    std::vector<int> heap_;  // 1-based; entry 0 unused
};

// ---- Block writer ----

// The top length bits of a left-aligned code.
void WriteCode(BitWriter& out, int length, uint16_t code) { out.Bits(length, static_cast<uint32_t>(code >> (16 - length))); }

int PositionSlot(unsigned distanceValue) {
    int slot = 0;
    while (distanceValue >> slot) ++slot;
    return slot;
}

struct Symbol {
    int value;              // 0..255 literal, 256..509 match length + 253
    unsigned distance = 0;  // match distance minus one
};

class BlockWriter {
public:
    explicit BlockWriter(Channel& channel) : out_(channel) {}

    void Add(Symbol symbol) {
        if (symbols_.size() % 8 == 0) {
            // A block ends only where a new group of eight would start.
            if (bufferBytes_ >= 16360) WriteBlock();
            ++bufferBytes_;  // the group's flag byte
        }
        bufferBytes_ += symbol.value < 256 ? 1 : 3;
        symbols_.push_back(symbol);
    }

    void Finish() {
        WriteBlock();
        out_.Finish();
    }

private:
    void WriteBlock() {
        std::vector<uint16_t> charLenFreq(kCharLenSymbols, 0);
        std::vector<uint16_t> positionFreq(kPositionSymbols, 0);
        for (const Symbol& s : symbols_) {
            ++charLenFreq[static_cast<size_t>(s.value)];
            if (s.value >= 256) ++positionFreq[static_cast<size_t>(PositionSlot(s.distance))];
        }
        HuffmanCode charLen;
        HuffmanBuilder charLenBuilder(kCharLenSymbols, charLenFreq);
        const int charLenRoot = charLenBuilder.Build(charLen);
        out_.Bits(16, charLenBuilder.Weight(charLenRoot));
        if (charLenRoot >= kCharLenSymbols) {
            WriteCharLenLengths(charLen.lengths);
        } else {
            out_.Bits(5, 0);
            out_.Bits(5, 0);
            out_.Bits(9, 0);
            out_.Bits(9, static_cast<uint32_t>(charLenRoot));
        }
        HuffmanCode position;
        const int positionRoot = HuffmanBuilder(kPositionSymbols, positionFreq).Build(position);
        if (positionRoot >= kPositionSymbols) {
            WriteSmallLengths(position.lengths, 4, -1);
        } else {
            out_.Bits(4, 0);
            out_.Bits(4, static_cast<uint32_t>(positionRoot));
        }
        for (const Symbol& s : symbols_) {
            const auto value = static_cast<size_t>(s.value);
            WriteCode(out_, charLen.lengths[value], charLen.codes[value]);
            if (s.value < 256) continue;
            const auto slot = static_cast<size_t>(PositionSlot(s.distance));
            WriteCode(out_, position.lengths[slot], position.codes[slot]);
            if (slot > 1) out_.Bits(static_cast<int>(slot) - 1, s.distance);
        }
        symbols_.clear();
        bufferBytes_ = 0;
    }

    // A char/length length as pre-tree symbols: 0 one zero, 1 a run of 3 to
    // 18 zeros, 2 a run of 20 or more, 3..18 the lengths 1 to 16.
    static std::vector<Symbol> LengthSymbols(const std::vector<uint8_t>& lengths) {
        size_t n = lengths.size();
        while (n > 0 && lengths[n - 1] == 0) --n;
        std::vector<Symbol> out;
        for (size_t i = 0; i < n;) {
            if (lengths[i] != 0) {
                out.push_back({lengths[i++] + 2});
                continue;
            }
            size_t run = 0;
            while (i < n && lengths[i] == 0) ++i, ++run;
            if (run <= 2) {
                for (size_t k = 0; k < run; ++k) out.push_back({0});
            } else if (run <= 18) {
                out.push_back({1, static_cast<unsigned>(run - 3)});
            } else if (run == 19) {
                out.push_back({0});
                out.push_back({1, 15});
            } else {
                out.push_back({2, static_cast<unsigned>(run - 20)});
            }
        }
        return out;
    }

    void WriteCharLenLengths(const std::vector<uint8_t>& lengths) {
        const std::vector<Symbol> symbols = LengthSymbols(lengths);
        std::vector<uint16_t> freq(kPreTreeSymbols, 0);
        for (const Symbol& s : symbols) ++freq[static_cast<size_t>(s.value)];
        HuffmanCode preTree;
        const int root = HuffmanBuilder(kPreTreeSymbols, freq).Build(preTree);
        if (root >= kPreTreeSymbols) {
            WriteSmallLengths(preTree.lengths, 5, 3);
        } else {
            out_.Bits(5, 0);
            out_.Bits(5, static_cast<uint32_t>(root));
        }
        size_t n = lengths.size();
        while (n > 0 && lengths[n - 1] == 0) --n;
        out_.Bits(9, static_cast<uint32_t>(n));
        for (const Symbol& s : symbols) {
            const auto value = static_cast<size_t>(s.value);
            WriteCode(out_, preTree.lengths[value], preTree.codes[value]);
            if (s.value == 1) out_.Bits(4, s.distance);
            if (s.value == 2) out_.Bits(9, s.distance);
        }
    }

    // Lengths in 3 bits, 7 and up as k - 4 one bits and a zero; the
    // pre-tree's zeros for symbols 3 to 5 go in a 2-bit run after entry 2.
    void WriteSmallLengths(const std::vector<uint8_t>& lengths, int countBits, size_t zeroRunAfter) {
        size_t n = lengths.size();
        while (n > 0 && lengths[n - 1] == 0) --n;
        out_.Bits(countBits, static_cast<uint32_t>(n));
        for (size_t i = 0; i < n;) {
            const int k = lengths[i++];
            if (k <= 6)
                out_.Bits(3, static_cast<uint32_t>(k));
            else
                out_.Bits(k - 3, (1u << (k - 3)) - 2);
            if (i == zeroRunAfter) {
                while (i < 6 && lengths[i] == 0) ++i;
                out_.Bits(2, static_cast<uint32_t>(i - 3));
            }
        }
    }

    BitWriter out_;
    std::vector<Symbol> symbols_;
    int bufferBytes_ = 0;
};

// ---- Window and matches ----

constexpr int kWindowBytes = 16641;
constexpr int kFirstPosition = 8448;
constexpr int kSlidePoint = 16384;
constexpr int kReadAreaEnd = 16640;
constexpr int kMaxMatch = 256;
constexpr int kReach = 8191;  // strings of the last 8191 positions are candidates

class Encoder {
public:
    explicit Encoder(Channel& channel) : channel_(channel), window_(kWindowBytes, 0), writer_(channel) {}

    void Run() {
        // The first fill reads all 8192 slots, even after the input ends.
        for (int i = kFirstPosition; i < kReadAreaEnd; ++i) {
            const uint8_t b = channel_.GetByte();
            if (channel_.InputEnded()) {
                window_[At(i)] = 0x20;
            } else {
                window_[At(i)] = b;
                ++bytesLeft_;
            }
        }
        if (bytesLeft_ == 0) return;
        Search();
        while (bytesLeft_ > 0) {
            const int previousLength = matchLength_;
            const int previousSource = matchSource_;
            Advance();
            if (previousLength < 3 || matchLength_ > previousLength) {
                writer_.Add({window_[At(pos_ - 1)]});
                continue;
            }
            const unsigned distance = static_cast<unsigned>(pos_ - previousSource - 2) & 8191;
            writer_.Add({previousLength + 253, distance});
            for (int k = 1; k < previousLength; ++k) Advance();
        }
        writer_.Finish();
    }

private:
    static size_t At(int i) { return static_cast<size_t>(i); }

    void Advance() {
        --bytesLeft_;
        if (++pos_ == kSlidePoint) Slide();
        Search();
        if (matchLength_ > bytesLeft_) matchLength_ = bytesLeft_;
    }

    // The window moves down by 8192 and the read area is refilled up to the
    // end of the input; slots after it keep what they held.
    void Slide() {
        std::memmove(window_.data(), window_.data() + 8192, kReadAreaEnd - 8192);
        int i = kFirstPosition;
        for (;; ++i) {
            window_[At(i)] = channel_.GetByte();
            if (channel_.InputEnded() || i == kReadAreaEnd - 1) break;
        }
        bytesLeft_ += channel_.InputEnded() ? i - kFirstPosition : 8192;
        pos_ = 8192;
        shift_ += 8192;
    }

    uint32_t Key(int i) const {
        return static_cast<uint32_t>(window_[At(i)] | window_[At(i) + 1] << 8 | window_[At(i) + 2] << 16);
    }

    // The longest string among the candidates, the nearest of equally long
    // ones; then the string at pos_ becomes a candidate.
    void Search() {
        std::vector<int64_t>& chain = chains_[Key(pos_)];
        const int64_t here = pos_ + shift_;
        matchLength_ = 0;
        for (auto it = chain.rbegin(); it != chain.rend() && *it >= here - kReach; ++it) {
            const int candidate = static_cast<int>(*it - shift_);
            int length = 0;
            while (length < kMaxMatch && window_[At(pos_ + length)] == window_[At(candidate + length)]) ++length;
            if (length > matchLength_) {
                matchLength_ = length;
                matchSource_ = candidate;
                if (length == kMaxMatch) break;
            }
        }
        chain.push_back(here);
    }

    Channel& channel_;
    std::vector<uint8_t> window_;
    BlockWriter writer_;
    std::unordered_map<uint32_t, std::vector<int64_t>> chains_;
    int pos_ = kFirstPosition;
    int64_t shift_ = 0;  // window index + shift_ names a position for good
    int bytesLeft_ = 0;
    int matchLength_ = 0;
    int matchSource_ = 0;
};

}  // namespace

void LH5Compress(Channel& channel) { Encoder(channel).Run(); }

}  // namespace zrref

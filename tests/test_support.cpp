/*
 * Generates test inputs and drives the code under test for the zrtest suite. Noise, WordSoup,
 * MixedData and the HeaderWriter and ProgramWriter classes draw every choice from an Lcg built
 * from the caller's seed, and each trims its output to exactly the length asked for. Expand,
 * ExpandCaught and Compress run TZRInstCompress::ProcessData over memory streams and collect the
 * output and checksum. BuildArchive and StoredEntry lay out archive bytes entry by entry.
 * RunProgram forks, runs a binary with stdout and stderr sent to files in a TempDir, and returns
 * its exit code and both outputs.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "archive_directory.h"
#include "rtl/exception.h"
#include "rtl/stream.h"

namespace zrtest {

// Copies the string's chars byte for byte; no terminator is added.
Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Only a failed open throws; the read itself takes whatever bytes arrive before end of file,
    // in binary mode so no newline translation happens.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream is checked once, after the write, so a failed open and a failed write both end in
    // the same throw.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Concatenates in argument order; an empty list gives an empty vector.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- Test data ---------------------------------------------------------------

Bytes Repeat(uint8_t b, size_t n) { return Bytes(n, b); }

// Each byte is the next Lcg value modulo alphabet, so alphabet must be nonzero, and bytes lie
// below it when it is at most 256.
Bytes Noise(size_t n, uint32_t seed, uint32_t alphabet) {
    Lcg rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng.Next() % alphabet);
    return b;
}

Bytes DrawnFrom(std::string_view from, size_t n, uint32_t seed) {
    // Noise with alphabet from.size() yields indexes into from, which are then replaced by its
    // characters, so from "ab" gives only 'a' and 'b'; from must not be empty.
    Bytes b = Noise(n, seed, static_cast<uint32_t>(from.size()));
    for (auto& x : b) x = static_cast<uint8_t>(from[x]);
    return b;
}

Bytes WordSoup(size_t n, uint32_t seed) {
    static const std::string_view words[] = {"alpha ", "beta ",     "gamma\n", "delta ",
                                             "epsilon ", "zeta\t", "eta ",     "theta "};
    Lcg rng(seed);
    Bytes b;
    // Each round appends one word and then a letter taken from bits 8 and up of the same value, so
    // the letter runs into the next word: "beta ", 'q', "gamma\n" gives "beta qgamma\n". The
    // result is cut to exactly n bytes, and n 0 gives an empty vector.
    while (b.size() < n) {
        const uint32_t r = rng.Next();
        b.insert(b.end(), words[r % 8].begin(), words[r % 8].end());
        b.push_back(static_cast<uint8_t>('a' + (r >> 8) % 26));
    }
    b.resize(n);
    return b;
}

Bytes MixedData(size_t n, uint32_t seed) {
    static const std::string_view words[] = {"setup ", "installer ", "archive ", "window ",
                                             "entry ", "\r\n",       "expand "};
    Lcg rng(seed);
    Bytes out;
    while (out.size() < n) {
        // Of six outcomes, 0 adds a run of up to 699 copies of one byte, 1 repeats up to 299
        // earlier bytes from at most 9000 back, 2 adds up to 39 random bytes, and 3 to 5 all fall
        // to default, so half the rounds add a word.
        switch (rng.Next() % 6) {
            case 0: {
                const auto value = static_cast<uint8_t>(rng.Next());
                out.insert(out.end(), rng.Next() % 700, value);
                break;
            }
            case 1:
                if (out.size() > 10) {
                    // Example: size 20 and a draw of 5 modulo 19 give from 14 and count min(draw %
                    // 300, 6); every copied index stays below the size the round began with, so a
                    // round never reads bytes it appended itself.
                    const size_t from = out.size() - 1 - rng.Next() % std::min<size_t>(out.size() - 1, 9000);
                    const size_t count = std::min<size_t>(rng.Next() % 300, out.size() - from);
                    for (size_t i = 0; i < count; ++i) out.push_back(out[from + i]);
                }
                break;
            case 2:
                for (uint32_t i = rng.Next() % 40; i > 0; --i) out.push_back(static_cast<uint8_t>(rng.Next()));
                break;
            default: {
                const std::string_view w = words[rng.Next() % 7];
                out.insert(out.end(), w.begin(), w.end());
            }
        }
    }
    // Rounds may overshoot n; the resize trims to exactly n.
    out.resize(n);
    return out;
}

namespace {

// Identifiers, comments and strings of the generated text and programs are
// made of these words; those early in the list are the common ones.
constexpr std::string_view kVocabulary[] = {
    "size",    "data",   "file",    "buffer",  "count",   "name",    "value",   "type",    "flags",  "length",
    "offset",  "index",  "stream",  "entry",   "header",  "state",   "error",   "result",  "mode",   "info",
    "table",   "block",  "list",    "node",    "key",     "path",    "handle",  "context", "input",  "output",
    "read",    "write",  "open",    "close",   "get",     "set",     "init",    "free",    "alloc",  "copy",
    "find",    "next",   "first",   "last",    "begin",   "end",     "start",   "stop",    "time",   "user",
    "group",   "device", "socket",  "address", "port",    "signal",  "thread",  "lock",    "queue",  "event",
    "timer",   "page",   "memory",  "cache",   "range",   "limit",   "format",  "string",  "char",   "number",
    "version", "option", "status",  "code",    "message", "level",   "debug",   "system",  "window", "archive",
    "install", "target", "section", "symbol",  "module",  "library", "process", "pointer", "vector", "channel",
};
// Element count of kVocabulary, 90 here.
constexpr uint32_t kVocabularySize = sizeof kVocabulary / sizeof kVocabulary[0];

// Draws indexes below n, small ones far more often, as words occur in text.
uint32_t Skewed(Lcg& rng, uint32_t n) {
    // spread is uniform in 1..n and the result uniform below spread, so the result is always below
    // n and small values dominate: for n 8, 0 comes out about 34% of the time and 7 only 1 time in
    // 64. n must be nonzero.
    const uint32_t spread = 1 + rng.Next() % n;
    return rng.Next() % spread;
}

// Emits header-like text one file at a time: each File picks a prefix and twelve topic words, then
// writes a licence block, an include guard, includes, and 20 to 59 items between declaration
// macros, all appended to out_.
class HeaderWriter {
public:
    explicit HeaderWriter(uint32_t seed) : rng_(seed) {}

    // Whole files are appended until n is reached, and the last one is cut off mid-text by the
    // resize.
    std::string Write(size_t n) {
        while (out_.size() < n) File();
        out_.resize(n);
        return out_;
    }

private:
    // Most words of a file come from the few it is about.
    std::string_view Word() {
        // Below(3) is nonzero two times in three, so about two thirds of words come from topic_
        // and the rest from the skewed vocabulary; topic_ holds views into kVocabulary, which
        // lives for the whole program.
        if (Below(3) != 0) return topic_[Below(kTopicSize)];
        return kVocabulary[Skewed(rng_, kVocabularySize)];
    }
    uint32_t Below(uint32_t n) { return rng_.Next() % n; }
    static std::string Upper(std::string_view s) {
        std::string u(s);
        // Only ASCII a to z change; all other bytes pass through as they are.
        for (auto& c : u) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return u;
    }
    std::string Identifier(std::string_view separator, int words) {
        std::string id(prefix_);
        // Starts with prefix_ and adds separator plus a word per count: prefix "zr" with two words
        // gives "zr_size_data".
        for (int i = 0; i < words; ++i) (id += separator) += Word();
        return id;
    }
    std::string Type() {
        static constexpr std::string_view kTypes[] = {"int",      "unsigned int", "size_t",  "const char *",
                                                      "void *",   "uint32_t",     "long int", "uint8_t",
                                                      "double",   "FILE *"};
        // One type in five is a pointer to a struct named like an identifier; otherwise Skewed
        // favours the early entries, int most of all.
        if (Below(5) == 0) return "struct " + Identifier("_", 1) + " *";
        return std::string(kTypes[Skewed(rng_, 10)]);
    }
    void Line(const std::string& s) { (out_ += s) += '\n'; }

    void File() {
        static constexpr std::string_view kLibraries[] = {"zr", "sys", "net", "gl", "xml"};
        prefix_ = kLibraries[Below(5)];
        // Topic words are drawn uniformly, repeats allowed, fresh for each file.
        for (auto& w : topic_) w = kVocabulary[Below(kVocabularySize)];
        // Built from two words: "zr_size_data" becomes "_ZR_SIZE_DATA_H".
        const std::string guard = "_" + Upper(Identifier("_", 2)) + "_H";
        Licence();
        Line("#ifndef " + guard);
        Line("#define " + guard + "\t1");
        Line("");
        // One to four includes, each under the file's prefix.
        for (uint32_t i = 1 + Below(4); i > 0; --i) Line("#include <" + prefix_ + "/" + std::string(Word()) + ".h>");
        Line("");
        Line("__BEGIN_DECLS");
        Line("");
        for (uint32_t i = 20 + Below(40); i > 0; --i) Item();
        Line("__END_DECLS");
        Line("");
        Line("#endif /* " + guard + " */");
    }
    void Licence() {
        // The prefix in upper case is the only word that varies in the licence block from file to
        // file.
        Line("/* Copyright (C) 1991-2023 The " + Upper(prefix_) + " Project.");
        Line("   This file is part of the " + Upper(prefix_) + " library.");
        Line("");
        Line("   The library is free software; you can redistribute it and/or");
        Line("   modify it under the terms of its licence, version 2.1 or later.");
        Line("");
        Line("   The library is distributed in the hope that it will be useful,");
        Line("   but WITHOUT ANY WARRANTY; without even the implied warranty of");
        Line("   MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  */");
        Line("");
    }
    void Item() {
        // Weights out of eight: comments, definitions and prototypes two each, structures and
        // conditional blocks one each; half the items are followed by a blank line.
        switch (Below(8)) {
            case 0: case 1: Comment(); break;
            case 2: case 3: Definitions(); break;
            case 4: case 5: Prototype(); break;
            case 6: Structure(); break;
            default: Conditional(); break;
        }
        if (Below(2) == 0) Line("");
    }
    std::string Sentence() {
        std::string s(Word());
        // Capitalises by ASCII offset, which holds because every vocabulary word starts with a
        // lowercase letter; a sentence has 3 to 9 words.
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
        for (uint32_t i = 2 + Below(7); i > 0; --i) (s += ' ') += Word();
        return s + ".";
    }
    void Comment() {
        // Half the comments are one line; the rest span three to six lines, the last one closing
        // the comment.
        if (Below(2) == 0) {
            Line("/* " + Sentence() + "  */");
            return;
        }
        Line("/* " + Sentence());
        for (uint32_t i = 1 + Below(4); i > 0; --i) Line("   " + Sentence());
        Line("   " + Sentence() + "  */");
    }
    void Definitions() {
        const std::string group = Upper(Identifier("_", 1));
        const bool bits = Below(2) == 0;
        // In bit mode values start at 1 and double, so 2 to 11 defines reach at most 0x0400 and
        // fit four hex digits; otherwise they count up from a start below 64.
        uint32_t value = bits ? 1 : Below(64);
        for (uint32_t i = 2 + Below(10); i > 0; --i) {
            char number[16];
            std::snprintf(number, sizeof number, bits ? "0x%04x" : "%u", value);
            Line("#define " + group + "_" + Upper(Word()) + "\t" + number);
            value = bits ? value << 1 : value + 1;
        }
    }
    // Each draw is a statement of its own: the operands of + may be
    // evaluated in any order, and the text must not depend on the compiler.
    void Prototype() {
        std::string line = "extern " + Type();
        const int words = 1 + static_cast<int>(Below(2));
        line += " " + Identifier("_", words) + " (";
        // Zero to four parameters; with none the list reads (void), and half the prototypes end
        // with __THROW.
        const uint32_t params = Below(5);
        for (uint32_t i = 0; i < params; ++i) {
            line += (i ? ", " : "") + Type();
            line += " __" + std::string(Word());
        }
        Line(line + (params ? ")" : "void)") + (Below(2) ? " __THROW;" : ";"));
    }
    void Structure() {
        Line("struct " + Identifier("_", 1));
        Line("  {");
        // Two to nine fields, each named from two words joined by an underscore; half carry a
        // trailing comment.
        for (uint32_t i = 2 + Below(8); i > 0; --i) {
            std::string field = "    " + Type();
            (field += " ") += Word();
            (field += "_") += Word();
            field += ";";
            if (Below(2) == 0) field += "\t/* " + Sentence() + "  */";
            Line(field);
        }
        Line("  };");
    }
    void Conditional() {
        // The condition is named after one word; the block holds one prototype, or two half the
        // time.
        Line("#ifdef __USE_" + Upper(Word()));
        Prototype();
        if (Below(2) == 0) Prototype();
        Line("#endif");
    }

    // Size of topic_, the words a file is mostly about.
    static constexpr uint32_t kTopicSize = 12;
    Lcg rng_;
    std::string out_;
    std::string prefix_;
    std::string_view topic_[kTopicSize];
};

// Little-endian bytes of a program image, built section by section.
class ProgramWriter {
public:
    explicit ProgramWriter(uint32_t seed) : rng_(seed) {}

    // The header is written once, then cycles of code, strings, pointers and symbols; zero padding
    // makes every code, string and pointer section start on a 4096-byte boundary. The last cycle
    // is cut to exactly n, and an n below 4096 keeps only part of the header block.
    Bytes Write(size_t n) {
        FileHeader();
        while (out_.size() < n) {
            Code(48 * 1024 + Below(48 * 1024));
            Align(4096);
            Strings(4 * 1024 + Below(12 * 1024));
            Align(4096);
            Pointers(2 * 1024 + Below(8 * 1024));
            Symbols(2 * 1024 + Below(8 * 1024));
            Align(4096);
        }
        out_.resize(n);
        return out_;
    }

private:
    // Here adds this to every offset, so addresses and offsets differ by this constant.
    static constexpr uint64_t kImageBase = 0x400000;

    uint32_t Below(uint32_t n) { return rng_.Next() % n; }
    void Put(std::initializer_list<uint8_t> bytes) { out_.insert(out_.end(), bytes); }
    void Byte(uint32_t b) { out_.push_back(static_cast<uint8_t>(b)); }
    // Lowest byte first: Le(0x1234, 2) writes 0x34 then 0x12, and bits above the requested width
    // are dropped.
    void Le(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) Byte(static_cast<uint32_t>(v >> (8 * i)));
    }
    // Rounds up with zero fill: size 5000 aligned to 4096 becomes 8192, and a size already aligned
    // stays put.
    void Align(size_t to) { out_.resize((out_.size() + to - 1) / to * to, 0); }
    uint64_t Here() const { return kImageBase + out_.size(); }

    // Fixed 8 bytes, padding to 16, two 4-byte and two 8-byte little-endian fields, then zeros up
    // to 4096 so the first code section starts on that boundary.
    void FileHeader() {
        Put({0x7F, 'E', 'L', 'F', 2, 1, 1, 0});
        Align(16);
        Le(0x3E0003, 4);
        Le(1, 4);
        Le(kImageBase + 0x1040, 8);
        Le(64, 8);
        Align(4096);
    }

    // Operands name few registers, and some far more often than others.
    uint32_t Register() { return Skewed(rng_, 8); }
    uint32_t ModRM() {
        const uint32_t reg = Register();
        // reg is drawn in its own statement so the two draws happen in a fixed order; it lands in
        // bits 3 to 5, the second draw in bits 0 to 2, with the top two bits set.
        return 0xC0 | reg << 3 | Register();
    }
    // Multiples of 8 from 0 to 120; callers write 0x100 minus it and Byte keeps the low eight
    // bits, so slot 16 writes 0xF0 and slot 0 writes 0x00.
    uint32_t StackSlot() { return 8 * Skewed(rng_, 16); }
    // The offset counts from the end of the 4-byte field: at Here 0x401000 a target 0x400000 gives
    // -0x1004, written as FC EF FF FF.
    void Relative32To(uint64_t target) { Le(target - (Here() + 4), 4); }

    void Instruction() {
        // Skewed favours low cases: case 0 comes about 21% of the time, the default only 1 time in
        // 256.
        switch (Skewed(rng_, 16)) {
            case 0: Put({0x48, 0x89}); Byte(ModRM()); break;
            case 1: Put({0x48, 0x8B, 0x45}); Byte(0x100 - StackSlot()); break;
            // Targets a recorded function start; before any exists the target is the field itself,
            // which writes -4.
            case 2: Byte(0xE8); Relative32To(functions_.empty() ? Here() : functions_[Below(static_cast<uint32_t>(functions_.size()))]); break;
            case 3: Byte(0x85); Byte(ModRM()); Put({0x74}); Byte(4 + Below(60)); break;
            case 4: Put({0x48, 0x8D, 0x05}); Relative32To(kImageBase + 0x200000 + 8 * Below(4096)); break;
            case 5: Put({0x8B}); Byte(ModRM()); break;
            case 6: Put({0x48, 0x83, 0xC4}); Byte(8 * (1 + Below(8))); break;
            case 7: Put({0x31, 0xC0}); break;
            case 8: Put({0xC7, 0x45}); Byte(0x100 - StackSlot()); Le(Skewed(rng_, 256), 4); break;
            case 9: Put({0x0F, 0x84}); Le(16 + Below(2000), 4); break;
            case 10: Put({0x48, 0x39}); Byte(ModRM()); Put({0x75}); Byte(Below(128)); break;
            case 11: Put({0x41}); Byte(0x50 + Register()); break;
            case 12: Put({0x83}); Byte(0xF8 | Register()); Byte(Skewed(rng_, 64)); break;
            case 13: Byte(0xEB); Byte(Below(128)); break;
            case 14: Put({0x48, 0x8B, 0x7D}); Byte(0x100 - StackSlot()); break;
            default: Put({0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}); break;
        }
    }

    void Function() {
        const size_t start = out_.size();
        // The start is recorded before the body is written, so instructions in this same body can
        // already target it.
        functions_.push_back(Here());
        switch (Below(3)) {
            case 0: Put({0x55, 0x48, 0x89, 0xE5}); break;
            case 1: Put({0x41, 0x57, 0x41, 0x56, 0x53, 0x48, 0x83, 0xEC}); Byte(8 * (1 + Below(16))); break;
            default: Put({0xF3, 0x0F, 0x1E, 0xFA, 0x55, 0x53}); break;
        }
        // Instances of one template or inlined helpers: a body seen before.
        if (bodies_.size() > 4 && Below(6) == 0) {
            // Once more than four bodies are stored, one function in six repeats a stored body
            // byte for byte, relative fields included.
            const Bytes& body = bodies_[Below(static_cast<uint32_t>(bodies_.size()))];
            out_.insert(out_.end(), body.begin(), body.end());
        } else {
            const size_t bodyStart = out_.size();
            // 4 to 123 instructions; the body without prologue and epilogue is saved, and only the
            // newest 64 are kept.
            for (uint32_t i = 4 + Skewed(rng_, 120); i > 0; --i) Instruction();
            bodies_.emplace_back(out_.begin() + static_cast<std::ptrdiff_t>(bodyStart), out_.end());
            if (bodies_.size() > 64) bodies_.erase(bodies_.begin());
        }
        // Fixed tail, then 0xCC padding to a multiple of 16 counted from the function start; since
        // code sections start 4096-aligned, every function starts on a 16-byte boundary.
        Put({0x5B, 0x5D, 0xC3});
        while ((out_.size() - start) % 16 != 0) Byte(0xCC);
    }

    // Whole functions are added until the budget is met, so a section can run past it by up to one
    // function.
    void Code(size_t bytes) {
        const size_t end = out_.size() + bytes;
        while (out_.size() < end) Function();
    }

    void Strings(size_t bytes) {
        const size_t end = out_.size() + bytes;
        while (out_.size() < end) {
            // One string in three starts with "_ZN2zr" and then puts each word's length before it,
            // so "size" and "data" give "_ZN2zr4size4data"; other strings join words with "_" or "
            // ". Each string ends in a NUL byte.
            std::string s = Below(3) == 0 ? "_ZN2zr" : "";
            for (uint32_t i = 1 + Below(4); i > 0; --i) {
                const std::string_view w = kVocabulary[Skewed(rng_, kVocabularySize)];
                if (!s.empty() && s[0] == '_') s += std::to_string(w.size());
                else if (!s.empty()) s += Below(2) ? "_" : " ";
                s += w;
            }
            out_.insert(out_.end(), s.begin(), s.end());
            Byte(0);
        }
    }

    // Addresses that grow in small steps: most of each entry's bytes repeat.
    void Pointers(size_t bytes) {
        // Starts up to 1 MiB below the current address; Here is at least kImageBase, so the
        // subtraction cannot wrap.
        uint64_t address = Here() - Below(0x100000);
        for (size_t i = 0; i < bytes / 8; ++i) {
            // Steps of 16 to 1024; only bytes/8 entries are written, so 1001 bytes gives 125
            // entries, 1000 bytes.
            address += 16 * (1 + Skewed(rng_, 64));
            Le(address, 8);
        }
    }

    // Entries of name offset, kind, section and address, value and size.
    void Symbols(size_t bytes) {
        // Each entry is 4+1+1+2+8+8 = 24 bytes; names grow by 4 to 43, addresses by 16 to 4096,
        // and the kind byte is 0x12 or 0x11.
        uint32_t name = Below(0x10000);
        uint64_t address = Here() - Below(0x100000);
        for (size_t i = 0; i < bytes / 24; ++i) {
            name += 4 + Skewed(rng_, 40);
            address += 16 * (1 + Skewed(rng_, 256));
            Le(name, 4);
            Byte(0x12 - Below(2) * 0x01);
            Byte(0);
            Le(1 + Skewed(rng_, 20), 2);
            Le(address, 8);
            Le(Skewed(rng_, 2048), 8);
        }
    }

    Lcg rng_;
    Bytes out_;
    std::vector<uint64_t> functions_;
    std::vector<Bytes> bodies_;
};

}  // namespace

// A fresh writer per call, so no state carries over between calls.
Bytes HeaderText(size_t n, uint32_t seed) { return FromString(HeaderWriter(seed).Write(n)); }

Bytes ProgramBinary(size_t n, uint32_t seed) { return ProgramWriter(seed).Write(n); }

static Bytes Contents(const rtl::TMemoryStream& s) {
    // Copies Size() bytes from Memory(); Size is reached through a const_cast on the const
    // reference.
    return Bytes(s.Memory(), s.Memory() + const_cast<rtl::TMemoryStream&>(s).Size());
}

// dest belongs to the caller so that ExpandCaught can still read what was written before an
// exception. ProcessData gets the stored length as source size, destSize as the expected output
// size and true where Compress passes false, and reports its checksum into r.checksum.
static CodecResult ExpandInto(rtl::TMemoryStream& dest, uint8_t method, const Bytes& stored, int32_t destSize,
                              int32_t key, bool locked) {
    instcompress::TZRInstCompress engine(nullptr);
    engine.SetKey(key);
    rtl::TMemoryStream source(stored.data(), static_cast<int64_t>(stored.size()));
    CodecResult r;
    engine.ProcessData(dest, source, static_cast<int32_t>(stored.size()), destSize, method, r.checksum, true,
                       locked);
    r.output = Contents(dest);
    return r;
}

CodecResult Expand(uint8_t method, const Bytes& stored, int32_t destSize, int32_t key, bool locked) {
    rtl::TMemoryStream dest;
    return ExpandInto(dest, method, stored, destSize, key, locked);
}

// On rtl::Exception the partial output and the message are returned, with checksum left at
// CodecResult's default; other exception types propagate.
CodecResult ExpandCaught(uint8_t method, const Bytes& stored, int32_t destSize, int32_t key, bool locked) {
    rtl::TMemoryStream dest;
    try {
        return ExpandInto(dest, method, stored, destSize, key, locked);
    } catch (const rtl::Exception& e) {
        CodecResult r;
        r.output = Contents(dest);
        r.error = e.Message();
        return r;
    }
}

CodecResult Compress(uint8_t method, const Bytes& plain, int32_t key) {
    instcompress::TZRInstCompress engine(nullptr);
    engine.SetKey(key);
    auto size = static_cast<int32_t>(plain.size());
    // The margin is computed in unsigned arithmetic so it wraps instead of overflowing: for 100
    // bytes, 100 - 0x7FFFFFFF gives -2147483547.
    engine.SetCompressMargin(static_cast<int32_t>(static_cast<uint32_t>(size) - 0x7FFFFFFFu));
    rtl::TMemoryStream source(plain.data(), static_cast<int64_t>(plain.size()));
    rtl::TMemoryStream dest;
    CodecResult r;
    engine.ProcessData(dest, source, size, 0, method, r.checksum, false, false);
    r.output = Contents(dest);
    return r;
}

// Sum modulo 2^32: {1, 2, 255} gives 258, and an empty input gives 0.
uint32_t ByteSum(const Bytes& data) {
    uint32_t sum = 0;
    for (uint8_t b : data) sum += b;
    return sum;
}

// Each byte is xored in and then multiplied, modulo 2^32; an empty input returns the starting
// constant.
uint32_t Fingerprint(const Bytes& data) {
    uint32_t h = 2166136261u;
    for (uint8_t b : data) h = (h ^ b) * 16777619u;
    return h;
}

Bytes BuildArchive(const std::vector<TestEntry>& entries, int32_t totalSize, const char* methodID) {
    using namespace instcompress;
    // -1 asks for the sum of originalSize, added as unsigned so a large total wraps rather than
    // overflowing int.
    if (totalSize == -1) {
        uint32_t total = 0;
        for (const auto& e : entries) total += static_cast<uint32_t>(e.originalSize);
        totalSize = static_cast<int32_t>(total);
    }
    TArchiveHeader h;
    std::copy(std::begin(kArchiveSignature), std::end(kArchiveSignature), h.Signature);
    // methodID must point at three readable chars; no terminator is copied.
    std::copy(methodID, methodID + 3, h.MethodID);
    h.TotalSize = totalSize;
    h.ArchiveType = kArchiveTypeMulti;
    // The output is the encoded archive header, then per entry its header, name bytes and stored
    // bytes, with nothing between.
    Bytes out(kArchiveHeaderSize);
    EncodeArchiveHeader(h, out.data());
    for (const auto& e : entries) {
        TEntryHeader eh;
        eh.NameLength = static_cast<int16_t>(e.name.size());
        eh.OriginalSize = e.originalSize;
        // -1 takes the stored length; any other value is written as given, so a test can make the
        // header disagree with the bytes.
        eh.CompressedSize = e.compressedSize == -1 ? static_cast<int32_t>(e.stored.size()) : e.compressedSize;
        eh.Method = e.method;
        eh.Checksum = e.checksum;
        eh.LockFlag = e.lockFlag;
        std::fill(std::begin(eh.Reserved), std::end(eh.Reserved), e.reservedFill);
        // The CRC is set only when the entry carries one.
        if (e.crc) SetEntryCrc(eh, *e.crc);
        uint8_t b[kEntryHeaderSize];
        EncodeEntryHeader(eh, b);
        out.insert(out.end(), b, b + kEntryHeaderSize);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.stored.begin(), e.stored.end());
    }
    return out;
}

// stored equals plain and checksum is ByteSum cast to int32; every other field keeps TestEntry's
// default.
TestEntry StoredEntry(const std::string& name, const Bytes& plain) {
    TestEntry e;
    e.name = name;
    e.stored = plain;
    e.originalSize = static_cast<int32_t>(plain.size());
    e.checksum = static_cast<int32_t>(ByteSum(plain));
    return e;
}

const std::vector<CodePageName>& CodePageNames() {
    // Built on first call and returned by reference, so all callers share one vector.
    static const std::vector<CodePageName> names = {
        {1252, "caf\xC3\xA9 na\xC3\xAFve.txt", "caf\xE9 na\xEFve.txt"},                    // café naïve
        {1252, "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D.txt", "\x80 \x93q\x94.txt"},            // € “q”
        {1250, "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87/g\xC4\x99\xC5\x9Bl\xC4\x85.txt",
         "Za\xBF\xF3\xB3\xE6\\g\xEA\x9C\x6C\xB9.txt"},                                      // Zażółć/gęślą
        {1251, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", "\xCF\xF0\xE8\xE2\xE5\xF2.txt"},  // Привет
        {1253, "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.txt", "\xD9\xEC\xDD\xE3\xE1.txt"},  // Ωμέγα
        {1254, "\xC4\x9F\xC4\xB1\xC5\x9F.txt", "\xF0\xFD\xFE.txt"},                          // ğış
        {1255, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt", "\xF9\xEC\xE5\xED.txt"},            // שלום
        {1256, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85.txt", "\xD3\xE1\xC7\xE3.txt"},            // سلام
        {1257, "\xC4\x85\xC4\x8D\xC4\x99.txt", "\xE0\xE8\xE6.txt"},                          // ąčę
        {1258, "\xC4\x91\xC6\xA1n.txt", "\xF0\xF5n.txt"},                                    // đơn
        {874, "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2.txt", "\xE4\xB7\xC2.txt"},             // ไทย
        {932, "\xE8\xA1\xA8/\xE3\x82\xBD.txt", "\x95\x5C\\\x83\x5C.txt"},                   // 表/ソ.txt
        {932, "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB6.txt", "\x93\xFA\x96\x7B\xB6.txt"},     // 日本ｶ
        {936, "\xE4\xB8\xAD\xE6\x96\x87.txt", "\xD6\xD0\xCE\xC4.txt"},                      // 中文
        {949, "\xED\x95\x9C\xEA\xB8\x80.txt", "\xC7\xD1\xB1\xDB.txt"},                      // 한글
        {950, "\xE8\xA8\xB1\xE5\x8A\x9F.txt", "\xB3\x5C\xA5\x5C.txt"},                      // 許功
    };
    return names;
}

const std::vector<std::pair<uint32_t, std::string>>& UnmappableNames() {
    // Built on first call and returned by reference, like CodePageNames.
    static const std::vector<std::pair<uint32_t, std::string>> names = {
        {1252, "\xCE\xA9mega.txt"},          // Ω
        {1251, "caf\xC3\xA9.txt"},           // é
        {1258, "Vi\xE1\xBB\x87t.txt"},       // ệ: 1258 has only e and a combining dot below
        {932, "\xED\x95\x9C.txt"},          // 한
        {932, "\xE3\x80\x9C.txt"},          // 〜 U+301C: 0x8160 reads back as U+FF5E
        {936, "\xED\x95\x9C.txt"},          // 한
    };
    return names;
}

std::set<std::string> FileNames(const std::filesystem::path& root) {
    std::set<std::string> names;
    // Recursive and limited to regular files, with paths relative to root and '/' separators; the
    // set sorts them, and a missing root throws filesystem_error.
    for (const auto& item : std::filesystem::recursive_directory_iterator(root))
        if (item.is_regular_file()) names.insert(item.path().lexically_relative(root).generic_string());
    return names;
}

void MakeFile(const std::filesystem::path& path) {
    // Parent directories are created first; the contents are always the four bytes "data".
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, FromString("data"));
}

std::set<std::string> StoredNames(const std::filesystem::path& archive) {
    Bytes bytes = ReadFile(archive);
    instcompress::TZRInstCompress engine(nullptr);
    rtl::TMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::set<std::string> names;
    // Names go into a set, so duplicate entry names collapse to one.
    for (const auto& entry : instcompress::ReadArchiveDirectory(engine, stream).Entries) names.emplace(entry.Name);
    return names;
}

std::string Refusals(const std::string& err) {
    std::istringstream lines(err);
    std::string line, refusals;
    // Keeps whole lines containing ": refused: " in order, each ending in a newline even if the
    // input's last line had none; no match gives an empty string.
    while (std::getline(lines, line))
        if (line.find(": refused: ") != std::string::npos) refusals += line + "\n";
    return refusals;
}

TestEntry StoredEntryWithCrc(const std::string& name, const Bytes& plain) {
    TestEntry e = StoredEntry(name, plain);
    // zlib crc32 seeded with 0, its standard start value.
    e.crc = static_cast<uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size())));
    return e;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrtest-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so path_ takes the name of the directory it
    // created.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

static std::string Drain(int fd) {
    std::string s;
    // Reads until end of file or a read error, appending each chunk.
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    TempDir tmp;
    // Output goes to files in a TempDir rather than pipes, so the child never blocks on a full
    // pipe while the parent sits in waitpid; the directory and files are removed when the function
    // returns.
    std::string outPath = (tmp / "out").string(), errPath = (tmp / "err").string();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Child side: stdout and stderr are pointed at the files before exec.
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // argv holds the program path as argv[0], then args, then the null terminator execv
        // requires; execv does no PATH search, and the child exits with 127 if it fails.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProcessResult r;
    // A normal exit gives its status; death by signal gives 128 plus the signal number, so signal
    // 9 gives 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    int fd = ::open(outPath.c_str(), O_RDONLY);
    r.out = Drain(fd);
    ::close(fd);
    fd = ::open(errPath.c_str(), O_RDONLY);
    r.err = Drain(fd);
    ::close(fd);
    return r;
}

// Runs the binary at ZRPACK_PATH with the given arguments.
ProcessResult RunZrpack(const std::vector<std::string>& args) { return RunProgram(ZRPACK_PATH, args); }

}  // namespace zrtest

/*
 * Prepares a corpus for timing: a zlib level 6 stream, its byte sum, and for each of RLE, LZH and
 * LH5 a stored stream checked by expanding it back. Failures never escape PrepareCorpus; they
 * become skip reasons on the method, so compressing and expanding can be skipped separately.
 * MakeStored and RoundTripFault throw what the codec throws, and PrepareMethod turns that into
 * text through DescribeCurrentException.
 */
#include "prepared_corpus.h"

#include <exception>

#include "codec_runs.h"
#include "instcompress.h"
#include "rle_encoder.h"

namespace zrbench {

namespace {

// Wraps modulo 2^32; RoundTripFault compares it with the checksum the expander reports.
uint32_t ByteSum(const Bytes& data) {
    uint32_t sum = 0;
    for (uint8_t b : data) sum += b;
    return sum;
}

// RLE is marked as having no compressor, so MakeStored builds its stream with the test encoder
// instead of the engine.
std::vector<MethodCase> MethodList() {
    return {{"RLE", instcompress::kMethodRLE, false, {}, "", ""},
            {"LZH", instcompress::kMethodLZH, true, {}, "", ""},
            {"LH5", instcompress::kMethodLH5, true, {}, "", ""}};
}

// A compress failure skips both directions, since there is no stream to expand; a round trip that
// mismatches also skips both, as the compressor's output is wrong.
void PrepareMethod(MethodCase& m, const Bytes& plain) {
    try {
        m.stored = MakeStored(m, plain);
    } catch (...) {
        std::string why = DescribeCurrentException();
        m.compressSkip = why;
        m.expandSkip = "no stream to expand: " + m.name + " compress failed: " + why;
        return;
    }
    try {
        std::string fault = RoundTripFault(m, m.stored, plain);
        if (!fault.empty()) m.compressSkip = m.expandSkip = "round trip fails: " + fault;
    } catch (...) {
        // The compressor ran but cannot be checked: keep it, the expander is out.
        m.expandSkip = DescribeCurrentException();
    }
}

}  // namespace

// Rethrowing the exception in flight lets each type be caught by its own handler; called outside a
// catch, the bare throw ends the program through std::terminate.
std::string DescribeCurrentException() {
    try {
        throw;
    } catch (const rtl::Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message().c_str();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

Bytes MakeStored(const MethodCase& m, const Bytes& plain) {
    if (!m.hasCompressor) return RLEEncode(plain);
    instcompress::TZRInstCompress engine(nullptr);
    // The buffer is sized by OutputRoom before the run and trimmed to the bytes the engine reports
    // having written.
    Bytes area(OutputRoom(plain.size(), plain.size()));
    EngineRun run = RunEngine(engine, m.method, false, plain, 0, area);
    area.resize(run.outputSize);
    return area;
}

std::string RoundTripFault(const MethodCase& m, const Bytes& stored, const Bytes& plain) {
    instcompress::TZRInstCompress engine(nullptr);
    Bytes area(OutputRoom(stored.size(), plain.size()));
    EngineRun run = RunEngine(engine, m.method, true, stored, static_cast<int32_t>(plain.size()), area);
    // The size is compared first, so a short or long output is reported as byte counts, and the
    // byte loop only runs when both lengths match.
    if (run.outputSize != plain.size())
        return std::to_string(run.outputSize) + " bytes out for " + std::to_string(plain.size()) + " in";
    for (size_t i = 0; i < plain.size(); ++i)
        if (area[i] != plain[i]) return "output differs at byte " + std::to_string(i);
    // Checked last: a byte-exact output whose reported checksum still differs is a fault on its
    // own.
    if (run.checksum != ByteSum(plain)) return "checksum differs from the byte sum";
    return "";
}

PreparedCorpus PrepareCorpus(Corpus corpus) {
    PreparedCorpus p;
    p.corpus = std::move(corpus);
    p.methods = MethodList();
    const Bytes& plain = p.corpus.data;
    // With no data, zlib and every method carry the same reason; plainSum stays 0 and deflated
    // empty.
    if (plain.empty()) {
        p.zlibSkip = "corpus missing: " + p.corpus.missing;
        for (auto& m : p.methods) m.compressSkip = m.expandSkip = p.zlibSkip;
        return p;
    }
    p.plainSum = ByteSum(plain);
    p.deflated.resize(ZlibDeflateRoom(plain.size()));
    // Grown to the worst-case room first, then shrunk to the length the deflate call returns.
    p.deflated.resize(ZlibDeflate6(plain, p.deflated));
    for (auto& m : p.methods) PrepareMethod(m, plain);
    return p;
}

}  // namespace zrbench

// zrpack raw: the bare codec streams, without the archive container.
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "failure.h"
#include "instcompress.h"
#include "output_file.h"
#include "regular_file.h"

namespace zrpack {

namespace {

constexpr const char kRawHelp[] =
    "usage: zrpack raw compress --method LZH|LH5 [--key K] INPUT OUTPUT\n"
    "       zrpack raw expand --method RLE|LZH|LH5 [--size N] [--key K] INPUT OUTPUT\n"
    "\n"
    "Writes or reads one codec stream with no archive around it.\n"
    "  --method M  the codec: LZH or LH5 (compress); RLE, LZH or LH5 (expand)\n"
    "  --size N    expanded size in bytes; the LZH and LH5 decoders stop there\n"
    "  --key K     32-bit key: compressing XORs the stream with it, expanding\n"
    "              undoes that (decimal or 0x hexadecimal)\n"
    "The whole stream is written even when it is larger than its input.\n";

// The largest int32 value; inputs must fit the engine's 32-bit sizes.
constexpr int32_t kLargestBudget = 0x7FFFFFFF;

// The id must match an entry of the engine's method table exactly, and its index is the method
// number.
uint8_t ParseMethod(const std::string& id) {
    for (uint8_t i = 0; i < instcompress::kMethodCount; ++i)
        if (id == instcompress::kMethodIDs[i]) return i;
    throw UsageError("unknown method '" + id + "'");
}

}  // namespace

int RunRaw(const std::vector<std::string>& argv) {
    // --method, --size and --key take values, while --help and -h are bare flags.
    Arguments args(argv, {"--method", "--size", "--key"}, {"--help", "-h"});
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kRawHelp, stdout);
        return kExitOk;
    }
    const auto& pos = args.Positional();
    if (pos.size() != 3) throw UsageError("raw needs a direction, INPUT and OUTPUT");
    const std::string& direction = pos[0];
    bool expand = direction == "expand";
    if (!expand && direction != "compress") throw UsageError("unknown direction '" + direction + "'");
    auto methodText = args.Value("--method");
    if (!methodText) throw UsageError("--method is required");
    uint8_t method = ParseMethod(*methodText);
    if (method != instcompress::kMethodRLE && method != instcompress::kMethodLZH &&
        method != instcompress::kMethodLH5)
        throw UsageError("raw streams exist only for RLE, LZH and LH5");
    if (!expand && args.Value("--size")) throw UsageError("--size is for expand");
    int32_t destSize = 0;
    if (auto size = args.Value("--size")) destSize = ParseInt32(*size, "size", false);
    if (destSize < 0) throw UsageError("--size must not be negative");
    // RLE may expand without a size, leaving destSize at 0; LZH and LH5 need the size to know
    // where to stop.
    if (expand && method != instcompress::kMethodRLE && !args.Value("--size"))
        throw UsageError("--size is required to expand " + *methodText);

    instcompress::TZRInstCompress engine(nullptr);
    if (auto key = args.Value("--key")) engine.SetKey(ParseInt32(*key, "key", true));

    rtl::TFileStream input(OpenRegularFile(pos[1], LinkPolicy::Follow).Release());
    int64_t inputSize = input.Size();
    // The check runs before the narrowing cast below, so sourceSize never wraps.
    if (inputSize > kLargestBudget) throw Failure(pos[1] + ": input too large (2 GiB at most)");
    auto sourceSize = static_cast<int32_t>(inputSize);
    OutputFile output(pos[2]);
    uint32_t checksum = 0;
    // The margin is the source size minus the int32 maximum, which is zero or negative for any
    // input that passed the size check.
    if (!expand) engine.SetCompressMargin(sourceSize - kLargestBudget);  // no output budget
    // The last argument turns keying on only when a nonzero key was set.
    engine.ProcessData(output.Stream(), input, sourceSize, destSize, method, checksum, expand,
                       engine.Key() != 0);
    // The output is committed only after ProcessData returns without throwing.
    output.Commit();
    return kExitOk;
}

}  // namespace zrpack

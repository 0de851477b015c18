// zr_pack_scaling: how zrpack create, test and extract scale with their
// threads. It packs a payload of many files and one large file with -j 1 and
// with one job per processor, in turns, then tests and extracts the archives
// alike, and prints the median wall time of each, the speed-up, the peak
// memory (the largest resident size of the runs) and the processor time the
// runs took, all threads together.
//
//   zr_pack_scaling [--repetitions N] [--jobs N]
//
// The payloads are the machine's own Windows binaries from the mingw-w64
// packages (scripts/bootstrap.sh installs them): the files under
// /usr/x86_64-w64-mingw32/lib, and 200 MB of the files under
// /usr/lib/gcc/x86_64-w64-mingw32 joined in sorted order.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char kManyFilesDir[] = "/usr/x86_64-w64-mingw32/lib";
constexpr const char kLargeFileSources[] = "/usr/lib/gcc/x86_64-w64-mingw32";
constexpr uintmax_t kLargeFileSize = 200u << 20;

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system, all threads
    long peakKiB = 0;
};

std::vector<fs::path> SortedFilesBelow(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(dir))
        if (item.is_regular_file() && !item.is_symlink()) files.push_back(item.path());
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return files;
}

uintmax_t TotalSize(const std::vector<fs::path>& files) {
    uintmax_t total = 0;
    for (const auto& f : files) total += fs::file_size(f);
    return total;
}

// The files below dir joined in sorted order up to size bytes.
void WriteJoined(const fs::path& dir, uintmax_t size, const fs::path& to) {
    std::ofstream out(to, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    uintmax_t written = 0;
    for (const auto& file : SortedFilesBelow(dir)) {
        std::ifstream in(file, std::ios::binary);
        while (written < size && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(std::min<uintmax_t>(buffer.size(), size - written)));
            out.write(buffer.data(), in.gcount());
            written += static_cast<uintmax_t>(in.gcount());
        }
        if (written == size) break;
    }
    if (written < size) {
        std::fprintf(stderr, "zr_pack_scaling: %s holds less than %ju bytes\n", dir.c_str(), size);
        std::exit(1);
    }
}

// A zrpack command, with the job count given as its last option.
using Command = std::vector<std::string>;

Run RunZrpack(Command args, unsigned jobs) {
    args.insert(args.end(), {"--quiet", "-j", std::to_string(jobs)});
    std::vector<char*> argv = {const_cast<char*>("zrpack")};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(ZRPACK_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "zr_pack_scaling: zrpack %s ... -j %u failed\n", args[0].c_str(), jobs);
        std::exit(1);
    }
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {std::chrono::duration<double>(end - start).count(), seconds(usage.ru_utime) + seconds(usage.ru_stime),
            usage.ru_maxrss};
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double LoadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Runs a command with 1 and with jobs threads, in turns, and prints a row
// for each; commandFor gives the command for a job count. When compare
// names two outputs (of 1 and of jobs threads), the row says whether they
// differ.
void Measure(const char* name, const std::function<Command(unsigned)>& commandFor, unsigned jobs, int repetitions,
             const std::function<void()>& beforeEach = {}, const std::pair<fs::path, fs::path>& compare = {}) {
    std::vector<double> one, all, cpuOne, cpuAll;
    long peakOne = 0, peakAll = 0;
    for (int r = 0; r < repetitions; ++r) {
        if (beforeEach) beforeEach();
        Run a = RunZrpack(commandFor(1), 1);
        if (beforeEach) beforeEach();
        Run b = RunZrpack(commandFor(jobs), jobs);
        one.push_back(a.seconds);
        all.push_back(b.seconds);
        cpuOne.push_back(a.cpuSeconds);
        cpuAll.push_back(b.cpuSeconds);
        peakOne = std::max(peakOne, a.peakKiB);
        peakAll = std::max(peakAll, b.peakKiB);
    }
    const bool same = compare.first.empty() || SameBytes(compare.first, compare.second);
    const double m1 = Median(one), mn = Median(all);
    std::printf("%-26s %4u %9.2f s %8s %9.1f MiB %9.2f s\n", name, 1u, m1, "", static_cast<double>(peakOne) / 1024,
                Median(cpuOne));
    std::printf("%-26s %4u %9.2f s %7.2fx %9.1f MiB %9.2f s%s\n", "", jobs, mn, m1 / mn,
                static_cast<double>(peakAll) / 1024, Median(cpuAll), same ? "" : "  (the outputs differ!)");
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 3;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    constexpr const char kUsage[] =
        "usage: zr_pack_scaling [--repetitions N] [--jobs N]\n"
        "Times zrpack create, test and extract of a many-file payload and of one\n"
        "200 MiB file with one job against --jobs (default: one per processor),\n"
        "N runs each (default 3), and prints the speed-up, peak memory and CPU time.\n";
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const int value = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
        if ((option != "--repetitions" && option != "--jobs") || value < 1) {
            std::fprintf(stderr, "zr_pack_scaling: bad option %s\n%s", option.c_str(), kUsage);
            return 2;
        }
        if (option == "--repetitions")
            repetitions = value;
        else
            jobs = static_cast<unsigned>(value);
    }
    std::error_code ec;
    if (!fs::is_directory(kManyFilesDir, ec) || !fs::is_directory(kLargeFileSources, ec)) {
        std::fprintf(stderr, "zr_pack_scaling: the mingw-w64 libraries are missing (scripts/bootstrap.sh installs them)\n");
        return 1;
    }
    char pattern[] = "/tmp/zr_pack_scaling-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    const fs::path large = work / "large.bin";
    WriteJoined(kLargeFileSources, kLargeFileSize, large);

    const auto manyFiles = SortedFilesBelow(kManyFilesDir);
    char manyName[64], largeName[64];
    std::snprintf(manyName, sizeof manyName, "%zu files, %.0f MB", manyFiles.size(),
                  static_cast<double>(TotalSize(manyFiles)) / 1e6);
    std::snprintf(largeName, sizeof largeName, "one file, %ju MiB", kLargeFileSize >> 20);
    const struct {
        const char* name;
        fs::path source;
        fs::path archive;
    } payloads[] = {{manyName, kManyFilesDir, work / "many.zra"}, {largeName, large, work / "large.zra"}};
    auto archiveOf = [&](const fs::path& archive, unsigned count) {
        return archive.string() + (count == 1 ? ".j1" : ".jn");
    };

    std::printf("zrpack create, LH5, median of %d runs taken in turns; load average %.1f at the start\n", repetitions,
                LoadAverage());
    std::printf("%-26s %4s %11s %8s %13s %11s\n", "payload", "jobs", "time", "speed-up", "peak memory", "CPU time");
    for (const auto& p : payloads)
        Measure(p.name, [&](unsigned j) { return Command{"create", archiveOf(p.archive, j), p.source.string()}; },
                jobs, repetitions, {}, {archiveOf(p.archive, 1), archiveOf(p.archive, jobs)});
    for (const char* command : {"test", "extract"}) {
        std::printf("\nzrpack %s of those archives, median of %d runs taken in turns; load average %.1f\n", command,
                    repetitions, LoadAverage());
        std::printf("%-26s %4s %11s %8s %13s %11s\n", "payload", "jobs", "time", "speed-up", "peak memory", "CPU time");
        const fs::path target = work / "extracted";
        for (const auto& p : payloads)
            Measure(
                p.name,
                [&](unsigned) {
                    Command c = {command, archiveOf(p.archive, 1)};
                    if (std::string(command) == "extract") c.insert(c.end(), {"-C", target.string()});
                    return c;
                },
                jobs, repetitions, [&] { fs::remove_all(target, ec); });
    }
    std::printf("load average %.1f at the end\n", LoadAverage());
    fs::remove_all(work, ec);
    return 0;
}

#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "rtl/exception.h"
#include "rtl/stream.h"

namespace zrtest {

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

static Bytes Contents(const rtl::TMemoryStream& s) {
    return Bytes(s.Memory(), s.Memory() + const_cast<rtl::TMemoryStream&>(s).Size());
}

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
    engine.SetCompressMargin(static_cast<int32_t>(static_cast<uint32_t>(size) - 0x7FFFFFFFu));
    rtl::TMemoryStream source(plain.data(), static_cast<int64_t>(plain.size()));
    rtl::TMemoryStream dest;
    CodecResult r;
    engine.ProcessData(dest, source, size, 0, method, r.checksum, false, false);
    r.output = Contents(dest);
    return r;
}

uint32_t ByteSum(const Bytes& data) {
    uint32_t sum = 0;
    for (uint8_t b : data) sum += b;
    return sum;
}

Bytes BuildArchive(const std::vector<TestEntry>& entries, int32_t totalSize, const char* methodID) {
    using namespace instcompress;
    if (totalSize == -1) {
        uint32_t total = 0;
        for (const auto& e : entries) total += static_cast<uint32_t>(e.originalSize);
        totalSize = static_cast<int32_t>(total);
    }
    TArchiveHeader h;
    std::copy(std::begin(kArchiveSignature), std::end(kArchiveSignature), h.Signature);
    std::copy(methodID, methodID + 3, h.MethodID);
    h.TotalSize = totalSize;
    h.ArchiveType = kArchiveTypeMulti;
    Bytes out(kArchiveHeaderSize);
    EncodeArchiveHeader(h, out.data());
    for (const auto& e : entries) {
        TEntryHeader eh;
        eh.NameLength = static_cast<int16_t>(e.name.size());
        eh.OriginalSize = e.originalSize;
        eh.CompressedSize = e.compressedSize == -1 ? static_cast<int32_t>(e.stored.size()) : e.compressedSize;
        eh.Method = e.method;
        eh.Checksum = e.checksum;
        eh.LockFlag = e.lockFlag;
        uint8_t b[kEntryHeaderSize];
        EncodeEntryHeader(eh, b);
        out.insert(out.end(), b, b + kEntryHeaderSize);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.stored.begin(), e.stored.end());
    }
    return out;
}

TestEntry StoredEntry(const std::string& name, const Bytes& plain) {
    TestEntry e;
    e.name = name;
    e.stored = plain;
    e.originalSize = static_cast<int32_t>(plain.size());
    e.checksum = static_cast<int32_t>(ByteSum(plain));
    return e;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrtest-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

static std::string Drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    TempDir tmp;
    std::string outPath = (tmp / "out").string(), errPath = (tmp / "err").string();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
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
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    int fd = ::open(outPath.c_str(), O_RDONLY);
    r.out = Drain(fd);
    ::close(fd);
    fd = ::open(errPath.c_str(), O_RDONLY);
    r.err = Drain(fd);
    ::close(fd);
    return r;
}

ProcessResult RunZrpack(const std::vector<std::string>& args) { return RunProgram(ZRPACK_PATH, args); }

}  // namespace zrtest

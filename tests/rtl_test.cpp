// The runtime layer: strings, stream errors, file and memory streams.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtl/exception.h"
#include "rtl/stream.h"
#include "test_support.h"

using zrtest::Bytes;

namespace {

// The string keeps embedded zero bytes in its size, resize pads new bytes with zeros, and a
// moved-from string is left empty while c_str still gives a terminated "".
TEST(RtlString, OwnsAndGrowsItsBytes) {
    rtl::String s("ab");
    s += 'c';
    // The two-byte view carries a zero byte, so the size check counts it: "ab", then 'c', then 2
    // more gives 5.
    s += std::string_view("\0d", 2);
    EXPECT_EQ(s.size(), 5u);
    EXPECT_EQ(std::string_view(s), std::string_view("abc\0d", 5));
    rtl::String copy = s;
    copy.resize(2);
    EXPECT_EQ(copy, "ab");
    copy.resize(4);
    EXPECT_EQ(std::string_view(copy), std::string_view("ab\0\0", 4));
    rtl::String moved = static_cast<rtl::String&&>(s);
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(moved.size(), 5u);
    EXPECT_EQ(rtl::String("x") + "yz", "xyz");
}

// Reading 4 bytes from a 3-byte memory stream must throw EReadError instead of returning a short
// count; the exception also reports its class name as text.
TEST(RtlStream, ShortTransfersRaiseTheRuntimeErrors) {
    Bytes data = {1, 2, 3};
    rtl::TMemoryStream s(data.data(), 3);
    uint8_t buf[4];
    try {
        s.ReadBuffer(buf, 4);
        FAIL();
    } catch (const rtl::EReadError& e) {
        EXPECT_STREQ(e.Message().c_str(), "Stream read error");
        EXPECT_STREQ(e.ClassName(), "EReadError");
    }
    // A stream that takes nothing.
    struct Full : rtl::TMemoryStream {
        // Returning 0 makes WriteBuffer see a short transfer, so it throws EWriteError.
        int32_t Write(const void*, int32_t) override { return 0; }
    } full;
    try {
        full.WriteBuffer(buf, 1);
        FAIL();
    } catch (const rtl::EWriteError& e) {
        EXPECT_STREQ(e.Message().c_str(), "Stream write error");
    }
}

TEST(RtlStream, CopyFromCountedRangeOrWholeSource) {
    Bytes data(100000);
    // Each byte is i*7 cut to 8 bits, so a copy taken from the wrong offset shows up as a
    // mismatch.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    rtl::TMemoryStream source(data.data(), static_cast<int64_t>(data.size()));
    source.SetPosition(10);
    rtl::TMemoryStream part;
    // Starting at position 10, a count of 70000 takes bytes 10 through 70009, which is why the
    // compared range ends at 70010.
    EXPECT_EQ(part.CopyFrom(source, 70000), 70000);
    EXPECT_EQ(Bytes(part.Memory(), part.Memory() + part.Size()), Bytes(data.begin() + 10, data.begin() + 70010));
    // Count 0: the whole source from its first byte, wherever it stood.
    rtl::TMemoryStream whole;
    EXPECT_EQ(whole.CopyFrom(source, 0), 100000);
    EXPECT_EQ(Bytes(whole.Memory(), whole.Memory() + whole.Size()), data);
    // Past the end, or a negative count: a read error.
    source.SetPosition(99990);
    rtl::TMemoryStream tail;
    EXPECT_THROW(tail.CopyFrom(source, 11), rtl::EReadError);
    EXPECT_EQ(tail.Size(), 10);  // the part that existed was copied first
    EXPECT_THROW(whole.CopyFrom(source, -1), rtl::EReadError);
}

TEST(RtlFileStream, OpenCreateAndTheirErrors) {
    zrtest::TempDir dir;
    std::string path = (dir / "f").string();
    {
        rtl::TFileStream f(path.c_str(), rtl::FileMode::Create);
        f.WriteBuffer("hello", 5);
        EXPECT_EQ(f.Size(), 5);
        f.SetPosition(1);
        char c[2];
        f.ReadBuffer(c, 2);
        EXPECT_EQ(std::string(c, 2), "el");
    }
    {
        rtl::TFileStream f(path.c_str(), rtl::FileMode::OpenReadShared);
        EXPECT_EQ(f.Size(), 5);
        // A stream opened for reading only reports 0 bytes written instead of throwing.
        EXPECT_EQ(f.Write("x", 1), 0);  // opened to read only
    }
    {
        rtl::TFileStream f(path.c_str(), rtl::FileMode::Create);  // truncates
        EXPECT_EQ(f.Size(), 0);
    }
    std::string missing = (dir / "missing").string();
    // Open and create failures carry the path in their message, so the expected text is built from
    // the same string.
    try {
        rtl::TFileStream f(missing.c_str(), rtl::FileMode::OpenReadExclusive);
        FAIL();
    } catch (const rtl::EFOpenError& e) {
        EXPECT_EQ(std::string(e.Message()), "Cannot open file " + missing);
    }
    // The parent directory "no" does not exist, so creation fails with EFCreateError.
    std::string bad = (dir / "no" / "such").string();
    try {
        rtl::TFileStream f(bad.c_str(), rtl::FileMode::Create);
        FAIL();
    } catch (const rtl::EFCreateError& e) {
        EXPECT_EQ(std::string(e.Message()), "Cannot create file " + bad);
    }
}

// The descriptor is written first so its offset is 6, and the stream must start there instead of
// rewinding.
TEST(RtlFileStream, AdoptsAnOpenDescriptorFromItsPositionAndClosesIt) {
    zrtest::TempDir dir;
    int fd = ::open((dir / "f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abcdef", 6), 6);
    {
        rtl::TFileStream f(fd);
        EXPECT_TRUE(f.IsOpen());
        EXPECT_EQ(f.Position(), 6);  // where the descriptor was
        f.WriteBuffer("gh", 2);
        EXPECT_EQ(f.Size(), 8);
        f.SetPosition(2);
        char c[3];
        f.ReadBuffer(c, 3);
        EXPECT_EQ(std::string(c, 3), "cde");
    }
    // fcntl with F_GETFD returns -1 on a closed descriptor, so this proves that the stream's
    // destructor closed the descriptor it adopted.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed with the stream
    EXPECT_EQ(zrtest::ReadFile(dir / "f"), zrtest::FromString("abcdefgh"));
    // -1 is accepted as no descriptor and gives a stream that is not open.
    rtl::TFileStream none(-1);
    EXPECT_FALSE(none.IsOpen());
}

// CreatePrivate must fail on a symbolic link or on a second hard link to an existing file, so the
// target keeps its three bytes.
TEST(RtlFileStream, CreatePrivateRefusesPlantedFiles) {
    zrtest::TempDir dir;
    std::string target = (dir / "target").string();
    zrtest::WriteFile(target, {1, 2, 3});
    std::string link = (dir / "link").string();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_THROW(rtl::TFileStream(link.c_str(), rtl::FileMode::CreatePrivate), rtl::EFCreateError);
    std::string hard = (dir / "hard").string();
    ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
    EXPECT_THROW(rtl::TFileStream(hard.c_str(), rtl::FileMode::CreatePrivate), rtl::EFCreateError);
    EXPECT_EQ(zrtest::ReadFile(target), (Bytes{1, 2, 3}));  // untouched through either link

    std::string fresh = (dir / "fresh").string();
    // A plain existing file with a single link is taken over: it is truncated to 0 bytes and given
    // mode 0700.
    zrtest::WriteFile(fresh, {9});
    { rtl::TFileStream f(fresh.c_str(), rtl::FileMode::CreatePrivate); }
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace

// zrpack test and extract on several threads: the same lines in the same
// order, the same exit code and the same files for every job count.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "test_support.h"

namespace {

using zrtest::Bytes;
namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::map<std::string, Bytes> files;  // extract's, by relative path
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

// Runs test, or extract into a fresh directory, with a job count; the
// directory's path is taken out of the messages so that runs compare.
Outcome Run(const zrtest::TempDir& dir, const std::string& command, const fs::path& archive,
            const std::vector<std::string>& extra, const std::string& jobs) {
    std::vector<std::string> args = {command, archive.string(), "-j", jobs};
    fs::path target = dir / ("x" + command + jobs);
    if (command == "extract") args.insert(args.end(), {"-C", target.string()});
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = zrtest::RunZrpack(args);
    Outcome outcome{r.exitCode, Replaced(r.out, target.string(), "DIR"), Replaced(r.err, target.string(), "DIR"), {}};
    if (command == "extract")
        for (const auto& name : zrtest::FileNames(target)) outcome.files[name] = zrtest::ReadFile(target / name);
    return outcome;
}

// Both commands with -j 1, 2 and 8; returns the outcomes of -j 1 after
// checking that the others match them.
std::map<std::string, Outcome> SameForEveryJobCount(const zrtest::TempDir& dir, const fs::path& archive,
                                                    const std::vector<std::string>& extra = {}) {
    std::map<std::string, Outcome> first;
    for (std::string command : {"test", "extract"}) {
        SCOPED_TRACE(command);
        Outcome one = Run(dir, command, archive, extra, "1");
        for (std::string jobs : {"2", "8"}) {
            SCOPED_TRACE("-j " + jobs);
            Outcome other = Run(dir, command, archive, extra, jobs);
            EXPECT_EQ(other.exitCode, one.exitCode);
            EXPECT_EQ(other.out, one.out);
            EXPECT_EQ(other.err, one.err);
            EXPECT_TRUE(other.files == one.files);
        }
        first[command] = std::move(one);
    }
    return first;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

class ParallelRead : public ::testing::Test {
protected:
    void SetUp() override {
        // More entries than the threads have in flight, two in segments,
        // an empty one.
        fs::create_directories(payload_ / "sub");
        zrtest::WriteFile(payload_ / "big", zrtest::ProgramBinary(1536 * 1024, 1));
        zrtest::WriteFile(payload_ / "noise", zrtest::Noise(1100000, 5));
        for (uint32_t i = 0; i < 24; ++i)
            zrtest::WriteFile(payload_ / "sub" / ("text" + std::to_string(i)), zrtest::HeaderText(3000 + 997 * i, i));
        zrtest::WriteFile(payload_ / "empty", {});
    }

    // Packs the payload with a command whose output is named OUT.
    fs::path Pack(std::vector<std::string> args) {
        fs::path out = dir_ / "archive";
        std::replace(args.begin(), args.end(), std::string("OUT"), out.string());
        args.insert(args.end(), {"--quiet", payload_.string()});
        auto r = zrtest::RunZrpack(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return out;
    }

    zrtest::TempDir dir_;
    fs::path payload_ = dir_ / "payload";
};

TEST_F(ParallelRead, AnArchiveThatPassesIsReadAlikeAndWrittenWhole) {
    auto outcomes = SameForEveryJobCount(dir_, Pack({"create", "OUT", "--method", "LH5"}));
    EXPECT_EQ(outcomes["test"].exitCode, 0) << outcomes["test"].err;
    EXPECT_NE(outcomes["test"].out.find("27 entries tested, 0 failed"), std::string::npos) << outcomes["test"].out;
    EXPECT_EQ(outcomes["extract"].exitCode, 0) << outcomes["extract"].err;
    ASSERT_EQ(outcomes["extract"].files.size(), 27u);
    EXPECT_EQ(outcomes["extract"].files["payload/big"], zrtest::ReadFile(payload_ / "big"));
    EXPECT_EQ(outcomes["extract"].files["payload/sub/text23"], zrtest::ReadFile(payload_ / "sub" / "text23"));
}

TEST_F(ParallelRead, LockedEntriesFailAlikeWithoutTheKey) {
    // A keyed Setup: its installer entry is unlocked, every other locked.
    zrtest::WriteFile(dir_ / "installer", zrtest::FromString("an installer"));
    fs::path setup = Pack({"setup", "-o", "OUT", "--installer", (dir_ / "installer").string(), "--stub", ZR_POSIX_SETUP,
                           "--key", "9", "--method", "LZM", "--level", "fast"});
    auto outcomes = SameForEveryJobCount(dir_, setup);
    EXPECT_EQ(outcomes["test"].exitCode, 1);
    // The empty entry has nothing to lock.
    EXPECT_EQ(Count(outcomes["test"].err, "zrpack: payload\\"), 26u) << outcomes["test"].err;
    EXPECT_NE(outcomes["test"].out.find("  OK  Installer\\ZRInstall.exe"), std::string::npos) << outcomes["test"].out;
    EXPECT_EQ(outcomes["extract"].exitCode, 1);
    EXPECT_EQ(outcomes["extract"].files.size(), 2u);
    // With the key, all pass alike.
    EXPECT_EQ(SameForEveryJobCount(dir_, setup, {"--key", "9"})["extract"].files.size(), 28u);
}

TEST_F(ParallelRead, ADamagedEntryFailsAloneAndLeavesNoFile) {
    fs::path archive = Pack({"create", "OUT", "--method", "LH5"});
    Bytes bytes = zrtest::ReadFile(archive);
    const std::string name = "payload\\big";
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    at[static_cast<ptrdiff_t>(name.size()) + 50000] ^= 0x55;  // well inside its stored data
    zrtest::WriteFile(archive, bytes);
    auto outcomes = SameForEveryJobCount(dir_, archive);
    for (const char* command : {"test", "extract"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(outcomes[command].exitCode, 1);
        EXPECT_EQ(Count(outcomes[command].err, "zrpack: payload\\"), 1u) << outcomes[command].err;
        EXPECT_EQ(Count(outcomes[command].err, "zrpack: payload\\big: "), 1u) << outcomes[command].err;
    }
    EXPECT_EQ(outcomes["extract"].files.size(), 26u);
    EXPECT_EQ(outcomes["extract"].files.count("payload/big"), 0u);
}

TEST_F(ParallelRead, NamesThatMeetOnDiskEndAsWhenWrittenOneByOne) {
    // A file where a later entry needs a directory and the reverse; one path
    // named twice (the later one wins); a name extract refuses. The first
    // file is large, so that other threads would run ahead of it.
    Bytes large = zrtest::ProgramBinary(3 << 20, 2);
    fs::path archive = dir_ / "meeting";
    zrtest::WriteFile(archive, zrtest::BuildArchive({
                                   zrtest::StoredEntryWithCrc("a", large),
                                   zrtest::StoredEntryWithCrc("a\\b", zrtest::FromString("below a file")),
                                   zrtest::StoredEntryWithCrc("x\\y", zrtest::FromString("in a directory")),
                                   zrtest::StoredEntryWithCrc("x", zrtest::FromString("where a directory is")),
                                   zrtest::StoredEntryWithCrc("s/t", zrtest::FromString("first")),
                                   zrtest::StoredEntryWithCrc("s\\t", zrtest::FromString("second")),
                                   zrtest::StoredEntryWithCrc("..\\out", zrtest::FromString("refused")),
                               }));
    auto outcomes = SameForEveryJobCount(dir_, archive);
    const Outcome& extract = outcomes["extract"];
    EXPECT_EQ(extract.exitCode, 1);
    EXPECT_NE(extract.err.find("3 of 7 files not extracted"), std::string::npos) << extract.err;
    std::map<std::string, Bytes> expected = {
        {"a", large}, {"x/y", zrtest::FromString("in a directory")}, {"s/t", zrtest::FromString("second")}};
    EXPECT_TRUE(extract.files == expected);
}

TEST_F(ParallelRead, TwoCodesOfOneCharacterAreJoinedIntoOneFile) {
    // Code page 932 has two codes for some kanji (NEC's and IBM's): both
    // entries name one file, so they are joined into it as entries that
    // share a name are, rather than the later one replacing the earlier.
    fs::path archive = dir_ / "codes";
    zrtest::WriteFile(archive, zrtest::BuildArchive({
                                   zrtest::StoredEntryWithCrc("\xED\x40.txt", zrtest::FromString("nec ")),
                                   zrtest::StoredEntryWithCrc("\xFA\x5C.txt", zrtest::FromString("ibm")),
                               }));
    const std::string kanji = "\xE7\xBA\x8A.txt";  // both codes' character
    auto outcomes = SameForEveryJobCount(dir_, archive, {"--codepage", "932"});
    const Outcome& extract = outcomes["extract"];
    EXPECT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_EQ(extract.out, "  " + kanji + "\n");
    EXPECT_TRUE(extract.files == (std::map<std::string, Bytes>{{kanji, zrtest::FromString("nec ibm")}}));
}

}  // namespace

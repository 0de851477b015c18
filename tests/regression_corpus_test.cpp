// Replays the archives of tests/data/regression: damaged and cut headers and
// streams of every method, locked and not. Each must end as recorded in
// outcomes.txt: its output's size and byte sum, or the message of the error
// that ended it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "lzm.h"
#include "rtl/exception.h"
#include "test_support.h"

using zrtest::Bytes;

namespace {

const std::filesystem::path kCorpus = std::filesystem::path(ZR_TEST_DATA_DIR) / "regression";

struct Replay {
    std::string file;
    int32_t key = 0;
    std::string outcome;
};

// Lines of file, key and outcome, separated by tabs; # begins a comment.
std::vector<Replay> ReadOutcomes() {
    std::ifstream in(kCorpus / "outcomes.txt");
    std::vector<Replay> replays;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Replay r;
        std::string key;
        std::getline(fields, r.file, '\t');
        std::getline(fields, key, '\t');
        std::getline(fields, r.outcome);
        r.key = static_cast<int32_t>(std::stoul(key, nullptr, 0));
        replays.push_back(r);
    }
    return replays;
}

std::string Expand(const Replay& r) {
    instcompress::TZRInstCompress engine(nullptr);
    // The LZM archives are read as an installer with the LZM handler reads them.
    if (r.file.starts_with("lzm_")) instcompress::RegisterLZM(engine);
    engine.SetKey(r.key);
    rtl::TMemoryStream dest;
    try {
        engine.ExpandEntry((kCorpus / r.file).c_str(), dest, "Installer\\ZRInstall.exe");
    } catch (const rtl::Exception& e) {
        return e.Message().c_str();
    }
    const Bytes out(dest.Memory(), dest.Memory() + dest.Size());
    return "ok " + std::to_string(out.size()) + " " + std::to_string(zrtest::ByteSum(out));
}

TEST(RegressionCorpus, EveryArchiveEndsAsRecorded) {
    const auto replays = ReadOutcomes();
    ASSERT_FALSE(replays.empty());
    std::set<std::string> replayed;
    for (const auto& r : replays) {
        EXPECT_EQ(Expand(r), r.outcome) << r.file << " with key " << r.key;
        replayed.insert(r.file);
    }
    for (const auto& file : std::filesystem::directory_iterator(kCorpus)) {
        if (file.path().extension() == ".zri") {
            EXPECT_TRUE(replayed.count(file.path().filename().string())) << file << " is not replayed";
        }
    }
}

}  // namespace

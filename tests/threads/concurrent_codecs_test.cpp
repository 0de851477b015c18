// Components on several threads expanding and compressing at the same time
// give the bytes that one run at a time gives. test.sh runs this program
// under ThreadSanitizer too, which reports any state the threads share.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "instcompress.h"
#include "test_support.h"

namespace {

using zrtest::Bytes;

struct Job {
    uint8_t method;
    Bytes plain;
    int32_t key;
};

struct Outcome {
    Bytes stored;
    uint32_t compressSum = 0;
    Bytes expanded;
    uint32_t expandSum = 0;
};

// Sizes cross the channel's 8192-byte buffers, the LH5 window's slides and
// several LH5 blocks; each job has its own content, so a run that picked up
// another thread's state would not reproduce its bytes.
std::vector<Job> Jobs() {
    std::vector<Job> jobs;
    uint32_t seed = 1;
    for (uint8_t method : {instcompress::kMethodLZH, instcompress::kMethodLH5})
        for (int32_t key : {0, 0x5EED1234}) {
            jobs.push_back({method, zrtest::ProgramBinary(150000, seed++), key});
            jobs.push_back({method, zrtest::HeaderText(70000, seed++), key});
            jobs.push_back({method, zrtest::MixedData(30001, seed++), key});
        }
    return jobs;
}

Outcome CompressAndExpand(const Job& job) {
    Outcome o;
    zrtest::CodecResult c = zrtest::Compress(job.method, job.plain, job.key);
    o.stored = c.output;
    o.compressSum = c.checksum;
    zrtest::CodecResult e =
        zrtest::Expand(job.method, c.output, static_cast<int32_t>(job.plain.size()), job.key, job.key != 0);
    o.expanded = e.output;
    o.expandSum = e.checksum;
    return o;
}

TEST(ConcurrentCodecs, ThreadsAtOnceGiveTheBytesOfOneRunAtATime) {
    const std::vector<Job> jobs = Jobs();
    std::vector<Outcome> alone;
    for (const Job& job : jobs) {
        alone.push_back(CompressAndExpand(job));
        ASSERT_EQ(alone.back().expanded, job.plain);  // the baseline itself round-trips
    }

    constexpr size_t kThreads = 4;
    std::vector<std::vector<Outcome>> seen(kThreads, std::vector<Outcome>(jobs.size()));
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread takes the jobs in another order, so that different
            // methods and directions overlap.
            for (size_t k = 0; k < jobs.size(); ++k) {
                size_t j = (k + t * 5) % jobs.size();
                seen[t][j] = CompressAndExpand(jobs[j]);
            }
        });
    for (auto& thread : threads) thread.join();

    for (size_t t = 0; t < kThreads; ++t)
        for (size_t j = 0; j < jobs.size(); ++j) {
            SCOPED_TRACE("thread " + std::to_string(t) + ", job " + std::to_string(j));
            EXPECT_EQ(seen[t][j].stored, alone[j].stored);
            EXPECT_EQ(seen[t][j].compressSum, alone[j].compressSum);
            EXPECT_EQ(seen[t][j].expanded, jobs[j].plain);
            EXPECT_EQ(seen[t][j].expandSum, alone[j].expandSum);
        }
}

}  // namespace

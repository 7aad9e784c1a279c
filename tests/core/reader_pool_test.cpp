// The reader pool's judgement of where short reads come from: a run of slow ones (a disk, or a
// processor another process holds) puts it in disk mode, and it goes back once reads are quick
// again, so a busy moment never leaves a page-cached tree read as if from a disk.
#include "core/reader_pool.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

struct Short final : PoolJob {
    explicit Short(std::chrono::microseconds d) : PoolJob(false), takes(d) {}
    void run(ReaderBuffers&, const std::function<bool()>&) override {
        if (takes.count() > 0) {
            std::this_thread::sleep_for(takes);
        }
    }
    std::chrono::microseconds takes;
};

// Runs `count` short jobs of `each` on the owner's thread, as a pool with no processors to
// spare does.
void run_shorts(ReaderPool& pool, int count, std::chrono::microseconds each) {
    std::vector<std::unique_ptr<Short>> jobs;
    for (int i = 0; i < count; ++i) {
        jobs.push_back(std::make_unique<Short>(each));
        pool.run_now(*jobs.back());
    }
}

TEST(ReaderPool, SlowReadsSwitchToDiskModeOnlyWhileTheyLast) {
    ReaderPool pool(0, 1, PoolShape{16, 16, 16}, [] {});
    EXPECT_FALSE(pool.slow());
    // A few slow reads among quick ones, as a busy machine gives: still the cache.
    for (int round = 0; round < 4; ++round) {
        run_shorts(pool, 3, std::chrono::microseconds(1000));
        run_shorts(pool, 20, std::chrono::microseconds(0));
    }
    EXPECT_FALSE(pool.slow());
    // Most of the latest slow: the disk.
    run_shorts(pool, 32, std::chrono::microseconds(1000));
    EXPECT_TRUE(pool.slow());
    // Quick again: back to the cache.
    run_shorts(pool, 32, std::chrono::microseconds(0));
    EXPECT_FALSE(pool.slow());
}

struct Long final : PoolJob {
    Long() : PoolJob(true) {}
    void run(ReaderBuffers&, const std::function<bool()>&) override {}
};

// With one processor the readers work only while reads are slow. Jobs handed to them then, and
// not taken when reads turn quick again, must still be done: the owner's wait runs them rather
// than wait for readers that stand by.
TEST(ReaderPool, JobsLeftWhenReadsTurnQuickAreStillDone) {
    for (int round = 0; round < 20; ++round) {
        ReaderPool pool(4, 1, PoolShape{16, 16, 16}, [] {});
        run_shorts(pool, 32, std::chrono::microseconds(1000));
        ASSERT_TRUE(pool.slow());
        std::vector<std::unique_ptr<PoolJob>> jobs;
        for (int i = 0; i < 64; ++i) {
            jobs.push_back(std::make_unique<Short>(std::chrono::microseconds(0)));
            pool.submit(*jobs.back());
        }
        Long last;
        pool.submit(last);
        pool.finish_short([&] {
            return std::all_of(jobs.begin(), jobs.end(),
                               [](const auto& j) { return j->finished.load(); });
        });
        pool.wait(last);
        EXPECT_TRUE(last.finished.load());
    }
}

} // namespace
} // namespace ostrel

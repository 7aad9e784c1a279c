// The reader pool's judgement of where short reads come from: slow ones close together (a disk)
// put it in disk mode, a few spread among quick ones (a processor another process held for a
// moment) never do, however many there are in all.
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

TEST(ReaderPool, OnlySlowReadsCloseTogetherSwitchToDiskMode) {
    ReaderPool pool(0, 1, PoolShape{16, 16, 16}, [] {});
    EXPECT_FALSE(pool.slow());
    // A few slow reads among quick ones, as a busy machine gives, thirty of them in all (the
    // former rule went to disk mode at the eighth): still the cache.
    for (int round = 0; round < 10; ++round) {
        run_shorts(pool, 3, std::chrono::microseconds(1000));
        run_shorts(pool, 29, std::chrono::microseconds(0));
    }
    EXPECT_FALSE(pool.slow());
    // Slow reads close together: the disk, for the rest of the search.
    run_shorts(pool, 32, std::chrono::microseconds(1000));
    EXPECT_TRUE(pool.slow());
    run_shorts(pool, 32, std::chrono::microseconds(0));
    EXPECT_TRUE(pool.slow());
}

struct Long final : PoolJob {
    Long() : PoolJob(true) {}
    void run(ReaderBuffers&, const std::function<bool()>&) override {}
};

// With one processor the readers beyond the cached ones work only in disk mode. Whatever is
// handed out is done, and the owner's wait runs a queued job itself rather than wait for a
// reader that may not come.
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

// The reader pool's judgement of where short reads come from: slow ones close together (a disk)
// put it in disk mode, a few spread among quick ones (a processor another process held for a
// moment) never do, however many there are in all, nor on Linux any number slowed because
// another thread held the processor.
#include "core/reader_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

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

#if defined(__linux__)
// Gives up its processor until it has taken `takes`: with another thread wanting the same
// processor, the time goes to that thread, as on a busy machine.
struct Yielding final : PoolJob {
    explicit Yielding(std::chrono::microseconds d) : PoolJob(false), takes(d) {}
    void run(ReaderBuffers&, const std::function<bool()>&) override {
        const auto until = std::chrono::steady_clock::now() + takes;
        while (std::chrono::steady_clock::now() < until) {
            sched_yield();
        }
    }
    std::chrono::microseconds takes;
};

TEST(ReaderPool, ReadsSlowedByAnotherThreadOnTheProcessorStayInCacheMode) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) {
        GTEST_SKIP() << "this thread can't be held to one processor";
    }
    std::atomic<bool> started{false}, done{false};
    std::thread hog([&] {
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        started.store(true);
        while (!done.load()) {
        }
    });
    while (!started.load()) {
        std::this_thread::yield();
    }
    ReaderPool pool(0, 1, PoolShape{16, 16, 16}, [] {});
    std::vector<std::unique_ptr<Yielding>> jobs;
    for (int i = 0; i < 32; ++i) {
        jobs.push_back(std::make_unique<Yielding>(std::chrono::microseconds(1000)));
        pool.run_now(*jobs.back());
    }
    const bool slow = pool.slow();
    done.store(true);
    hog.join();
    pthread_setaffinity_np(pthread_self(), sizeof before, &before);
    EXPECT_FALSE(slow);
    // Slow reads of its own, the thread left to itself, still tell the disk.
    run_shorts(pool, 32, std::chrono::microseconds(1000));
    EXPECT_TRUE(pool.slow());
}
#endif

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
        pool.finish_short([&]() -> const PoolJob* {
            const auto left = std::find_if(jobs.begin(), jobs.end(),
                                           [](const auto& j) { return !j->finished.load(); });
            return left == jobs.end() ? nullptr : left->get();
        });
        pool.wait(last);
        EXPECT_TRUE(last.finished.load());
    }
}

} // namespace
} // namespace ostrel

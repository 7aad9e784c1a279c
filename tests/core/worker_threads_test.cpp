// The threads lent to the walk's listings and the search's readers: started once and lent again,
// a reader's thread never lent to a loop that hands its open files over, every loop returned
// when its crew is gone, and no thread left once the set is.
#include "core/duplicates.h"
#include "core/scan.h"
#include "core/worker_threads.h"
#include "temp_tree.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {
namespace {

using Files = WorkerThreads::Files;

// The threads one lend ran its loops on, once every loop has returned.
std::set<std::thread::id> ran_on(WorkerThreads& workers, unsigned count, Files files) {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    std::vector<int> seen(count, 0);
    workers.lend(
        count,
        [&](unsigned i) {
            const std::lock_guard lock(mutex);
            ids.insert(std::this_thread::get_id());
            ++seen.at(i);
        },
        files);
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(seen[i], 1) << "loop " << i;
    }
    return ids;
}

TEST(WorkerThreads, LendsItsThreadsAgainInsteadOfStartingMore) {
    WorkerThreads workers;
    const auto first = ran_on(workers, 3, Files::handed_over);
    EXPECT_EQ(first.size(), 3U);
    EXPECT_FALSE(first.contains(std::this_thread::get_id()));
    EXPECT_EQ(ran_on(workers, 3, Files::handed_over), first);
    // Fewer, then more: only the missing ones are started.
    EXPECT_EQ(ran_on(workers, 2, Files::kept).size(), 2U);
    EXPECT_EQ(workers.size(), 3U);
    EXPECT_EQ(ran_on(workers, 5, Files::kept).size(), 5U);
    EXPECT_EQ(workers.size(), 5U);
    EXPECT_EQ(ran_on(workers, 0, Files::kept).size(), 0U);
}

// A thread with a descriptor table of its own would hand the walk descriptors it can't use.
TEST(WorkerThreads, AThreadThatKeptItsFilesNeverListsForAnother) {
    WorkerThreads workers;
    const auto readers = ran_on(workers, 2, Files::kept);
    const auto listers = ran_on(workers, 3, Files::handed_over);
    EXPECT_EQ(workers.size(), 5U);
    for (const std::thread::id id : listers) {
        EXPECT_FALSE(readers.contains(id));
    }
    EXPECT_EQ(ran_on(workers, 3, Files::handed_over), listers);
    // Every one of them may still read.
    EXPECT_EQ(ran_on(workers, 5, Files::kept).size(), 5U);
    EXPECT_EQ(workers.size(), 5U);
}

TEST(WorkerThreads, ACrewWaitsForEveryLoopToReturn) {
    WorkerThreads workers;
    std::atomic<bool> go{false};
    std::atomic<int> returned{0};
    auto crew = workers.lend(
        4,
        [&](unsigned) {
            while (!go.load()) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            returned.fetch_add(1);
        },
        Files::kept);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(returned.load(), 0);
    go.store(true);
    crew.reset();
    EXPECT_EQ(returned.load(), 4);
}

// Two crews at once get threads of their own.
TEST(WorkerThreads, CrewsAtOnceShareNoThread) {
    WorkerThreads workers;
    std::mutex mutex;
    std::set<std::thread::id> a, b;
    std::atomic<bool> go{false};
    auto record = [&](std::set<std::thread::id>& into) {
        return [&](unsigned) {
            {
                const std::lock_guard lock(mutex);
                into.insert(std::this_thread::get_id());
            }
            while (!go.load()) {
                std::this_thread::yield();
            }
        };
    };
    auto first = workers.lend(2, record(a), Files::kept);
    auto second = workers.lend(2, record(b), Files::kept);
    go.store(true);
    first.reset();
    second.reset();
    EXPECT_EQ(a.size(), 2U);
    EXPECT_EQ(b.size(), 2U);
    for (const std::thread::id id : a) {
        EXPECT_FALSE(b.contains(id));
    }
    EXPECT_EQ(workers.size(), 4U);
}

TEST(WorkerThreads, NoThreadOutlivesTheSet) {
    {
        WorkerThreads warm_up;
        ran_on(warm_up, 1, Files::kept);
    } // sanitizers start their own
    const std::size_t before = test::thread_count(0);
    {
        WorkerThreads workers;
        ran_on(workers, 4, Files::handed_over);
        ran_on(workers, 6, Files::kept);
        EXPECT_EQ(test::thread_count(before + 6), before + 6);
    }
    EXPECT_EQ(test::thread_count(before), before);
}

// A walk and the search after it on one set: the readers take the threads the listers had, and
// the outcome is the one without a set given.
TEST(WorkerThreads, AWalkAndItsSearchStartTheirThreadsOnce) {
    test::TempTree t;
    t.dir("R");
    for (int i = 0; i < 20; ++i) {
        t.dir("R/" + std::to_string(i));
        t.file("R/" + std::to_string(i) + "/a", test::pattern(300, i % 3));
        t.file("R/" + std::to_string(i) + "/b", test::pattern(5000, i % 4));
    }
    const path_text root = t.path("R");
    auto run = [&](WorkerThreads* workers) {
        WalkOptions walk;
        walk.listers = 4;
        walk.workers = workers;
        std::vector<FileInfo> files = scan({root}, walk);
        SearchOptions search;
        search.readers = 4;
        search.workers = workers;
        return std::make_pair(files, find_duplicates(files, search));
    };
    const auto alone = run(nullptr);
    ASSERT_EQ(alone.first.size(), 40U);
    ASSERT_FALSE(alone.second.empty());
    WorkerThreads workers;
    const auto shared = run(&workers);
    EXPECT_EQ(shared.first, alone.first);
    EXPECT_EQ(shared.second, alone.second);
    EXPECT_EQ(workers.size(), 4U); // 3 listers besides the walk's thread, then 4 readers
    // The readers kept descriptor tables of their own: another walk lists on threads of its own.
    EXPECT_EQ(run(&workers).second, alone.second);
    EXPECT_EQ(workers.size(), 7U);
}

} // namespace
} // namespace ostrel

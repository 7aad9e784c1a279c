// The reader threads under the duplicate search: a small pool, each thread with one file open
// at most, fed through two lock-free rings (short reads first, then long ones) by the one
// thread that owns the pool. Which job is which, and what it reads, is the caller's business.
#pragma once

#include "core/types.h"
#include "core/worker_threads.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ostrel {

// Large buffers one thread may hold: one for each file a long read goes through at once.
inline constexpr std::size_t MAX_LARGE_BUFFERS = 4;

// A thread's read buffers: the small one it always has, and a large one once a long read needs
// it (more for a long read through several files at once).
class ReaderBuffers {
public:
    ReaderBuffers(std::size_t small_size, std::size_t large_size);
    unsigned char* small() { return small_.get(); }
    unsigned char* large(std::size_t which = 0);

private:
    std::size_t large_size_;
    std::unique_ptr<unsigned char[]> small_;
    std::array<std::unique_ptr<unsigned char[]>, MAX_LARGE_BUFFERS> large_;
};

// One piece of work handed to the pool.
class PoolJob {
public:
    explicit PoolJob(bool is_long) : long_read(is_long) {}
    virtual ~PoolJob() = default;
    PoolJob(const PoolJob&) = delete;
    PoolJob& operator=(const PoolJob&) = delete;

    // Does the work with the running thread's buffers. A long read calls `between` after each
    // block and gives up when it answers false; on the owner's thread `between` may also throw
    // Cancelled.
    virtual void run(ReaderBuffers& buffers, const std::function<bool()>& between) = 0;

    // A short read is one file's head: taken before any long read, and timed to tell the disk
    // from the system's cache. A long read goes through a whole file, block by block.
    const bool long_read;
    // A long read that is expected to be only a check that the file is unchanged (its head read
    // took it whole): it costs what a short read does, so where a reader takes only long reads
    // it waits with the short ones instead.
    bool brief = false;
    std::atomic<bool> finished{false}; // set once the outcome is in place
};

// Work waiting for a thread: one thread (the owner) hands it in, any thread takes it out,
// neither with a lock.
template <class T> class Ring {
public:
    static constexpr std::size_t SIZE = 1024;

    bool empty() const { return taken_.load() == given_.load(); }
    bool full() const { return size() >= SIZE; }
    std::size_t size() const { return given_.load() - taken_.load(); }

    // Only ever called by one thread, and only when not full().
    void give(T* job) {
        const std::size_t at = given_.load();
        slots_[at % SIZE].store(job);
        given_.store(at + 1);
    }

    T* take() {
        std::size_t at = taken_.load();
        while (at != given_.load()) {
            T* job = slots_[at % SIZE].load();
            if (taken_.compare_exchange_weak(at, at + 1)) {
                return job;
            }
        }
        return nullptr;
    }

    void clear() { taken_.store(given_.load()); }

private:
    // Apart, so that takers polling one counter don't keep stealing the other's cache line.
    alignas(64) std::atomic<std::size_t> given_{0};
    alignas(64) std::atomic<std::size_t> taken_{0};
    alignas(64) std::array<std::atomic<T*>, SIZE> slots_{};
};

struct PoolShape {
    std::size_t small_buffer = 0; // bytes of every thread's small buffer
    std::size_t large_buffer = 0; // bytes of a long read's buffer
    std::int64_t ahead = 0;       // bytes of a file that prefetch() asks the system for
};

// With no threads, every job runs on the owner's thread as it is handed out. Every member is
// called by the owner, the thread that made the pool.
class ReaderPool {
public:
    // `poll` asks the cancel callback and throws Cancelled on a stop request; it is called on the
    // owner's thread between the blocks of a long read running there, and while that thread
    // waits, whenever a reader has finished a block of a long read.
    // While short reads come from the system's cache, only as many readers work as there are
    // processors, and one of them takes no short reads, since the owner reads those too while it
    // waits for them (finish_short); nor do those past the few that the owner can keep fed. With
    // one processor the owner reads alone. Once reads come from the disk, every reader works. The
    // readers are borrowed from `workers`, or from a set of the pool's own where none is given.
    ReaderPool(unsigned threads, unsigned processors, PoolShape shape, std::function<void()> poll,
               WorkerThreads* workers = nullptr);

    // Abandons whatever is left: queued jobs are dropped, running ones stop at their next
    // block, and every reader has returned when this returns.
    ~ReaderPool();

    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;

    // Hands the job to a reader, or runs it here where no reader would take it.
    void submit(PoolJob& job);

    // Runs the job on the owner's thread now.
    void run_now(PoolJob& job);

    // Drops every job not yet taken, and has the long reads under way stop at their next block:
    // on a stop request, before it travels up to the caller.
    void abandon() noexcept;

    // Waits until `unfinished` answers null, running queued short jobs on the owner's thread
    // meanwhile rather than waiting for a reader to come free; otherwise it answers the job to
    // wait for next, one not yet finished.
    void finish_short(const std::function<const PoolJob*()>& unfinished);

    bool finished(const PoolJob& job);
    void wait(const PoolJob& job);

    // Whether readers take short reads beside the owner: not where, with one processor, the
    // owner reads them all while reads come from the system's cache.
    bool shares_heads() const { return short_readers_ > 0 || slow(); }

    // Whether idle readers look for work a little while before they sleep.
    bool spins() const { return spin_; }

    // Whether short reads come from the disk rather than from the system's cache: set once slow
    // ones came close together on one thread (4 of its last 32), never by a few spread among
    // many quick, nor, where the system tells, by reads slowed by another thread taking the
    // processor.
    bool slow() const;

    // Asks a reader to have the system start reading the file's first bytes into its cache, for
    // a short read that will be handed out soon; false when the readers have enough such
    // requests. The path is copied: a request may be taken after the caller has let it go.
    bool prefetch(const path_text& path);

private:
    void poll_on_progress();
    void poll();
    // One thread's short reads: a bit each, the latest lowest, set where it was slow; and how
    // often the thread had been preempted when it was last asked.
    struct ReadHistory {
        std::uint64_t slow = 0;
        std::uint64_t preempted = 0;
    };
    void execute(PoolJob& job, ReaderBuffers& buffers, const std::function<bool()>& between,
                 ReadHistory& recent);
    void run_here(PoolJob& job);
    void check();
    void sleep_until(const PoolJob& awaited);
    void wake_caller();
    void finish(PoolJob& job, bool failed);
    void run(unsigned index);
    void shut_down() noexcept;

    const unsigned threads_;
    const bool spin_; // only when every thread has a processor of its own
    const PoolShape shape_;
    const std::function<void()> poll_;
    ReaderBuffers own_; // the owner's
    const std::function<bool()> own_between_;
    Ring<PoolJob> shorts_;
    Ring<PoolJob> longs_;
    // Paths to prefetch, taken only when there is nothing else to do. They are few at a time and
    // only asked for once reads come from the disk, so a lock costs nothing here; `count` lets an
    // idle reader see an empty queue without it.
    struct Prefetches {
        std::mutex mutex;
        std::deque<path_text> paths;
        std::atomic<std::size_t> count{0};

        bool full() const { return count.load() >= Ring<PoolJob>::SIZE; }
        void give(const path_text& path);
        bool take(path_text& into);
        void clear();
    } prefetches_;
    ReadHistory own_recent_; // the owner's short reads
    std::atomic<bool> from_disk_{false};
    std::mutex mutex_;
    const unsigned cached_readers_;
    const unsigned short_readers_;       // of those, the ones that also take short reads
    std::condition_variable work_;       // readers sleep here waiting for jobs
    std::condition_variable long_work_;  // and the others that work while reads are cached
    std::condition_variable standby_;    // and those not needed while reads come from the cache
    std::condition_variable done_;       // the owner sleeps here waiting for finished jobs
    std::atomic<unsigned> idle_{0};      // readers asleep on work_
    std::atomic<unsigned> long_idle_{0}; // readers asleep on long_work_
    std::atomic<bool> waiting_{false};
    std::atomic<const PoolJob*> awaited_{nullptr}; // what the owner sleeps for, while it does
    std::atomic<bool> closing_{false};
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_; // guarded by mutex_
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> blocks_{0};       // blocks of long reads finished by the readers
    std::uint64_t seen_blocks_ = 0;              // the owner's: blocks_ when it last polled
    std::unique_ptr<WorkerThreads> own_workers_; // where none were given
    std::unique_ptr<WorkerThreads::Crew> crew_;
};

} // namespace ostrel

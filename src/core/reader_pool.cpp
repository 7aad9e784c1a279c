#include "core/reader_pool.h"

#include "core/reader_pool_p.h"
#include "core/reading.h"
#include "core/spin.h"

#include <algorithm>
#include <bit>
#include <chrono>

namespace ostrel {

namespace {

// A short read that takes longer than this came from the disk, or from a processor taken by
// another process. Where the system tells (Linux), a slow read on a thread that another thread
// took the processor from since the last slow one is put down to the busy machine, not to the
// disk. Once SLOW_READS of the last RECENT_READS on one thread were slow (each thread counts
// its own, so that the readers share no counter they would all write to on every read), the
// reads come from the disk: every reader works from then on, and the caller asks for the files
// it will read next ahead of time. A few slow reads among quick ones, as a busy machine gives a
// page-cached tree, never add up to that. There is no way back: reads from the disk turn quick
// once they are asked for ahead and read in parallel, which says nothing of where the next ones
// come from.
constexpr auto SLOW_READ = std::chrono::microseconds(300);
constexpr unsigned RECENT_READS = 32;
constexpr unsigned SLOW_READS = 4;
constexpr std::uint64_t RECENT_MASK = (std::uint64_t{1} << RECENT_READS) - 1;

// Readers that take short reads while they come from the system's cache, whatever the
// processors: the owner hands out small cached heads about as fast as five readers read them,
// and more would only run dry, sleep, be woken again and contend for the queue, which on
// 8 processors took more time and more processor time (a million small files: 2.06 s against
// 1.76 s). The readers beyond them still take the long reads.
constexpr unsigned MAX_SHORT_READERS = 5;

// Cached heads queued for each reader woken (see submit).
constexpr std::size_t WAKE_BATCH = 16;

} // namespace

ReaderBuffers::ReaderBuffers(std::size_t small_size, std::size_t large_size)
    : large_size_(large_size), small_(new unsigned char[small_size]) {}

unsigned char* ReaderBuffers::large(std::size_t which) {
    std::unique_ptr<unsigned char[]>& buffer = large_.at(which);
    if (!buffer) {
        buffer.reset(new unsigned char[large_size_]);
    }
    return buffer.get();
}

ReaderPool::ReaderPool(unsigned threads, unsigned processors, PoolShape shape,
                       std::function<void()> poll, WorkerThreads* workers)
    : threads_(threads), spin_(threads + 1 <= processors), shape_(shape), poll_(std::move(poll)),
      own_(shape.small_buffer, shape.large_buffer), own_between_([this] {
          this->poll();
          return true;
      }),
      cached_readers_(processors > 1 ? std::min(threads, processors) : 0),
      short_readers_(processors > 1 ? std::min({threads, processors - 1, MAX_SHORT_READERS}) : 0) {
    own_recent_.preempted = platform::times_preempted();
    if (threads == 0) {
        return;
    }
    crew_ = WorkerThreads::given_or_own(workers, own_workers_)
                .lend(
                    threads, [this](unsigned index) { run(index); }, WorkerThreads::Files::kept);
}

ReaderPool::~ReaderPool() {
    shut_down();
}

void ReaderPool::submit(PoolJob& job) {
    if (threads_ == 0 || (cached_readers_ == 0 && !slow())) {
        run_here(job);
        return;
    }
    // A brief check waits with the heads only where a reader takes no heads (see run): there it
    // would otherwise run beside the heads on a processor the owner reads them on.
    const bool to_longs = job.long_read && !(job.brief && short_readers_ < cached_readers_);
    Ring<PoolJob>& ring = to_longs ? longs_ : shorts_;
    while (ring.full()) {
        if (PoolJob* waiting = ring.take()) {
            run_here(*waiting);
        }
    }
    ring.give(&job);
    if (to_longs && long_idle_.load() > 0) {
        { const std::lock_guard lock(mutex_); }
        long_work_.notify_one();
    }
    // Waking a reader costs the owner more than a small file's hash; a reader that is awake
    // takes the next job without one. So a reader is woken only when no reader is awake, or
    // when more jobs wait than the awake readers are about to take. Heads from the system's
    // cache wait until there are a batch for every reader awake and the one woken: a reader
    // woken for one such head is asleep again before the next is handed out, and the owner
    // takes what is left of them itself when it waits (finish_short).
    const unsigned idle = idle_.load();
    if (idle > 0) {
        const bool disk = slow();
        const unsigned active = disk ? threads_ : short_readers_;
        const unsigned awake = active > idle ? active - idle : 0;
        const bool wake = to_longs || disk ? awake == 0 || ring.size() > awake
                                           : ring.size() >= WAKE_BATCH * (awake + 1);
        if (wake) {
            { const std::lock_guard lock(mutex_); }
            work_.notify_one();
        }
    }
}

void ReaderPool::run_now(PoolJob& job) {
    run_here(job);
}

void ReaderPool::abandon() noexcept {
    stop_.store(true);
    shorts_.clear();
    longs_.clear();
    prefetches_.clear();
}

void ReaderPool::finish_short(const std::function<const PoolJob*()>& unfinished) {
    if (threads_ == 0) {
        return;
    }
    for (;;) {
        check();
        const PoolJob* const awaited = unfinished();
        if (awaited == nullptr) {
            return;
        }
        poll_on_progress();
        if (PoolJob* job = shorts_.take()) {
            run_here(*job);
            continue;
        }
        sleep_until(*awaited);
    }
}

bool ReaderPool::finished(const PoolJob& job) {
    check();
    return job.finished.load();
}

void ReaderPool::wait(const PoolJob& job) {
    while (!job.finished.load()) {
        check();
        poll_on_progress();
        // Once reads are quick again the readers beyond the cached ones stand by, and what was
        // handed to them while reads were slow is left to this thread: nothing waits on a reader
        // that won't come.
        PoolJob* queued = longs_.take();
        if (queued == nullptr) {
            queued = shorts_.take();
        }
        if (queued != nullptr) {
            run_here(*queued);
            continue;
        }
        sleep_until(job);
    }
    check();
}

bool ReaderPool::slow() const {
    return from_disk_.load(std::memory_order_relaxed);
}

void ReaderPool::Prefetches::give(const path_text& path) {
    std::lock_guard lock(mutex);
    paths.push_back(path);
    count.store(paths.size());
}

bool ReaderPool::Prefetches::take(path_text& into) {
    if (count.load() == 0) {
        return false;
    }
    std::lock_guard lock(mutex);
    if (paths.empty()) {
        return false;
    }
    into = std::move(paths.front());
    paths.pop_front();
    count.store(paths.size());
    return true;
}

void ReaderPool::Prefetches::clear() {
    std::lock_guard lock(mutex);
    paths.clear();
    count.store(0);
}

bool ReaderPool::prefetch(const path_text& path) {
    if (threads_ == 0 || prefetches_.full()) {
        return false;
    }
    prefetches_.give(path);
    if (idle_.load() > 0) {
        std::lock_guard lock(mutex_);
        work_.notify_one();
    }
    return true;
}

// A stop request takes effect within a block of every reader: the owner, woken by each block a
// reader finishes, asks the cancel callback, and on a stop the readers see `stop_` before their
// next block.
void ReaderPool::poll_on_progress() {
    const std::uint64_t blocks = blocks_.load();
    if (blocks != seen_blocks_) {
        seen_blocks_ = blocks;
        poll();
    }
}

// Stops the readers at once on a stop request, before it travels up to the caller.
void ReaderPool::poll() {
    try {
        poll_();
    } catch (...) {
        stop_.store(true);
        throw;
    }
}

void ReaderPool::execute(PoolJob& job, ReaderBuffers& buffers, const std::function<bool()>& between,
                         ReadHistory& recent) {
    if (job.long_read) {
        job.run(buffers, between);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    job.run(buffers, between);
    bool was_slow = std::chrono::steady_clock::now() - start > SLOW_READ;
    if (was_slow) {
        // Asked only after a slow read, which a page-cached tree seldom gives.
        const std::uint64_t preempted = platform::times_preempted();
        was_slow = preempted == recent.preempted;
        recent.preempted = preempted;
    }
    recent.slow = (recent.slow << 1) | (was_slow ? 1U : 0U);
    if (was_slow && static_cast<unsigned>(std::popcount(recent.slow & RECENT_MASK)) >= SLOW_READS &&
        !from_disk_.exchange(true)) {
        std::lock_guard lock(mutex_);
        standby_.notify_all();
        long_work_.notify_all();
    }
}

void ReaderPool::run_here(PoolJob& job) {
    execute(job, own_, own_between_, own_recent_);
    job.finished.store(true);
}

// A failure on a reader thread reaches the owner from here.
void ReaderPool::check() {
    if (failed_.load()) {
        std::lock_guard lock(mutex_);
        std::rethrow_exception(failure_);
    }
}

// Until `awaited` has finished, a reader fails or a reader finishes a block. Only the reader
// that finishes the awaited job wakes the owner, not every reader that finishes one: the owner
// would only look and sleep again.
void ReaderPool::sleep_until(const PoolJob& awaited) {
    auto woken = [&] {
        return awaited.finished.load() || failed_.load() || blocks_.load() != seen_blocks_;
    };
    if (spin_ && spin_until(woken)) {
        return;
    }
    std::unique_lock lock(mutex_);
    awaited_.store(&awaited);
    waiting_.store(true);
    done_.wait(lock, woken);
    waiting_.store(false);
    awaited_.store(nullptr);
}

// Pairs with sleep_until: either the owner sees what changed before it sleeps, or this sees the
// owner waiting and wakes it after taking the mutex, which the owner holds until it sleeps.
void ReaderPool::wake_caller() {
    if (waiting_.load()) {
        { const std::lock_guard lock(mutex_); }
        done_.notify_one();
    }
}

void ReaderPool::finish(PoolJob& job, bool failed) {
    job.finished.store(true);
    if (failed || awaited_.load() == &job) {
        wake_caller();
    }
}

void ReaderPool::run(unsigned index) {
    // Those beyond the cached readers work only once reads come from the disk.
    auto stand_by = [&] {
        if (index >= cached_readers_ && !slow()) {
            std::unique_lock lock(mutex_);
            standby_.wait(lock, [&] { return closing_.load() || slow(); });
        }
    };
    const std::function<bool()> between = [this] {
        blocks_.fetch_add(1);
        wake_caller();
        return !stop_.load(std::memory_order_relaxed);
    };
    std::optional<ReaderBuffers> buffers;
    ReadHistory recent{0, platform::times_preempted()};
    for (;;) {
        stand_by();
        PoolJob* job = nullptr;
        // While short reads come from the cache, the owner reads them too as it waits for them
        // (finish_short), so one reader fewer takes them: a thread more than the processors
        // would only take turns with the others, and the owner waits for the slowest. That
        // reader still takes the long reads, for which the owner only waits.
        auto takes_shorts = [&] { return index < short_readers_ || slow(); };
        const bool longs_only = !takes_shorts();
        // Short reads first: the owner waits for them before it hands out more.
        path_text ahead;
        bool prefetching = false;
        auto grab = [&] {
            return closing_.load() || (takes_shorts() && (job = shorts_.take()) != nullptr) ||
                   (job = longs_.take()) != nullptr || (prefetching = prefetches_.take(ahead));
        };
        if (!grab() && !(spin_ && spin_until(grab))) {
            std::unique_lock lock(mutex_);
            std::atomic<unsigned>& idle = longs_only ? long_idle_ : idle_;
            idle.fetch_add(1);
            (longs_only ? long_work_ : work_).wait(lock, grab);
            idle.fetch_sub(1);
        }
        if (closing_.load()) {
            return;
        }
        if (prefetching) {
            InputFile file(ahead);
            file.advise_will_need(shape_.ahead);
            continue;
        }
        bool failed = false;
        try {
            if (!buffers) {
                buffers.emplace(shape_.small_buffer, shape_.large_buffer);
            }
            execute(*job, *buffers, between, recent);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) {
                failure_ = std::current_exception();
            }
            failed_.store(true);
            failed = true;
        }
        finish(*job, failed);
    }
}

void ReaderPool::shut_down() noexcept {
    {
        std::lock_guard lock(mutex_);
        closing_.store(true);
    }
    shorts_.clear();
    longs_.clear();
    prefetches_.clear();
    stop_.store(true);
    work_.notify_all();
    long_work_.notify_all();
    standby_.notify_all();
    crew_.reset();
    own_workers_.reset();
}

} // namespace ostrel

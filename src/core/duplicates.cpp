#include "core/duplicates.h"

#include "core/disk.h"
#include "core/duplicates_detail.h"
#include "core/reading.h"
#include "core/sha256.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace ostrel {

namespace {

// More readers than this stop paying off: the walk's order, the calling thread's bookkeeping
// and the disk become the limit.
constexpr unsigned MAX_READERS = 8;
// Reads waiting on a disk that doesn't seek, whatever the processors.
constexpr unsigned MIN_READERS = 4;

// Where readers can't spin, a size group whose heads come from the system's cache and hold no
// more than this many bytes together is hashed on the calling thread: waking a reader costs
// more than the reads.
constexpr std::int64_t INLINE_HEAD_BYTES = 256 * 1024;
constexpr std::size_t INLINE_MEMBERS = 8;

// How many full hashes may be handed out before the oldest of them is reported. It bounds the
// jobs held at once, and with them the head states they carry (a few hundred bytes each).
constexpr std::size_t WINDOW = 512;
// Steps waiting behind an unfinished full hash, each a few dozen bytes.
constexpr std::size_t MAX_STEPS = 65536;
// A size group with more members than this keeps no head states (about 300 bytes each): its
// members' full hashes read them from the start instead.
constexpr std::size_t MAX_STATES = 4096;

unsigned g_reader_threads = 0;
duplicates_detail::HashStartHook g_start_hook;
duplicates_detail::BlockHook g_block_hook;

using Buffer = std::unique_ptr<unsigned char[]>;

Buffer make_buffer(std::size_t size = CHUNK) {
    return Buffer(new unsigned char[size]);
}

// A thread's buffers: the head's, and the whole-file reads' once the thread needs one.
class Buffers {
public:
    unsigned char* head() { return head_.get(); }
    unsigned char* chunk() {
        if (!chunk_) {
            chunk_ = make_buffer();
        }
        return chunk_.get();
    }

private:
    Buffer head_ = make_buffer(HEAD + 1);
    Buffer chunk_;
};

std::optional<std::string> hash_file(const path_text& path, std::optional<std::int64_t> limit,
                                     unsigned char* buffer) {
    Sha256 sha;
    InputFile file(path);
    if (!file.is_open()) {
        return std::nullopt;
    }
    if (limit) {
        std::int64_t left = std::max<std::int64_t>(*limit, 0);
        while (left > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, CHUNK));
            const std::ptrdiff_t got = file.read(buffer, want);
            if (got < 0) {
                return std::nullopt;
            }
            if (got == 0) {
                break;
            }
            sha.update(buffer, static_cast<std::size_t>(got));
            left -= got;
        }
    } else {
        for (;;) {
            const std::ptrdiff_t got = file.read(buffer, CHUNK);
            if (got < 0) {
                return std::nullopt;
            }
            if (got == 0) {
                break;
            }
            sha.update(buffer, static_cast<std::size_t>(got));
        }
    }
    file.close();
    return sha.final_hex();
}

// Keys in order of first appearance, each with its members in input order.
template <class Key, class Member> class Buckets {
public:
    void add(const Key& key, Member member) {
        auto [it, fresh] = index_.try_emplace(key, lists_.size());
        if (fresh) {
            lists_.emplace_back();
        }
        lists_[it->second].push_back(member);
    }
    const std::vector<std::vector<Member>>& lists() const { return lists_; }
    void clear() {
        index_.clear();
        lists_.clear();
    }

private:
    std::unordered_map<Key, std::size_t> index_;
    std::vector<std::vector<Member>> lists_;
};

// The head stage's outcome for one file.
struct Head {
    bool ok = false;
    // The read reached the end of the file, so the digest is also that of the whole file. This
    // is judged by the reads alone: the file may have grown or shrunk since the walk.
    bool whole = false;
    std::string digest;
    // When not whole: the computation after the first HEAD bytes, to be continued over the rest.
    std::unique_ptr<Sha256> rest;
    // Taken before the head was read, so that a change made after it shows in the full stage,
    // whether that goes on from `rest` or takes `digest` as it is.
    std::optional<FileStamp> stamp;
    // The identity of the file the head was read from.
    std::optional<FileId> id;
};

// `keep` asks for the state to go on from when the file is longer than the head.
Head read_head(const FileInfo& f, bool keep, unsigned char* buffer) {
    Head head;
    if (g_start_hook) {
        g_start_hook(f.path, false);
    }
    InputFile file(f.path);
    if (!file.is_open()) {
        return head;
    }
    head.id = file.identity();
    head.stamp = file.stamp();
    // One byte past the head tells whether there is more; a read of no bytes is the end, and so
    // is having read the size the file had when it was opened: a change since then shows in
    // its stamp before the digest is used for the whole file.
    const auto opened_size = head.stamp ? head.stamp->size : std::int64_t{-1};
    std::size_t have = 0;
    bool end = false;
    while (have < HEAD + 1) {
        const std::ptrdiff_t got = file.read(buffer + have, HEAD + 1 - have);
        if (got < 0) {
            return head;
        }
        if (got == 0) {
            end = true;
            break;
        }
        have += static_cast<std::size_t>(got);
        if (static_cast<std::int64_t>(have) == opened_size && have <= HEAD) {
            end = true;
            break;
        }
    }
    file.close();
    Sha256 sha;
    sha.update(buffer, std::min(have, HEAD));
    if (!end && keep) {
        head.rest = std::make_unique<Sha256>(sha);
    }
    head.whole = end;
    head.digest = sha.final_hex();
    head.ok = true;
    return head;
}

// The whole file's digest: the head's when the head read took the whole file and the file is
// unchanged since, else going on from the head's state when the file is unchanged since its head
// was read, else from its start. `between` is called after each CHUNK, before the next read, and
// answers whether to go on. No value when the file can't be read or the hash was given up.
// `id` gets the identity of the file that was read, and `read` its stamp as it was read.
template <class Between>
std::optional<std::string> read_full(const FileInfo& f, Head& head, unsigned char* buffer,
                                     std::optional<FileId>& id, std::optional<FileStamp>& read,
                                     Between&& between) {
    if (head.whole) {
        if (head.stamp && stamp_of(f.path) == head.stamp) {
            id = head.id;
            read = head.stamp;
            return std::move(head.digest);
        }
        // Rewritten since its head was read: its head digest says nothing about it now.
    }
    if (g_start_hook) {
        g_start_hook(f.path, true);
    }
    InputFile file(f.path);
    if (!file.is_open()) {
        return std::nullopt;
    }
    id = file.identity();
    read = file.stamp();
    std::unique_ptr<Sha256> sha;
    if (head.rest && head.stamp && file.stamp() == head.stamp &&
        file.seek(static_cast<std::int64_t>(HEAD))) {
        sha = std::move(head.rest);
    } else if (file.seek(0)) {
        sha = std::make_unique<Sha256>();
    } else {
        return std::nullopt;
    }
    head.rest.reset();
    file.advise_sequential();
    std::size_t since = 0; // bytes hashed since `between` was last called
    for (;;) {
        if (since >= CHUNK) {
            since -= CHUNK;
            if (g_block_hook) {
                g_block_hook();
            }
            if (!between()) {
                return std::nullopt;
            }
        }
        const std::ptrdiff_t got = file.read(buffer, CHUNK);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        sha->update(buffer, static_cast<std::size_t>(got));
        since += static_cast<std::size_t>(got);
    }
    file.close();
    return sha->final_hex();
}

// One hash handed out: a head hash, or a full hash going on from a head.
struct Job {
    Job(const FileInfo* f, bool is_full, bool keep_state = true)
        : file(f), full(is_full), keep(keep_state) {}

    const FileInfo* file;
    bool full;
    bool keep;                         // a head job: keep the state to go on from
    Head head;                         // a head job's outcome; a full job's starting point
    std::optional<std::string> digest; // a full job's outcome
    std::optional<FileId> id;          // a full job's: the identity of the file it read
    std::optional<FileStamp> read;     // a full job's: that file's stamp as it was read
    std::atomic<bool> finished{false}; // set once the outcome is in place
};

// How long a thread that has run out of work keeps looking before it sleeps, where every thread
// has a processor of its own. A size group's heads take a few microseconds each, less than
// putting a thread to sleep and waking it costs; the next group is usually handed out within
// this time. Bounded, so that a reader waiting for work burns no more than this at a time.
constexpr auto SPIN = std::chrono::microseconds(50);

// Spins until `ready` answers true or SPIN has passed; answers whether it did.
template <class Ready> bool spin_until(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + SPIN;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
    }
}

// Work waiting for a thread: one thread (the caller) hands them in, any thread takes them out,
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

// A head read that takes longer than this came from the disk. Once a few have, the heads of the
// files to be hashed next are asked for ahead of time: each size group's heads must be in before
// its full hashes can be handed out, and without the hint every group would wait for the disk.
constexpr auto SLOW_HEAD = std::chrono::microseconds(300);
constexpr unsigned SLOW_HEADS = 8;
constexpr std::size_t LOOKAHEAD = 256; // files whose heads are asked for ahead of the hashing

// A small pool of reader threads, each with one file open at most. With no threads, every job
// runs on the calling thread as it is handed out.
class Readers {
public:
    // `poll` asks the cancel callback and throws Cancelled on a stop request; it is called on the
    // calling thread between the blocks of a full hash running there, and while this thread
    // waits, whenever a reader has finished a block of a full hash.
    // While heads come from the system's cache, only as many readers work as there are
    // processors; with one processor the calling thread hashes alone. Once heads come from the
    // disk, every reader works.
    Readers(unsigned threads, unsigned processors, std::function<void()> poll)
        : spin_(threads + 1 <= processors), poll_(std::move(poll)),
          cached_readers_(processors > 1 ? std::min(threads, processors) : 0) {
        threads_.reserve(threads);
        try {
            for (unsigned i = 0; i < threads; ++i) {
                threads_.emplace_back([this, i] { run(i); });
            }
        } catch (...) {
            shut_down();
            throw;
        }
    }

    // Abandons whatever is left: queued jobs are dropped, running ones stop at their next
    // block, and every thread has ended when this returns.
    ~Readers() { shut_down(); }

    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;

    void submit(Job& job) {
        if (threads_.empty() || (cached_readers_ == 0 && !slow())) {
            run_here(job);
            return;
        }
        Ring<Job>& ring = job.full ? fulls_ : heads_;
        while (ring.full()) {
            if (Job* waiting = ring.take()) {
                run_here(*waiting);
            }
        }
        ring.give(&job);
        // Waking a reader costs the calling thread more than a small file's hash; a reader that
        // is awake takes the next job without one. So a reader is woken only when no reader is
        // awake, or when more jobs wait than the awake readers are about to take.
        const unsigned idle = idle_.load();
        if (idle > 0) {
            const unsigned active =
                slow() ? static_cast<unsigned>(threads_.size()) : cached_readers_;
            const unsigned awake = active > idle ? active - idle : 0;
            if (awake == 0 || ring.size() > awake) {
                std::lock_guard lock(mutex_);
                work_.notify_one();
            }
        }
    }

    // Runs the job on the calling thread now.
    void run_now(Job& job) { run_here(job); }

    // Waits until every job has finished, running queued head jobs on the calling thread
    // meanwhile rather than waiting for a reader to come free.
    void finish_heads(const std::vector<std::unique_ptr<Job>>& jobs) {
        if (threads_.empty()) {
            return;
        }
        auto all = [&] {
            return std::all_of(jobs.begin(), jobs.end(),
                               [](const auto& j) { return j->finished.load(); });
        };
        for (;;) {
            check();
            if (all()) {
                return;
            }
            poll_on_progress();
            if (Job* job = heads_.take()) {
                run_here(*job);
                continue;
            }
            sleep_until(all);
        }
    }

    // Whether idle readers look for work a little while before they sleep.
    bool spins() const { return spin_; }

    // Whether heads come from the disk rather than from the system's cache.
    bool slow() const { return slow_heads_.load() >= SLOW_HEADS; }

    // Asks a reader to have the system start reading the file's head into its cache, for a
    // head hash that will be handed out soon; false when the readers have enough such requests.
    bool prefetch(const FileInfo& file) {
        if (threads_.empty() || prefetches_.full()) {
            return false;
        }
        prefetches_.give(&file);
        if (idle_.load() > 0) {
            std::lock_guard lock(mutex_);
            work_.notify_one();
        }
        return true;
    }

    bool finished(const Job& job) {
        check();
        return job.finished.load();
    }

    void wait(const Job& job) {
        auto ready = [&] { return job.finished.load(); };
        while (!ready()) {
            check();
            poll_on_progress();
            sleep_until(ready);
        }
        check();
    }

private:
    // A stop request takes effect within a block of every reader: the caller, woken by each
    // block a reader finishes, asks the cancel callback, and on a stop the readers see `stop_`
    // before their next block.
    void poll_on_progress() {
        const std::uint64_t blocks = blocks_.load();
        if (blocks != seen_blocks_) {
            seen_blocks_ = blocks;
            poll();
        }
    }

    // Stops the readers at once on a stop request, before it travels up to the caller.
    void poll() {
        try {
            poll_();
        } catch (...) {
            stop_.store(true);
            throw;
        }
    }

    void execute(Job& job, Buffers& buffers, bool here) {
        if (job.full) {
            unsigned char* const buffer = buffers.chunk();
            if (here) {
                job.digest = read_full(*job.file, job.head, buffer, job.id, job.read, [this] {
                    poll();
                    return true;
                });
            } else {
                job.digest = read_full(*job.file, job.head, buffer, job.id, job.read, [this] {
                    blocks_.fetch_add(1);
                    wake_caller();
                    return !stop_.load(std::memory_order_relaxed);
                });
            }
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        job.head = read_head(*job.file, job.keep, buffers.head());
        if (std::chrono::steady_clock::now() - start > SLOW_HEAD &&
            slow_heads_.fetch_add(1) + 1 == SLOW_HEADS) {
            std::lock_guard lock(mutex_);
            standby_.notify_all();
        }
    }

    void run_here(Job& job) {
        execute(job, own_, true);
        job.finished.store(true);
    }

    // A failure on a reader thread reaches the caller from here.
    void check() {
        if (failed_.load()) {
            std::lock_guard lock(mutex_);
            std::rethrow_exception(failure_);
        }
    }

    // Until `ready` answers true, a reader fails or a reader finishes a block.
    template <class Ready> void sleep_until(Ready ready) {
        auto woken = [&] { return ready() || failed_.load() || blocks_.load() != seen_blocks_; };
        if (spin_ && spin_until(woken)) {
            return;
        }
        std::unique_lock lock(mutex_);
        waiting_.store(true);
        done_.wait(lock, woken);
        waiting_.store(false);
    }

    // Pairs with sleep_until: either the caller sees what changed before it sleeps, or this
    // sees the caller waiting and wakes it under the mutex.
    void wake_caller() {
        if (waiting_.load()) {
            std::lock_guard lock(mutex_);
            done_.notify_one();
        }
    }

    void finish(Job& job) {
        job.finished.store(true);
        wake_caller();
    }

    void run(unsigned index) {
        if (index >= cached_readers_) {
            std::unique_lock lock(mutex_);
            standby_.wait(lock, [&] { return closing_.load() || slow(); });
        }
        std::optional<Buffers> buffers;
        for (;;) {
            Job* job = nullptr;
            // Heads first: the calling thread waits for them before it hands out more.
            const FileInfo* ahead = nullptr;
            auto grab = [&] {
                return closing_.load() || (job = heads_.take()) != nullptr ||
                       (job = fulls_.take()) != nullptr || (ahead = prefetches_.take()) != nullptr;
            };
            if (!grab() && !(spin_ && spin_until(grab))) {
                std::unique_lock lock(mutex_);
                idle_.fetch_add(1);
                work_.wait(lock, grab);
                idle_.fetch_sub(1);
            }
            if (closing_.load()) {
                return;
            }
            if (ahead != nullptr) {
                InputFile file(ahead->path);
                file.advise_will_need(static_cast<std::int64_t>(HEAD + 1));
                continue;
            }
            try {
                if (!buffers) {
                    buffers.emplace();
                }
                execute(*job, *buffers, false);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!failure_) {
                    failure_ = std::current_exception();
                }
                failed_.store(true);
            }
            finish(*job);
        }
    }

    void shut_down() noexcept {
        {
            std::lock_guard lock(mutex_);
            closing_.store(true);
        }
        heads_.clear();
        fulls_.clear();
        prefetches_.clear();
        stop_.store(true);
        work_.notify_all();
        standby_.notify_all();
        for (auto& t : threads_) {
            if (t.joinable()) {
                t.join();
            }
        }
    }

    const bool spin_; // only when every thread has a processor of its own
    const std::function<void()> poll_;
    Buffers own_; // the calling thread's
    Ring<Job> heads_;
    Ring<Job> fulls_;
    Ring<const FileInfo> prefetches_; // taken only when there is nothing else to do
    std::atomic<unsigned> slow_heads_{0};
    std::mutex mutex_;
    const unsigned cached_readers_;
    std::condition_variable work_;    // readers sleep here waiting for jobs
    std::condition_variable standby_; // and those not needed while heads come from the cache
    std::condition_variable done_;    // the calling thread sleeps here waiting for finished jobs
    std::atomic<unsigned> idle_{0};   // readers asleep on work_
    std::atomic<bool> waiting_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_; // guarded by mutex_
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> blocks_{0}; // blocks of full hashes finished by the readers
    std::uint64_t seen_blocks_ = 0;        // the calling thread's: blocks_ when it last polled
    std::vector<std::thread> threads_;
};

// Readers follow the disk, not the processors: a disk that doesn't seek is read faster with
// several reads waiting on it, even with one processor, while on a disk that seeks parallel reads
// make it seek back and forth between the files.
unsigned choose_readers(const std::vector<std::vector<const FileInfo*>>& buckets) {
    if (g_reader_threads != 0) {
        return g_reader_threads;
    }
    DiskProbe probe;
    std::vector<std::uint64_t> devices; // asked already; the walk names few devices
    for (const auto& bucket : buckets) {
        if (bucket.size() < 2) {
            continue;
        }
        for (const FileInfo* f : bucket) {
            if (f->id) {
                if (std::find(devices.begin(), devices.end(), f->id->device) != devices.end()) {
                    continue;
                }
                devices.push_back(f->id->device);
            }
            if (probe.seeks(f->path)) {
                return 1;
            }
        }
    }
    return std::clamp(_usable_processors(), MIN_READERS, MAX_READERS);
}

// What the calling thread reports, in the order in which a search on one thread would do it.
struct Step {
    enum Kind { advance, full, end };

    static Step by(std::int64_t n) {
        Step s(advance);
        s.count = n;
        return s;
    }
    static Step hash(const FileInfo* f) {
        Step s(full);
        s.file = f;
        return s;
    }
    explicit Step(Kind k) : kind(k) {}

    Kind kind;
    std::int64_t count = 0;            // advance: what done advances by
    const FileInfo* file = nullptr;    // full
    std::unique_ptr<Job> job;          // full, unless the head digest served
    std::optional<std::string> digest; // full
    std::optional<FileId> id;          // full: the identity of the file the digest was read from
    // full: another name of a file named earlier in its head group (a hard link), whose digest
    // serves when this name still leads to that file unchanged; `job` is then not handed out.
    bool linked = false;
    bool shared = false; // full: the earlier name, whose outcome a later one takes
};

// The outcome of a file's full hash, kept for its other names in the head group.
struct Named {
    std::optional<std::string> digest;
    std::optional<FileId> id;
    std::optional<FileStamp> stamp;
};

// A member of a content bucket: the walk's record and the identity read where it was hashed.
struct Hashed {
    const FileInfo* file;
    std::optional<FileId> id;
};

} // namespace

namespace duplicates_detail {

void set_reader_threads(unsigned count) {
    g_reader_threads = count;
}

void set_hash_start_hook(HashStartHook hook) {
    g_start_hook = std::move(hook);
}

void set_block_hook(BlockHook hook) {
    g_block_hook = std::move(hook);
}

} // namespace duplicates_detail

std::optional<std::string> _hash(const path_text& path, std::optional<std::int64_t> limit) {
    const Buffer buffer = make_buffer();
    return hash_file(path, limit, buffer.get());
}

// The hashes may run on reader threads, but the caller sees what one thread would show: the
// cancel callback is asked on this thread before each hash is handed out, in the order in which
// one thread would start them, and the progress callback is called on this thread with the
// same values in the same order, as the full hashes finish.
std::vector<Group> find_duplicates(const std::vector<FileInfo>& files, const HashProgress& progress,
                                   const CancelCheck& cancel) {
    Buckets<std::int64_t, const FileInfo*> by_size;
    for (const FileInfo& f : files) {
        // A file whose contents are elsewhere is never opened: reading it would download it.
        if (f.size != 0 && !f.offline) {
            by_size.add(f.size, &f);
        }
    }
    std::int64_t total = 0;
    for (const auto& bucket : by_size.lists()) {
        if (bucket.size() >= 2) {
            total += 2 * static_cast<std::int64_t>(bucket.size());
        }
    }

    std::vector<Group> result;
    if (total == 0) {
        return result;
    }
    auto poll = [&] {
        if (cancel && cancel()) {
            throw Cancelled();
        }
    };

    // Jobs live in `heads` and `steps` until reported; both outlive `readers`, whose end
    // joins every thread that might still touch them.
    std::vector<std::unique_ptr<Job>> heads;
    std::deque<Step> steps;
    std::size_t pending = 0; // full jobs among the steps
    const unsigned threads = choose_readers(by_size.lists());
    Readers readers(threads > 1 ? threads : 0, _usable_processors(), poll);

    std::int64_t done = 0;
    Buckets<std::string, Hashed> by_content;
    std::unordered_map<FileId, Named, FileIdHash> names; // of the current head group
    // Reports the steps at the front that are ready, waiting for unfinished full hashes only
    // while more than `allowed` are outstanding.
    auto report = [&](std::size_t allowed) {
        while (!steps.empty()) {
            Step& s = steps.front();
            if (s.kind == Step::full && s.linked) {
                const auto it = names.find(*s.file->id);
                if (it != names.end() && it->second.digest && it->second.stamp &&
                    stamp_of(s.file->path) == it->second.stamp) {
                    s.digest = it->second.digest;
                    s.id = it->second.id;
                } else {
                    // Its name leads elsewhere now, or the first name couldn't be read.
                    readers.run_now(*s.job);
                    s.digest = std::move(s.job->digest);
                    s.id = s.job->id;
                }
                s.job.reset();
            } else if (s.kind == Step::full && s.job) {
                if (!readers.finished(*s.job)) {
                    if (pending <= allowed && steps.size() <= MAX_STEPS) {
                        return;
                    }
                    readers.wait(*s.job);
                }
                if (s.shared) {
                    names[*s.file->id] = Named{s.job->digest, s.job->id, s.job->read};
                }
                s.digest = std::move(s.job->digest);
                s.id = s.job->id;
                s.job.reset();
                --pending;
            }
            switch (s.kind) {
            case Step::advance:
                done += s.count;
                break;
            case Step::full:
                ++done;
                if (progress) {
                    progress(done, total);
                }
                if (s.digest) {
                    by_content.add(*s.digest, Hashed{s.file, s.id});
                }
                break;
            case Step::end:
                for (const auto& same : by_content.lists()) {
                    if (same.size() < 2) {
                        continue;
                    }
                    Group group;
                    group.reserve(same.size());
                    for (const Hashed& member : same) {
                        group.push_back(*member.file);
                        group.back().id = member.id;
                    }
                    result.push_back(std::move(group));
                }
                by_content.clear();
                names.clear();
                break;
            }
            steps.pop_front();
        }
    };

    // The heads in the order they will be handed out, for asking the system for them ahead.
    std::vector<const FileInfo*> order;
    std::size_t next_head = 0, asked = 0;
    if (threads > 1) {
        for (const auto& bucket : by_size.lists()) {
            if (bucket.size() >= 2) {
                order.insert(order.end(), bucket.begin(), bucket.end());
            }
        }
    }

    std::unordered_map<FileId, std::size_t, FileIdHash> first_name;
    std::vector<std::pair<std::size_t, std::size_t>> linked; // (a later name, its first) in heads
    for (const auto& bucket : by_size.lists()) {
        if (bucket.size() < 2) {
            continue;
        }
        heads.clear();
        const std::int64_t head_bytes = std::min<std::int64_t>(bucket.front()->size, HEAD + 1);
        const bool here = threads <= 1 || (bucket.size() <= INLINE_MEMBERS &&
                                           head_bytes * static_cast<std::int64_t>(bucket.size()) <=
                                               INLINE_HEAD_BYTES &&
                                           !readers.spins() && !readers.slow());
        // Hard links: the walk saw these names lead to one file, so its head is read once and
        // the other names are only checked to lead there still, unchanged.
        first_name.clear();
        linked.clear();
        for (const FileInfo* member : bucket) {
            poll();
            heads.push_back(std::make_unique<Job>(member, false, bucket.size() <= MAX_STATES));
            if (member->id) {
                const auto [it, fresh] = first_name.try_emplace(*member->id, heads.size() - 1);
                if (!fresh) {
                    linked.emplace_back(heads.size() - 1, it->second);
                    heads.back()->finished.store(true);
                    continue;
                }
            }
            if (here) {
                readers.run_now(*heads.back());
            } else {
                readers.submit(*heads.back());
            }
        }
        next_head += bucket.size();
        if (readers.slow()) {
            asked = std::max(asked, next_head);
            while (asked < order.size() && asked < next_head + LOOKAHEAD &&
                   readers.prefetch(*order[asked])) {
                ++asked;
            }
        }
        readers.finish_heads(heads);
        for (const auto& [at, first] : linked) {
            Job& job = *heads[at];
            const Head& known = heads[first]->head;
            if (known.ok && known.stamp && stamp_of(job.file->path) == known.stamp) {
                job.head.ok = true;
                job.head.whole = known.whole;
                job.head.digest = known.digest;
                job.head.stamp = known.stamp;
                job.head.id = known.id;
            } else {
                readers.run_now(job);
            }
        }
        steps.push_back(Step::by(static_cast<std::int64_t>(bucket.size())));

        Buckets<std::string, Job*> by_head;
        for (const auto& job : heads) {
            if (job->head.ok) {
                by_head.add(job->head.digest, job.get());
            }
        }
        for (const auto& same_head : by_head.lists()) {
            if (same_head.size() < 2) {
                steps.push_back(Step::by(1));
                continue;
            }
            // Names of one file in this group, as the head reads found them.
            first_name.clear();
            std::vector<std::size_t> link_of(same_head.size(), same_head.size());
            std::vector<bool> shared(same_head.size(), false);
            for (std::size_t i = 0; i < same_head.size(); ++i) {
                const Job* h = same_head[i];
                if (!h->file->id || !h->head.id || *h->head.id != *h->file->id) {
                    continue;
                }
                const auto [it, fresh] = first_name.try_emplace(*h->file->id, i);
                if (!fresh) {
                    link_of[i] = it->second;
                    shared[it->second] = true;
                }
            }
            for (std::size_t i = 0; i < same_head.size(); ++i) {
                Job* h = same_head[i];
                poll();
                Step s = Step::hash(h->file);
                s.job = std::make_unique<Job>(h->file, true);
                s.job->head = std::move(h->head);
                s.shared = shared[i];
                s.linked = link_of[i] != same_head.size();
                if (!s.linked) {
                    readers.submit(*s.job);
                    ++pending;
                }
                steps.push_back(std::move(s));
                report(WINDOW);
            }
            steps.emplace_back(Step::end);
        }
        report(WINDOW);
    }
    report(0);

    auto waste = [](const Group& g) {
        return g.front().size * static_cast<std::int64_t>(g.size() - 1);
    };
    std::stable_sort(result.begin(), result.end(),
                     [&](const Group& a, const Group& b) { return waste(a) > waste(b); });
    return result;
}

std::int64_t wasted(const std::vector<Group>& groups) {
    std::int64_t sum = 0;
    for (const Group& g : groups) {
        if (!g.empty()) {
            sum += g.front().size * static_cast<std::int64_t>(g.size() - 1);
        }
    }
    return sum;
}

} // namespace ostrel

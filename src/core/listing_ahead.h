// Folder listings read ahead of the walk. The walk hands out folders it will take later; a few
// threads of their own open them and read their entries while the walk is still busy with
// earlier folders, and the walk takes each listing over when its turn comes. The walk itself,
// its order and everything it decides stay on the calling thread: only the system calls of
// opening and listing move. While the walk waits for a listing, it lists the next one handed
// out itself rather than sleep: waking a thread costs about as much as listing a small folder.
#pragma once

#include "core/listing.h"
#include "core/worker_threads.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ostrel {

// A folder's listing as far as it was read ahead.
struct ListedAhead {
    std::optional<Listing> listing; // none when the folder could not be opened
    bool passed_over = false;       // not opened on purpose (see Listing::open)
    std::vector<Entry> entries;     // read already; unless `whole`, the listing goes on after them
    bool whole = false;             // every entry is in `entries`
    std::exception_ptr error;       // the listing broke off after `entries`
};

class ListingAhead {
public:
    struct Job;
    using Ticket = std::shared_ptr<Job>;

    // `hooks`, when given, are the listings' test seams, called on whichever thread lists. The
    // threads are borrowed from `workers`, or from a set of this one's own where none is given.
    explicit ListingAhead(unsigned threads, const ListingHooks* hooks = nullptr,
                          WorkerThreads* workers = nullptr);
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;
    // Stops every thread and waits for it to return; listings read ahead and not taken are
    // closed.
    ~ListingAhead();

    // Whether as many entries wait, read ahead and not taken, as are kept: listings are then
    // read ahead no further, and the walk reads on where they stopped.
    bool full() const;
    // A ticket for the folder, queued with the others asked for since the last send().
    Ticket ask(const FolderPlace& place);
    // Queues the folders asked for, in the order asked, and wakes threads for them.
    void send();
    // Without waiting: the listing, once it is in and until it is taken, to look into; no
    // thread touches it any more.
    ListedAhead* ready(const Ticket& ticket);
    // The folder's listing: opened here when no thread has started on it yet (then nothing is
    // read ahead), else once the thread is done with it.
    ListedAhead take(const Ticket& ticket);
    // The listing is not wanted after all: not started if it hasn't been, closed once read.
    void drop(const Ticket& ticket);

private:
    void serve();
    // Takes the next queued job and lists it on the calling thread; false when none is queued.
    bool list_next(std::unique_lock<std::mutex>& lock);
    // Looks for queued folders, or for `done`, for a short while without the lock; whether
    // either came.
    bool spin_for(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);

    const ListingHooks* const hooks_; // outlives the threads
    const std::size_t threads_;
    const bool spin_;                          // only where every thread has a processor of its own
    std::vector<Ticket> asked_;                // the walk's, until sent
    std::atomic<std::size_t> queued_count_{0}; // the queue's length, for spinning threads
    std::atomic<std::size_t> entries_ahead_{0}; // read ahead, not yet taken
    std::mutex mutex_;
    std::condition_variable queued_, listed_;
    unsigned spinning_ = 0; // guarded by the mutex: listing threads looking before they sleep
    std::deque<Ticket> queue_;
    std::size_t idle_ = 0;          // threads waiting for the queue
    std::atomic<bool> stop_{false}; // set under the mutex, read without it by listings under way
    std::atomic<const Job*> awaited_{nullptr};   // the listing the walk sleeps for
    std::unique_ptr<WorkerThreads> own_workers_; // where none were given
    std::unique_ptr<WorkerThreads::Crew> crew_;
};

} // namespace ostrel

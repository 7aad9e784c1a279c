#include "core/listing_ahead.h"

#include "core/disk.h"
#include "core/listing_ahead_p.h"
#include "core/spin.h"

#include <utility>

namespace ostrel {

namespace {

// Entries read ahead of one folder at most: a folder of a million files is then listed mostly
// by the walk itself, so what waits in memory stays small.
constexpr std::size_t MAX_ENTRIES = 2048;
// Entries read ahead and not yet taken, over all listings: what waits in memory stays within a
// few megabytes, also where every folder holds a thousand files.
constexpr std::size_t MAX_ENTRIES_AHEAD = 65536;
// Folders queued per thread at work before another is woken: waking a thread costs about what
// listing a small folder does.
constexpr std::size_t PER_THREAD = 4;
// Idle listing threads that look for work a while before they sleep: one catches the next
// folder queued as well as all of them would, and the others would only burn their processors.
constexpr unsigned SPINNING = 1;

} // namespace

// A job goes from queued to listing (a thread took it from the queue) to listed, and then to
// taken by the walk; the walk may also take it while it is queued, or drop it while it is being
// listed (abandoned). Each step is one exchange on `step`, so only the queue needs the mutex.
struct ListingAhead::Job {
    enum class Step { queued, listing, listed, abandoned, taken };

    explicit Job(const FolderPlace& p) : place(p) {}

    bool move(Step from, Step to) { return step.compare_exchange_strong(from, to); }

    FolderPlace place;
    std::atomic<Step> step{Step::queued};
    ListedAhead out; // the listing thread's until listed, then the walk's
};

ListingAhead::ListingAhead(unsigned threads, const ListingHooks* hooks, WorkerThreads* workers)
    : hooks_(hooks), threads_(threads), spin_(threads + 1 <= usable_processors()) {
    if (threads == 0) {
        return;
    }
    crew_ = WorkerThreads::given_or_own(workers, own_workers_)
                .lend(
                    threads, [this](unsigned) { serve(); }, WorkerThreads::Files::handed_over);
}

ListingAhead::~ListingAhead() {
    {
        const std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    queued_.notify_all();
    crew_.reset();
    own_workers_.reset();
    if (threads_ != 0) {
        platform::give_back_freed_memory();
    }
}

ListingAhead::Ticket ListingAhead::ask(const FolderPlace& place) {
    return asked_.emplace_back(std::make_shared<Job>(place));
}

void ListingAhead::send() {
    if (asked_.empty()) {
        return;
    }
    std::size_t wake = 0;
    {
        const std::lock_guard lock(mutex_);
        for (Ticket& job : asked_) {
            queue_.push_back(std::move(job));
        }
        queued_count_.store(queue_.size());
        // A thread at work takes the queue's next folders anyway.
        const std::size_t awake = threads_ - idle_;
        while (wake < idle_ && queue_.size() > (awake + wake) * PER_THREAD) {
            ++wake;
        }
    }
    asked_.clear();
    for (std::size_t i = 0; i < wake; ++i) {
        queued_.notify_one();
    }
}

bool ListingAhead::full() const {
    return entries_ahead_.load() >= MAX_ENTRIES_AHEAD;
}

ListedAhead* ListingAhead::ready(const Ticket& ticket) {
    return ticket->step.load() == Job::Step::listed ? &ticket->out : nullptr;
}

ListedAhead ListingAhead::take(const Ticket& ticket) {
    if (ticket->move(Job::Step::queued, Job::Step::taken)) {
        // Left in the queue, where whoever comes to it passes it over.
        ListedAhead here;
        here.listing = Listing::open(ticket->place, &here.passed_over, hooks_);
        return here;
    }
    if (!ticket->move(Job::Step::listed, Job::Step::taken)) {
        // A thread is listing it: meanwhile the walk lists the next folder queued, or else looks,
        // and sleeps only when nothing comes.
        const auto in = [&] { return ticket->step.load() == Job::Step::listed; };
        std::unique_lock lock(mutex_);
        while (!ticket->move(Job::Step::listed, Job::Step::taken)) {
            if (list_next(lock) || (spin_ && spin_for(lock, in))) {
                continue;
            }
            awaited_.store(ticket.get());
            listed_.wait(lock, in);
            awaited_.store(nullptr);
        }
    }
    entries_ahead_.fetch_sub(ticket->out.entries.size());
    return std::move(ticket->out);
}

void ListingAhead::drop(const Ticket& ticket) {
    if (ticket->move(Job::Step::queued, Job::Step::taken) ||
        ticket->move(Job::Step::listing, Job::Step::abandoned)) {
        return; // the thread closes what it read
    }
    if (ticket->move(Job::Step::listed, Job::Step::taken)) {
        entries_ahead_.fetch_sub(ticket->out.entries.size());
        ticket->out = ListedAhead{};
    }
}

bool ListingAhead::list_next(std::unique_lock<std::mutex>& lock) {
    Ticket job;
    while (!job && !queue_.empty()) {
        job = std::move(queue_.front());
        queue_.pop_front();
        queued_count_.store(queue_.size());
        if (!job->move(Job::Step::queued, Job::Step::listing)) {
            job.reset(); // taken or dropped before its turn
        }
    }
    if (!job) {
        return false;
    }
    // Another thread, where the queue is long for those at work.
    if (idle_ > 0 && queue_.size() > (threads_ - idle_) * PER_THREAD) {
        queued_.notify_one();
    }
    lock.unlock();
    ListedAhead& out = job->out;
    try {
        out.listing = Listing::open(job->place, &out.passed_over, hooks_);
        while (out.listing && out.entries.size() < MAX_ENTRIES && !full() && !stop_.load()) {
            std::optional<Entry> entry = out.listing->next();
            if (!entry) {
                out.whole = true;
                break;
            }
            out.entries.push_back(std::move(*entry));
            entries_ahead_.fetch_add(1);
        }
    } catch (...) {
        out.error = std::current_exception();
    }
    if (!job->move(Job::Step::listing, Job::Step::listed)) {
        entries_ahead_.fetch_sub(out.entries.size());
        out = ListedAhead{}; // abandoned meanwhile
    } else if (awaited_.load() == job.get()) {
        // The walk may be about to sleep for it: the lock makes sure it sleeps before this wakes.
        const std::lock_guard wake(mutex_);
        listed_.notify_all();
    }
    lock.lock();
    return true;
}

bool ListingAhead::spin_for(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
    lock.unlock();
    const bool found = spin_until([&] { return queued_count_.load() != 0 || done(); });
    lock.lock();
    return found;
}

void ListingAhead::serve() {
    std::unique_lock lock(mutex_);
    while (!stop_.load()) {
        if (!list_next(lock)) {
            if (spin_ && spinning_ < SPINNING) {
                ++spinning_;
                const bool found = spin_for(lock, [&] { return stop_.load(); });
                --spinning_;
                if (found) {
                    continue;
                }
            }
            ++idle_;
            queued_.wait(lock, [&] { return stop_.load() || !queue_.empty(); });
            --idle_;
        }
    }
}

} // namespace ostrel

// Threads lent, a few at a time, to the loops that need them: the walk's listings read ahead,
// then the search's readers. A thread is started once and has its kernel state set once, so a
// scan that walks and then searches starts its threads only once; between loops they sleep.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

class WorkerThreads {
public:
    // Whether what a loop opens stays on its own thread. A loop that hands open files to another
    // thread (a listing taken over by the walk) needs the process's shared descriptor table; one
    // whose files never leave its thread (a reader's) runs faster with a table of its own, which
    // a thread keeps once it has it, so such a thread is lent to such loops only from then on.
    enum class Files { handed_over, kept };

    // The threads running one loop; destroying it waits until every one of them has returned.
    class Crew {
    public:
        Crew(const Crew&) = delete;
        Crew& operator=(const Crew&) = delete;
        ~Crew();

    private:
        friend class WorkerThreads;
        explicit Crew(WorkerThreads& owner) : owner_(owner) {}
        WorkerThreads& owner_;
        unsigned running_ = 0; // guarded by the owner's mutex
        std::condition_variable returned_;
    };

    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    // Ends every thread; every crew must be gone by then.
    ~WorkerThreads();

    // Runs `loop(i)` for each i below `count`, each on a thread of its own, starting threads
    // where too few are idle; the loop must end by means of its own. Nothing runs when starting
    // a thread fails (it throws).
    std::unique_ptr<Crew> lend(unsigned count, std::function<void(unsigned)> loop, Files files);

    // The threads started so far.
    std::size_t size() const;

    // `given`, or where that is null a set of the caller's own, made into `own`, which ends
    // with it.
    static WorkerThreads& given_or_own(WorkerThreads* given, std::unique_ptr<WorkerThreads>& own) {
        if (given != nullptr) {
            return *given;
        }
        own = std::make_unique<WorkerThreads>();
        return *own;
    }

private:
    struct Worker {
        std::thread thread;
        std::condition_variable lent;
        std::function<void()> task; // set while lent, until the thread takes it
        Crew* crew = nullptr;
        bool own_files = false; // the thread has, or is about to take, a table of its own
    };
    void serve(Worker& worker);

    mutable std::mutex mutex_;
    bool stop_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};

} // namespace ostrel

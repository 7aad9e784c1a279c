#include "core/worker_threads.h"

#include "core/worker_threads_p.h"

#include <utility>

namespace ostrel {

WorkerThreads::Crew::~Crew() {
    std::unique_lock lock(owner_.mutex_);
    returned_.wait(lock, [&] { return running_ == 0; });
}

WorkerThreads::~WorkerThreads() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    for (const std::unique_ptr<Worker>& worker : workers_) {
        worker->lent.notify_one();
    }
    for (const std::unique_ptr<Worker>& worker : workers_) {
        worker->thread.join();
    }
}

std::size_t WorkerThreads::size() const {
    const std::lock_guard lock(mutex_);
    return workers_.size();
}

std::unique_ptr<WorkerThreads::Crew>
WorkerThreads::lend(unsigned count, std::function<void(unsigned)> loop, Files files) {
    std::unique_ptr<Crew> crew(new Crew(*this));
    if (count == 0) {
        return crew;
    }
    const bool keeps = files == Files::kept;
    const std::lock_guard lock(mutex_);
    // Idle threads first, those fit for the loop; every thread is in place before any is lent,
    // so that a failure to start one leaves nothing running.
    std::vector<Worker*> chosen;
    chosen.reserve(count);
    for (const std::unique_ptr<Worker>& worker : workers_) {
        if (chosen.size() < count && worker->crew == nullptr && (keeps || !worker->own_files)) {
            chosen.push_back(worker.get());
        }
    }
    while (chosen.size() < count) {
        auto worker = std::make_unique<Worker>();
        Worker* const at = worker.get();
        workers_.reserve(workers_.size() + 1);
        worker->thread = std::thread([this, at] { serve(*at); });
        workers_.push_back(std::move(worker));
        chosen.push_back(at);
    }
    auto shared = std::make_shared<std::function<void(unsigned)>>(std::move(loop));
    for (unsigned i = 0; i < count; ++i) {
        Worker& worker = *chosen[i];
        worker.task = [shared, i] { (*shared)(i); };
        worker.crew = crew.get();
        worker.own_files = worker.own_files || keeps;
        ++crew->running_;
        worker.lent.notify_one();
    }
    return crew;
}

void WorkerThreads::serve(Worker& worker) {
    platform::own_credentials();
    bool own_table = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        worker.lent.wait(lock, [&] { return stop_ || worker.task; });
        if (!worker.task) {
            return;
        }
        std::function<void()> task = std::move(worker.task);
        worker.task = nullptr;
        const bool wants_table = worker.own_files && !own_table;
        lock.unlock();
        if (wants_table) {
            platform::own_descriptor_table();
            own_table = true;
        }
        task();
        task = nullptr; // what the loop held goes before its crew hears it returned
        lock.lock();
        Crew* const crew = std::exchange(worker.crew, nullptr);
        if (--crew->running_ == 0) {
            crew->returned_.notify_all();
        }
    }
}

} // namespace ostrel

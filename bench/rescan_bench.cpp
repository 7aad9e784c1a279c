// The window's scan path without the window: the calls its scan worker makes (the cache opened
// first, the walk, the search with its byte reports, the cache's last rows written once the
// result would be on its way), timed step by step. Plain timing, no Google Benchmark needed.
//
//   rescan_bench [--cache FILE] [--min-size BYTES] [--readers N] [--stop-after S] FOLDER...
//
// Without --cache the search runs without one, as `--scan` does; --readers sets the search's
// reader threads (default: chosen from the disk, as the window does). Prints one line:
//   walk=S loaded=S search=S shown=S written=S files=N groups=N wasted=N
// where `loaded` is when the cache's rows were in (the walk's end at the earliest), `shown` when
// the window would get its result and `written` when the cache is closed.
//
// --stop-after S presses Stop: another thread sets the stop flag that the walk's and the
// search's cancel checks read, S seconds after the scan started, as the window's Stop button
// does. Prints instead, where the stop came before the end:
//   stop=S returned=S latency=S closed=S blocks=N blocks_after=N read=BYTES settled=N/N
// `returned` is when the scan gave up (its readers have all returned by then), `latency` that
// less `stop`, `closed` when the cache is closed too (the window hears of the stop only then);
// `blocks` counts the CHUNKs of full hashes read before the stop and `blocks_after` those read
// after it; `read` and `settled` come from the last byte report before the stop.
#include "common/hash_cache.h"
#include "core/duplicates.h"
#include "core/scan.h"
#include "core/worker_threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace ostrel;

int main(int argc, char** argv) {
    std::vector<path_text> roots;
    path_text cache_file;
    std::int64_t min_size = 0;
    unsigned readers = 0;
    double stop_after = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cache") == 0 && i + 1 < argc) {
            cache_file = argv[++i];
        } else if (std::strcmp(argv[i], "--readers") == 0 && i + 1 < argc) {
            readers = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (std::strcmp(argv[i], "--min-size") == 0 && i + 1 < argc) {
            min_size = std::stoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--stop-after") == 0 && i + 1 < argc) {
            stop_after = std::stod(argv[++i]);
        } else {
            roots.emplace_back(argv[i]);
        }
    }
    if (roots.empty()) {
        std::fprintf(
            stderr,
            "usage: rescan_bench [--cache FILE] [--min-size BYTES] [--readers N] [--stop-after S] "
            "FOLDER...\n");
        return 2;
    }
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto since = [&] { return std::chrono::duration<double>(clock::now() - start).count(); };

    // The window's Stop: a flag another thread sets, read by the cancel checks.
    std::atomic<bool> stop_flag{false};
    const CancelCheck cancel = [&stop_flag] { return stop_flag.load(); };
    std::atomic<std::int64_t> blocks{0};
    std::atomic<std::int64_t> last_read{0}, last_settled{0}, last_files{0};
    struct Stop {
        double at = -1;
        std::int64_t blocks = 0, read = 0, settled = 0, files = 0;
    } pressed;
    std::mutex mutex;
    std::condition_variable over;
    bool ended = false;
    std::thread stopper;
    if (stop_after >= 0) {
        stopper = std::thread([&] {
            std::unique_lock lock(mutex);
            if (over.wait_until(lock, start + std::chrono::duration<double>(stop_after),
                                [&] { return ended; })) {
                return;
            }
            // Noted before the flag is set, so that the search, once it sees the flag, sees these.
            pressed.at = since();
            pressed.blocks = blocks.load();
            pressed.read = last_read.load();
            pressed.settled = last_settled.load();
            pressed.files = last_files.load();
            stop_flag.store(true);
        });
    }
    auto end_stopper = [&] {
        if (stopper.joinable()) {
            {
                std::lock_guard lock(mutex);
                ended = true;
            }
            over.notify_all();
            stopper.join();
        }
    };

    std::optional<HashCache> cache;
    if (!cache_file.empty()) {
        cache.emplace(cache_file);
    }
    std::int64_t reports = 0;
    double walked = 0, loaded = 0, shown = 0;
    std::vector<FileInfo> files;
    std::vector<Group> groups;
    std::optional<WorkerThreads> workers;
    workers.emplace();
    try {
        WalkOptions walk;
        walk.workers = &*workers;
        walk.min_size = min_size;
        walk.busy = cache && cache->reads_rows() ? 1 : 0;
        walk.progress = [&](std::int64_t, const path_text&) { ++reports; };
        walk.cancel = cancel;
        std::int64_t unread = 0;
        walk.unread = &unread;
        files = scan(roots, walk);
        walked = since();

        SearchOptions search;
        search.workers = &*workers;
        search.readers = readers;
        if (cache && cache->usable(cancel)) {
            search.cache = &*cache;
        }
        loaded = since();
        search.on_read = [&](const ReadProgress& p) {
            ++reports;
            last_read.store(p.read);
            last_settled.store(p.settled);
            last_files.store(p.files);
        };
        if (stop_after >= 0) {
            search.on_block = [&blocks] { blocks.fetch_add(1, std::memory_order_relaxed); };
        }
        groups = find_duplicates(files, search, {}, cancel);
        shown = since();
    } catch (const Cancelled&) {
        // The window's worker lets its threads and its cache go before it says that the scan
        // stopped.
        const double returned = since();
        const std::int64_t after = blocks.load() - pressed.blocks;
        workers.reset();
        cache.reset();
        const double closed = since();
        end_stopper();
        std::printf("stop=%.3f returned=%.3f latency=%.3f closed=%.3f blocks=%lld "
                    "blocks_after=%lld read=%lld settled=%lld/%lld\n",
                    pressed.at, returned, returned - pressed.at, closed,
                    static_cast<long long>(pressed.blocks), static_cast<long long>(after),
                    static_cast<long long>(pressed.read), static_cast<long long>(pressed.settled),
                    static_cast<long long>(pressed.files));
        return 0;
    }
    end_stopper();
    if (cache) {
        cache->finish();
    }
    const double written = since();
    if (stop_after >= 0) {
        std::printf("stop=never ");
    }
    std::printf("walk=%.3f loaded=%.3f search=%.3f shown=%.3f written=%.3f files=%zu groups=%zu "
                "wasted=%lld\n",
                walked, loaded, shown - loaded, shown, written, files.size(), groups.size(),
                static_cast<long long>(wasted(groups)));
    return 0;
}

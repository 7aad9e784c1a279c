// The window's scan path without the window: the calls its scan worker makes (the cache opened
// first, the walk, the search with its byte reports, the cache's last rows written once the
// result would be on its way), timed step by step. Plain timing, no Google Benchmark needed.
//
//   rescan_bench [--cache FILE] [--min-size BYTES] [--readers N] FOLDER...
//
// Without --cache the search runs without one, as `--scan` does; --readers sets the search's
// reader threads (default: chosen from the disk, as the window does). Prints one line:
//   walk=S loaded=S search=S shown=S written=S files=N groups=N wasted=N
// where `loaded` is when the cache's rows were in (the walk's end at the earliest), `shown` when
// the window would get its result and `written` when the cache is closed.
#include "common/hash_cache.h"
#include "core/duplicates.h"
#include "core/scan.h"
#include "core/worker_threads.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace ostrel;

int main(int argc, char** argv) {
    std::vector<path_text> roots;
    path_text cache_file;
    std::int64_t min_size = 0;
    unsigned readers = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cache") == 0 && i + 1 < argc) {
            cache_file = argv[++i];
        } else if (std::strcmp(argv[i], "--readers") == 0 && i + 1 < argc) {
            readers = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (std::strcmp(argv[i], "--min-size") == 0 && i + 1 < argc) {
            min_size = std::stoll(argv[++i]);
        } else {
            roots.emplace_back(argv[i]);
        }
    }
    if (roots.empty()) {
        std::fprintf(
            stderr,
            "usage: rescan_bench [--cache FILE] [--min-size BYTES] [--readers N] FOLDER...\n");
        return 2;
    }
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto since = [&] { return std::chrono::duration<double>(clock::now() - start).count(); };

    std::optional<HashCache> cache;
    if (!cache_file.empty()) {
        cache.emplace(cache_file);
    }
    std::int64_t reports = 0;
    WorkerThreads workers;
    WalkOptions walk;
    walk.workers = &workers;
    walk.min_size = min_size;
    walk.busy = cache && cache->reads_rows() ? 1 : 0;
    walk.progress = [&](std::int64_t, const path_text&) { ++reports; };
    walk.cancel = [] { return false; };
    std::int64_t unread = 0;
    walk.unread = &unread;
    std::vector<FileInfo> files = scan(roots, walk);
    const double walked = since();

    SearchOptions search;
    search.workers = &workers;
    search.readers = readers;
    if (cache && cache->usable()) {
        search.cache = &*cache;
    }
    const double loaded = since();
    search.on_read = [&](const ReadProgress&) { ++reports; };
    const std::vector<Group> groups = find_duplicates(files, search, {}, [] { return false; });
    const double shown = since();
    if (cache) {
        cache->finish();
    }
    const double written = since();
    std::printf("walk=%.3f loaded=%.3f search=%.3f shown=%.3f written=%.3f files=%zu groups=%zu "
                "wasted=%lld\n",
                walked, loaded, shown - loaded, shown, written, files.size(), groups.size(),
                static_cast<long long>(wasted(groups)));
    return 0;
}

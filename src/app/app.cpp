// The process entry and the headless scan. Nothing here may create a Qt object or touch the
// settings: the scan branch must run on a machine without a display and leave no trace.
#include "app/app.h"

#include "app/app_p.h"
#include "core/duplicates.h"
#include "core/listing.h"
#include "core/scan.h"
#include "core/worker_threads.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace ostrel {

namespace {

// The switch compared in the native character type, so Windows words need no conversion.
path_text ascii(std::string_view text) {
    return path_text(text.begin(), text.end());
}

// Keeps the scan's results until the process ends. The summary is the last thing the command
// line does, and handing a million records back to the allocator only holds up the exit, where
// the system takes the memory back whole.
void keep_to_exit(FileRecords&& files, RecordGroups&& groups) {
    struct Kept {
        FileRecords files;
        RecordGroups groups;
    };
    static Kept* const kept = new Kept;
    kept->files = std::move(files);
    kept->groups = std::move(groups);
}

} // namespace

int cli_scan(const path_text& folder) {
    // The compact records: a path is made only for a file that is opened.
    // One set of threads lists for the walk and then reads for the search.
    WorkerThreads workers;
    WalkOptions walk;
    walk.workers = &workers;
    FileRecords files = scan_records({folder}, walk);
    SearchOptions search;
    search.workers = &workers;
    RecordGroups groups = find_duplicate_records(files, search);
    const std::string line = "files=" + std::to_string(files.size()) +
                             " duplicate_groups=" + std::to_string(groups.size()) +
                             " wasted=" + std::to_string(wasted(files, groups)) + "\n";
    keep_to_exit(std::move(files), std::move(groups));
    // A summary that never arrived must not look like a clean scan to the script that reads it.
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (written && flushed) {
        return 0;
    }
    const int cause = errno;
    std::fprintf(stderr, "OstrelDiskCleaner: the summary could not be written: %s\n",
                 cause != 0 ? std::strerror(cause) : "write error");
    std::fflush(stderr);
    return 1;
}

int main(int argc, char** argv, WindowEntry run_window) {
    // Before anything is listed, so cloud placeholders never pass for local files.
    expose_placeholders();
    const std::vector<path_text> words = platform::command_words(argc, argv);
    if (words.size() >= 3 && words[1] == ascii("--scan")) {
        // The scan itself lets a broken-off listing escape; here it becomes exit status 1 with
        // the reason on standard error, so scripts can tell a partial tree from a clean one.
        platform::attach_console();
        try {
            return cli_scan(platform::folder_argument(words[2]));
        } catch (const WalkError& error) {
            std::fprintf(stderr,
                         "OstrelDiskCleaner: the scan failed: a folder listing broke off: %s\n",
                         error.what());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "OstrelDiskCleaner: the scan failed: %s\n", error.what());
        }
        std::fflush(stderr);
        return 1;
    }
    return run_window(argc, argv);
}

} // namespace ostrel

// Moving many files to the trash: a benchmark, not a test, so CI never runs it.
//
//   trash_bench [--files N] [--layout same|distinct] [--way batch|single] [--base DIR]
//
// Makes N small files in a temporary folder of its own below DIR (default /tmp), with the home
// trash in that folder too, moves them all, checks that every file left its place and has its
// note, prints the time, and removes its folder. "same" puts each file, named LICENSE, in a
// folder of its own (the many-files-of-one-name case); "distinct" puts 1,000 differently named
// files to a folder. "batch" uses move_many_to_trash, "single" one move_to_trash per file,
// "checked" the window's checked move, and "recorded" the checked move with the clean-up history
// written around each batch (its database in the benchmark's folder; its size per file is shown),
// "restore" that move and then the restore of the whole clean-up, timed on its own.
#include "trash/recorded.h"
#include "trash/trash.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    long count = 5000;
    std::string layout = "same";
    std::string way = "batch";
    std::string base = "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files") {
            count = std::atol(argv[i + 1]);
        } else if (option == "--layout") {
            layout = argv[i + 1];
        } else if (option == "--way") {
            way = argv[i + 1];
        } else if (option == "--base") {
            base = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    std::string root = base + "/ostrel-trash-bench-XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);

    std::vector<ostrel::path_text> paths;
    paths.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        std::string folder;
        std::string name;
        if (layout == "same") {
            folder = root + "/tree/" + std::to_string(i / 1000) + "/" + std::to_string(i);
            name = "LICENSE";
        } else {
            folder = root + "/tree/" + std::to_string(i / 1000);
            name = "file" + std::to_string(i) + ".txt";
        }
        fs::create_directories(folder);
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, "text\n", 5) != 5) {
            std::perror(path.c_str());
            return 1;
        }
        ::close(fd);
        paths.push_back(path);
    }
    ::sync();

    long failed = 0;
    const auto started = std::chrono::steady_clock::now();
    std::uintmax_t history_bytes = 0;
    const bool restore = way == "restore";
    if (restore) {
        way = "recorded";
    }
    if (way == "checked" || way == "recorded") {
        ostrel::MoveOrder order;
        order.roots = {root + "/tree"};
        for (const auto& path : paths) {
            struct stat info {};
            ::lstat(path.c_str(), &info);
            ostrel::FileInfo file;
            file.path = path;
            file.size = info.st_size;
            file.mtime = static_cast<double>(info.st_mtim.tv_sec) +
                         static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
            file.id = ostrel::FileId{info.st_dev, info.st_ino};
            order.files.push_back(file);
            order.group.push_back(ostrel::MoveOrder::NO_GROUP);
        }
        const ostrel::MoveReport report = [&](std::size_t, const ostrel::MoveOutcome& outcome) {
            failed += outcome.fate == ostrel::MoveFate::moved ? 0 : 1;
        };
        const std::string db = root + "/history.sqlite";
        const auto begun = std::chrono::steady_clock::now();
        if (way == "recorded") {
            ostrel::History history(db);
            ostrel::RecordedTrash(history).move(order, report);
        } else {
            ostrel::Trash().move(order, report);
        }
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::error_code ignored;
            const auto size = fs::file_size(db + suffix, ignored);
            history_bytes += ignored ? 0 : size;
        }
        std::printf("move alone: %.2f s; history %.1f bytes per file\n", took,
                    static_cast<double>(history_bytes) / static_cast<double>(count));
        if (restore) {
            // Undo of the whole clean-up, as the window's button does it.
            ostrel::History history(db);
            const auto cleanups = history.cleanups();
            std::vector<std::int64_t> rows;
            for (const ostrel::HistoryFile& f : history.files_of(cleanups.at(0).id)) {
                rows.push_back(f.row);
            }
            const auto back_begun = std::chrono::steady_clock::now();
            const ostrel::RestoreSummary summary = ostrel::RecordedTrash(history).restore(rows);
            std::printf("restore: %.2f s, %.1f us per file; restored %lld\n",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - back_begun)
                            .count(),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - back_begun)
                                .count() *
                            1e6 / static_cast<double>(count),
                        static_cast<long long>(summary.restored));
        }
    } else if (way == "single") {
        for (const auto& path : paths) {
            failed += ostrel::move_to_trash(path).has_value() ? 1 : 0;
        }
    } else {
        ostrel::move_many_to_trash(paths,
                                   [&](std::size_t, const std::optional<std::string>& failure) {
                                       failed += failure ? 1 : 0;
                                   });
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    long left = 0;
    for (const auto& path : paths) {
        struct stat info {};
        left += ::lstat(path.c_str(), &info) == 0 ? 1 : 0;
    }
    long notes = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root + "/data/Trash/info")) {
        ++notes;
    }
    std::printf("%ld files (%s, %s): %.2f s, %.1f us per file; failed %ld, left in place %ld, "
                "notes %ld\n",
                count, layout.c_str(), way.c_str(), seconds, seconds * 1e6 / count, failed, left,
                notes);
    // The folder is the benchmark's own, made by mkdtemp above.
    fs::remove_all(root);
    if (restore) {
        return failed == 0 && left == count && notes == 0 ? 0 : 1;
    }
    return failed == 0 && left == 0 && notes == count ? 0 : 1;
}

// How the window copes with a large result: filling the three views, one tick by the user,
// an auto-select rule, and a flood of progress texts from a scan's worker. Runs offscreen on a
// synthetic result held in memory; nothing touches the disk.
//
// By default the result has what makes the views do more: a protected folder (every 200th
// file), hard links (every tenth copy of a group the same file as the group's first) and
// "Apply to every group" on, with 400 groups beyond the tree's cap. OSTREL_BENCH_PLAIN=1 leaves
// all three out, for comparison.
//
//   cmake -S . -B build-wbench -DCMAKE_BUILD_TYPE=Release -DOSTREL_BENCH=ON
//   cmake --build build-wbench --target window_bench && build-wbench/bench/window_bench
#include "common/settings.h"
#include "core/folders.h"
#include "core/keep.h"
#include "gui/main_window.h"
#include "gui/main_window_p.h"
#include "gui/qpath.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

using ostrel::FileInfo;
using ostrel::Group;
using ostrel::path_text;

constexpr std::size_t FILES = 200'000;
constexpr std::size_t FOLDERS = 200;
constexpr std::size_t GROUPS = 2'400;
constexpr int FLOOD = 100'000;

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

path_text native(const std::string& s) {
    return ostrel::from_qstring(QString::fromStdString(s));
}

// 200,000 files in 200 folders of /data; about half of them fall into 2,400 groups of 2 to 81
// copies, ordered by wasted bytes as the duplicate search orders them.
struct Result {
    std::vector<FileInfo> files;
    std::vector<Group> groups;
    std::vector<path_text> roots{native("/data")};

    Result() {
        files.reserve(FILES);
        for (std::size_t i = 0; i < FILES; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/data/d%03zu/sub/file%05zu.bin", i % FOLDERS, i);
            auto size = static_cast<std::int64_t>(4096 + mix(i) % (64ULL << 20));
            double mtime = 1.6e9 + static_cast<double>(mix(i + 7) % 100'000'000);
            files.push_back({native(name), size, mtime});
        }
        // Walk a fixed permutation of the files, handing out consecutive runs to the groups.
        std::size_t next = 0;
        for (std::size_t g = 0; g < GROUPS && next < FILES; ++g) {
            std::size_t members = 2 + mix(g + 1'000'003) % 80;
            auto size = static_cast<std::int64_t>(1024 + mix(g + 99) % (8ULL << 20));
            std::vector<std::size_t> picked;
            for (std::size_t m = 0; m < members && next < FILES; ++m, ++next) {
                picked.push_back((next * 7919) % FILES);
            }
            std::sort(picked.begin(), picked.end()); // walk order
            Group group;
            for (std::size_t index : picked) {
                files[index].size = size;
                // Each file its own identity, but every tenth copy a name of the first one.
                files[index].id = ostrel::FileId{1, index};
                if (!group.empty() && group.size() % 10 == 0) {
                    files[index].id = group.front().id;
                }
                group.push_back(files[index]);
            }
            groups.push_back(std::move(group));
        }
        auto waste = [](const Group& g) {
            return g.front().size * static_cast<std::int64_t>(g.size() - 1);
        };
        std::stable_sort(groups.begin(), groups.end(),
                         [&](const Group& a, const Group& b) { return waste(a) > waste(b); });
    }
};

struct Env {
    QTemporaryDir data;
    std::unique_ptr<ostrel::Settings> settings;
    std::unique_ptr<ostrel::MainWindow> win;

    Env() {
        settings = std::make_unique<ostrel::Settings>(data.path().toStdString());
        (*settings)["language"] = "en";
        win = std::make_unique<ostrel::MainWindow>(
            static_cast<QApplication*>(QCoreApplication::instance()), *settings);
        win->apply_look();
        win->show();
        if (qEnvironmentVariableIsEmpty("OSTREL_BENCH_PLAIN")) {
            settings->set_folder_list("protected", {"/data/d007"});
            ostrel::probe(*win).apply_all->setChecked(true);
        }
        Result result;
        if (!qEnvironmentVariableIsEmpty("OSTREL_BENCH_PLAIN")) {
            for (FileInfo& f : result.files) {
                f.id.reset();
            }
            for (Group& g : result.groups) {
                for (FileInfo& f : g) {
                    f.id.reset();
                }
            }
        }
        ostrel::probe(*win).show_results(std::move(result.files), std::move(result.groups),
                                         std::move(result.roots));
        settle();
    }

    // Lets the window do what it deferred: item layout, painting.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
};

Env* env = nullptr;

void BM_fill_all(benchmark::State& state) {
    auto& win = *env->win;
    for (auto _ : state) {
        win.fill_all();
    }
    state.counters["tree_items"] = ostrel::probe(win).tree->model()->rowCount();
    Env::settle();
}

// The refill as the user sees it: the call plus the layout and painting it leaves to the loop.
void BM_fill_all_shown(benchmark::State& state) {
    auto& win = *env->win;
    for (auto _ : state) {
        win.fill_all();
        Env::settle();
    }
}

void BM_fill_dups(benchmark::State& state) {
    auto& win = *env->win;
    for (auto _ : state) {
        win.fill_dups();
    }
    Env::settle();
}

// A refill's two halves: dropping the old rows, and filling an empty tree.
void BM_clear_tree(benchmark::State& state) {
    auto& win = *env->win;
    for (auto _ : state) {
        state.PauseTiming();
        win.fill_dups();
        state.ResumeTiming();
        ostrel::probe(win).tree->rows().clear();
        // Freed memory is merged at the next large request; count that here too.
        benchmark::DoNotOptimize(std::make_unique<char[]>(1 << 16).get());
    }
    win.fill_dups();
}

void BM_fill_dups_empty(benchmark::State& state) {
    auto& win = *env->win;
    for (auto _ : state) {
        state.PauseTiming();
        ostrel::probe(win).tree->rows().clear();
        benchmark::DoNotOptimize(std::make_unique<char[]>(1 << 16).get());
        state.ResumeTiming();
        win.fill_dups();
    }
}

void BM_fill_big(benchmark::State& state) {
    auto& win = *env->win;
    for (auto _ : state) {
        win.fill_big();
    }
}

void BM_fill_folders(benchmark::State& state) {
    auto& win = *env->win;
    for (auto _ : state) {
        win.fill_folders();
    }
}

// One click on a tick box, through the tree's own signal. range(0) = 1 starts from a rule's
// selection (tens of thousands of ticks), 0 from none.
void BM_tick(benchmark::State& state) {
    auto& win = *env->win;
    win.fill_dups();
    if (state.range(0) != 0) {
        win.auto_select(std::string("newest"));
    }
    Env::settle();
    QAbstractItemModel* model = ostrel::probe(win).tree->model();
    const QModelIndex item = model->index(1, 0, model->index(model->rowCount() / 2, 0));
    for (auto _ : state) {
        const bool on = item.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(item, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    state.counters["selected"] = static_cast<double>(win.selected_paths().size());
}

// The two halves of a tick: the selection total alone, and the tick box alone.
void BM_update_selected(benchmark::State& state) {
    auto& win = *env->win;
    win.fill_dups();
    Env::settle();
    for (auto _ : state) {
        win.update_selected();
    }
}

void BM_tick_box_only(benchmark::State& state) {
    auto& win = *env->win;
    win.fill_dups();
    Env::settle();
    ostrel::DuplicatesModel& rows = ostrel::probe(win).tree->rows();
    const std::size_t group = rows.matching()[rows.shown_count() / 2];
    for (auto _ : state) {
        rows.set_tick(group, 1, !rows.ticked(group, 1));
    }
}

void BM_auto_select(benchmark::State& state) {
    auto& win = *env->win;
    win.fill_dups();
    Env::settle();
    // From no ticks to a rule's: every box but one per group changes.
    for (auto _ : state) {
        state.PauseTiming();
        win.auto_select(std::nullopt);
        state.ResumeTiming();
        win.auto_select(std::string("newest"));
    }
    state.counters["selected"] = static_cast<double>(win.selected_paths().size());
    win.auto_select(std::nullopt);
}

// "Tick every copy in this folder" from one row's menu: every group, and those beyond the cap.
void BM_folder_action(benchmark::State& state) {
    auto& win = *env->win;
    win.fill_dups();
    Env::settle();
    const path_text folder = native("/data/d042/sub");
    for (auto _ : state) {
        state.PauseTiming();
        win.auto_select(std::nullopt);
        state.ResumeTiming();
        win.folder_action(folder, ostrel::FolderAction::tick_here);
    }
    state.counters["selected"] = static_cast<double>(win.selected_paths().size());
    win.auto_select(std::nullopt);
}

// One keystroke in the filter, as the user sees it: the views filtered, laid out and painted.
// range(0): 0 the first letter after a fill ("f", which every path holds: every group comes
// back), 1 a letter that narrows ("file1" to "file12"), 2 a backspace that widens again
// ("file12" to "file1"), 3 a letter that matches nothing ("file12" to "file12q").
void BM_filter_keystroke(benchmark::State& state) {
    auto& win = *env->win;
    QLineEdit* field = ostrel::probe(win).filter;
    struct Step {
        const char* from;
        const char* to;
    };
    const Step steps[] = {
        {"", "f"}, {"file1", "file12"}, {"file12", "file1"}, {"file12", "file12q"}};
    const Step step = steps[state.range(0)];
    for (auto _ : state) {
        state.PauseTiming();
        field->setText(QString::fromLatin1(step.from));
        if (state.range(0) == 0) {
            win.fill_all();
        }
        Env::settle();
        state.ResumeTiming();
        field->setText(QString::fromLatin1(step.to));
        Env::settle();
    }
    state.counters["groups_shown"] = ostrel::probe(win).tree->model()->rowCount();
    field->clear();
    Env::settle();
}

// A header click on the largest files' size column, then on its path column.
void BM_sort_big(benchmark::State& state) {
    auto& win = *env->win;
    win.fill_big();
    Env::settle();
    int column = 0;
    for (auto _ : state) {
        win.sort_table(ostrel::probe(win).big, column);
        column = column == 0 ? 1 : 0;
    }
}

// A worker that reports 100,000 hashes as fast as it can, then its result. Measures how long
// the GUI thread takes until the final message shows, and the longest pause of a 1 ms timer
// meanwhile: the wait an input event would have had. range(0) = 1 lets the worker finish
// before the GUI thread looks at its queue, so the time is the GUI thread's own cost of
// 100,000 queued texts, all met in one pass of the loop.
void BM_progress_flood(benchmark::State& state) {
    auto& win = *env->win;
    std::shared_ptr<ostrel::Bridge> bridge = ostrel::probe(win).bridge;
    qint64 worst_stall = 0;
    bool any_stale = false;
    for (auto _ : state) {
        ostrel::probe(win).status->setText(QString());
        Env::settle();
        QElapsedTimer clock;
        qint64 last_tick = 0;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            qint64 now = clock.elapsed();
            longest = std::max(longest, now - last_tick);
            last_tick = now;
        });
        bool stale = false;
        clock.start();
        ticker.start();
        std::thread worker([bridge] {
            for (int i = 1; i <= FLOOD; ++i) {
                emit bridge->progress(
                    QStringLiteral("Comparing content... %1 of %2").arg(i).arg(FLOOD));
            }
            emit bridge->done(nullptr, {ostrel::ScanError::cancelled, {}});
        });
        if (state.range(0) != 0) {
            worker.join();
            clock.restart();
            last_tick = 0;
        }
        const QString final_text = QStringLiteral("Scan stopped.");
        while (ostrel::probe(win).status->text() != final_text) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const qint64 drained = clock.elapsed();
        if (worker.joinable()) {
            worker.join();
        }
        // Nothing left over may replace the final message.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            stale = stale || ostrel::probe(win).status->text() != final_text;
        }
        ticker.stop();
        state.SetIterationTime(static_cast<double>(drained) / 1000.0);
        worst_stall = std::max(worst_stall, longest);
        any_stale = any_stale || stale;
    }
    state.counters["longest_stall_ms"] = static_cast<double>(worst_stall);
    state.counters["stale_after_done"] = any_stale ? 1 : 0;
}

// For comparison, the flood with one label update per text, as the window did before it kept
// only the latest: rewires the window's progress delivery, so it runs last.
void BM_progress_flood_per_text(benchmark::State& state) {
    auto& win = *env->win;
    QObject::disconnect(ostrel::probe(win).bridge.get(), &ostrel::Bridge::progress, &win, nullptr);
    QObject::connect(
        ostrel::probe(win).bridge.get(), &ostrel::Bridge::progress, &win,
        [&win](const QString& text) {
            if (ostrel::probe(win).status) {
                ostrel::probe(win).status->setText(text);
            }
        },
        Qt::QueuedConnection);
    BM_progress_flood(state);
}

} // namespace

BENCHMARK(BM_fill_all)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_fill_all_shown)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_fill_dups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_clear_tree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_dups_empty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_big)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_folders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_update_selected)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tick_box_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_auto_select)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_folder_action)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filter_keystroke)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sort_big)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_progress_flood)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_progress_flood_per_text)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Env e;
    env = &e;
    benchmark::RunSpecifiedBenchmarks();
    env = nullptr;
    benchmark::Shutdown();
    return 0;
}

// The space map of the folder-sizes tab on a result of a million files, on its own widget at a
// window's size: making the tree from the records, the first paint of a new result (the kinds
// of the records, the layout, the picture and the paint), a relayout on resize, a hover's hit
// test and tool tip, and the memory a tile takes.
#include "core/treemap.h"
#include "gui/space_map.h"

#include <QResizeEvent>
#include <cmath>
#include <random>
#include <unordered_set>

namespace {

constexpr std::size_t MAP_FILES = 1'000'000;

struct MapEnv {
    std::vector<FileInfo> files;
    std::vector<path_text> roots{native("/big")};
    std::shared_ptr<const ostrel::SpaceTree> tree;
    std::unordered_set<path_text> copies;
    std::unordered_set<path_text> ticked;
    std::unique_ptr<ostrel::SpaceMap> map;

    MapEnv() {
        // 1,000,000 files in 20 × 50 × 20 = 20,000 folders three levels deep, 50 to a folder
        // and each folder's files together, as the walk lists them; sizes spread over six
        // orders of magnitude, seven kinds of extension; every tenth file a copy, every
        // thirtieth ticked.
        static const char* const ext[] = {"mkv", "jpg", "mp3", "zip", "pdf", "dll", "dat"};
        files.reserve(MAP_FILES);
        for (std::size_t i = 0; i < MAP_FILES; ++i) {
            const std::size_t folder = i / 50;
            char name[96];
            std::snprintf(name, sizeof name, "/big/a%02zu/b%02zu/c%02zu/file%07zu.%s",
                          folder / 1000, (folder / 20) % 50, folder % 20, i, ext[mix(i) % 7]);
            const double scale = static_cast<double>(mix(i + 3) % 6'000'000) / 1'000'000.0;
            files.push_back(
                {native(name), static_cast<std::int64_t>(std::pow(10.0, scale)) + 1, 0.0});
            if (i % 10 == 0) {
                copies.insert(files.back().path);
            }
            if (i % 30 == 0) {
                ticked.insert(files.back().path);
            }
        }
        tree = std::make_shared<const ostrel::SpaceTree>(files, roots);
        map = std::make_unique<ostrel::SpaceMap>();
        map->resize(1000, 700);
        map->set_marks([this](std::size_t record) {
            ostrel::TileMarks marks;
            marks.copy = copies.contains(files[record].path);
            marks.ticked = marks.copy && ticked.contains(files[record].path);
            return marks;
        });
        map->show();
        Env::settle();
    }
};

// Made once, at the first of these benchmarks, and left to the end of the process: its widget
// must not outlive the application in a static's destructor.
MapEnv& map_env() {
    static MapEnv* e = new MapEnv;
    return *e;
}

// Arg 1: the records in an order no walk gives, each one in another folder than the last.
void BM_map_tree(benchmark::State& state) {
    MapEnv& e = map_env();
    std::vector<FileInfo> shuffled;
    if (state.range(0) == 1) {
        shuffled.reserve(e.files.size());
        for (std::size_t i = 0; i < e.files.size(); ++i) {
            shuffled.push_back(e.files[(i * 50) % e.files.size() + (i * 50) / e.files.size()]);
        }
    }
    const std::vector<FileInfo>& files = state.range(0) == 1 ? shuffled : e.files;
    std::size_t nodes = 0;
    for (auto _ : state) {
        ostrel::SpaceTree tree(files, e.roots);
        nodes = tree.size();
        benchmark::DoNotOptimize(tree);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["node_bytes"] = static_cast<double>(sizeof(ostrel::SpaceNode));
}

// A new result on the map, up to the pixels on the widget.
void BM_map_first_paint(benchmark::State& state) {
    MapEnv& e = map_env();
    for (auto _ : state) {
        e.map->show_scan(nullptr, nullptr);
        e.map->show_scan(&e.files, e.tree);
        e.map->repaint();
    }
    const ostrel::MapLayout& layout = e.map->layout();
    state.counters["tiles"] = static_cast<double>(layout.tiles.size());
    state.counters["bytes_per_tile"] =
        static_cast<double>(layout.tiles.capacity() * sizeof(ostrel::MapTile)) /
        static_cast<double>(std::max<std::size_t>(layout.tiles.size(), 1));
}

// The same result drawn again at another size: layout, picture and paint.
void BM_map_resize(benchmark::State& state) {
    MapEnv& e = map_env();
    e.map->show_scan(&e.files, e.tree);
    int width = 1000;
    for (auto _ : state) {
        width = width == 1000 ? 1017 : 1000;
        e.map->resize(width, 700);
        QResizeEvent resized(QSize(width, 700), QSize(width == 1000 ? 1017 : 1000, 700));
        QCoreApplication::sendEvent(e.map.get(), &resized);
        e.map->repaint();
    }
    state.counters["tiles"] = static_cast<double>(e.map->layout().tiles.size());
}

// The tool tip of a point anywhere on the map: the hit test down the layout and the text.
void BM_map_hover(benchmark::State& state) {
    MapEnv& e = map_env();
    e.map->show_scan(&e.files, e.tree);
    e.map->repaint();
    std::mt19937 random(5);
    std::uniform_int_distribution<int> x(0, 999);
    std::uniform_int_distribution<int> y(0, 699);
    std::size_t tips = 0;
    for (auto _ : state) {
        const QString tip = e.map->tip_at(QPoint(x(random), y(random)));
        tips += tip.isEmpty() ? 0 : 1;
        benchmark::DoNotOptimize(tip);
    }
    state.counters["tips_shown"] =
        static_cast<double>(tips) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_map_legend(benchmark::State& state) {
    MapEnv& e = map_env();
    e.map->show_scan(&e.files, e.tree);
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.map->kind_bytes());
    }
}

} // namespace

BENCHMARK(BM_map_tree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_first_paint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_resize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_hover)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_map_legend)->Unit(benchmark::kMillisecond);

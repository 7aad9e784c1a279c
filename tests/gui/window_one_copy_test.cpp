// The one-copy promise through the window, as a property over random trees: whatever the rules
// and the ticks, the duplicates tab never moves every copy of a group, and whatever either tab
// moves lands in the trash whole. Real files, a real scan, a real (private) trash.
//
// OSTREL_ONE_COPY_SEEDS=N runs N seeds instead of the fixed ones (8, and 200 for the trees seen
// through an overlay).
#include "../core/posix_fixture.h"
#include "gui/dialogs.h"
#include "gui/qpath.h"
#include "gui/text.h"
#include "window_fixture_posix.h"

#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

using namespace fixture;
using ostrel::FileInfo;
using ostrel::Group;
using ostrel::path_text;
using ostrel::T;
using ostrel::test::Mounts;
using ostrel::test::private_mounts;

namespace {

// Random bytes that begin with `seed` itself, so two blobs of different seeds never match.
std::string blob(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng());
    }
    for (std::size_t i = 0; i < 4 && i < size; ++i) {
        s[i] = static_cast<char>(seed >> (8 * i));
    }
    return s;
}

bool on_disk(const path_text& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string url_unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A random tree: groups of equal files (some groups sharing a size), single files, empty files,
// spread over nested folders with random (partly equal) modification times.
// With `aliases`, some files go into the upper folder of an overlay mounted in the tree, so that
// each of them is also seen through the merged view: one file under two paths and two
// identities, which the scan pairs as copies.
struct Tree {
    fs::path root;
    std::map<path_text, std::string> written; // every file and its bytes
    std::vector<std::set<path_text>> groups;  // as made
    std::map<path_text, path_text> alias_of;  // merged view -> upper folder, and back
    fs::path merged;                          // mounted when not empty
    Mounts mounts;

    Tree(const fs::path& at, std::uint32_t seed, bool aliases = false) : root(at) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const char* folders[] = {"", "a", "a/b", "c d", "é", "a/b/deep", "ov/upper"};
        const int last_folder = aliases ? 6 : 5;
        const char* names[] = {"copy", "x", "photo 1.jpg", "50%41", "é-file", "longer-file-name"};
        int serial = 0;
        auto place = [&](const std::string& bytes) {
            const fs::path path = root / folders[pick(0, last_folder)] /
                                  (std::string(names[pick(0, 5)]) + "-" + std::to_string(serial++));
            write_file(path, bytes);
            // Few distinct times, so the time rules meet ties.
            set_mtime(path, 1'600'000'000.0 + 1000.0 * pick(0, 3));
            written[path.native()] = bytes;
            return path.native();
        };
        const std::size_t sizes[] = {4, 100, 4096, 65536, 70000};
        const int group_count = pick(1, 6);
        for (int g = 0; g < group_count; ++g) {
            const std::string bytes =
                blob(sizes[pick(0, 4)], seed * 131 + static_cast<std::uint32_t>(g));
            std::set<path_text> members;
            for (int m = pick(2, 5); m > 0; --m) {
                members.insert(place(bytes));
            }
            groups.push_back(members);
        }
        for (int s = pick(0, 4); s > 0; --s) {
            place(blob(sizes[pick(0, 4)], seed * 131 + 1000 + static_cast<std::uint32_t>(s)));
        }
        for (int e = pick(0, 2); e > 0; --e) {
            place("");
        }
        if (aliases) {
            mount_overlay();
        }
    }

    bool is_alias(const path_text& path) const {
        return !merged.empty() && path.rfind(merged.native() + "/", 0) == 0;
    }

private:
    void mount_overlay() {
        const fs::path ov = root / "ov";
        for (const char* sub : {"lower", "upper", "work", "merged"}) {
            fs::create_directories(ov / sub);
        }
        if (mounts.overlay(ov / "lower", ov / "upper", ov / "work", ov / "merged")) {
            return;
        }
        merged = ov / "merged";
        const path_text upper = (ov / "upper").native() + "/";
        std::map<path_text, std::string> seen;
        for (const auto& [path, bytes] : written) {
            if (path.rfind(upper, 0) == 0) {
                const path_text view = merged.native() + "/" + path.substr(upper.size());
                seen[view] = bytes;
                alias_of[view] = path;
                alias_of[path] = view;
            }
        }
        written.insert(seen.begin(), seen.end());
        for (auto& group : groups) {
            std::set<path_text> views;
            for (const path_text& member : group) {
                if (const auto it = alias_of.find(member); it != alias_of.end()) {
                    views.insert(it->second);
                }
            }
            group.insert(views.begin(), views.end());
        }
        // A file of its own in the upper folder pairs with its view.
        for (const auto& [view, bytes] : seen) {
            const path_text& real = alias_of.at(view);
            const bool grouped = std::any_of(groups.begin(), groups.end(),
                                             [&](const auto& g) { return g.count(real) != 0; });
            if (!grouped && !bytes.empty()) {
                groups.push_back({real, view});
            }
        }
    }
};

std::vector<std::uint32_t> seeds(int count = 8) {
    if (const QByteArray n = qgetenv("OSTREL_ONE_COPY_SEEDS"); !n.isEmpty()) {
        count = n.toInt();
    }
    std::vector<std::uint32_t> out;
    for (int i = 1; i <= count; ++i) {
        out.push_back(static_cast<std::uint32_t>(i * 7919));
    }
    return out;
}

} // namespace

class WindowOneCopyTest : public QObject {
    Q_OBJECT
    PrivateTrash sandbox;
    int groups_checked = 0;
    int selections_checked = 0;
    int files_moved = 0;

    // Where the trash holds each file that it took, by the file's former path.
    // `top`: a volume whose own trash may hold files too, its notes naming paths below it.
    std::map<path_text, fs::path> trashed(const fs::path& top = {}) const {
        std::map<path_text, fs::path> out;
        std::vector<std::pair<fs::path, std::string>> trashes = {{sandbox.trash, ""}};
        if (!top.empty()) {
            trashes.emplace_back(top / (".Trash-" + std::to_string(::getuid())),
                                 top.string() + "/");
        }
        for (const auto& [trash, prefix] : trashes) {
            if (!fs::exists(trash / "info")) {
                continue;
            }
            for (const auto& note : fs::directory_iterator(trash / "info")) {
                std::ifstream in(note.path());
                std::string line;
                while (std::getline(in, line)) {
                    if (line.rfind("Path=", 0) == 0) {
                        out[prefix + url_unescaped(line.substr(5))] =
                            trash / "files" / note.path().stem();
                    }
                }
            }
        }
        return out;
    }

    // Every path moved is gone from its folder and in the trash with the bytes it had.
    void expect_in_trash(const Tree& tree, const std::vector<path_text>& moved) {
        const auto in_trash = trashed();
        for (const path_text& path : moved) {
            QVERIFY2(!on_disk(path), path.c_str());
            const auto it = in_trash.find(path);
            QVERIFY2(it != in_trash.end(), path.c_str());
            QVERIFY2(read_all(it->second) == tree.written.at(path), path.c_str());
        }
    }

    // The duplicates tab's selection never holds every member of a group.
    void expect_a_copy_kept(const ostrel::MainWindow& win) {
        const std::vector<path_text> paths = win.selected_paths();
        const std::set<path_text> chosen(paths.begin(), paths.end());
        QCOMPARE(chosen.size(), paths.size());
        for (const Group& group : ui(win).groups) {
            const auto kept = std::count_if(group.begin(), group.end(), [&](const FileInfo& f) {
                return chosen.count(f.path) == 0;
            });
            QVERIFY(kept >= 1);
        }
        ++selections_checked;
    }

    static void random_ticks(const QTreeView* tree, std::mt19937& rng, double chance) {
        std::bernoulli_distribution flip(chance);
        for (int i = 0; i < group_rows(tree); ++i) {
            for (int j = 0; j < member_count(tree, i); ++j) {
                const QModelIndex child = member_row(tree, i, j);
                if (flip(rng)) {
                    // A user's click: the line recounts.
                    set_ticked(child, !is_ticked(child));
                }
            }
        }
    }

    static void tick_everything(const QTreeView* tree) {
        for (int i = 0; i < group_rows(tree); ++i) {
            for (int j = 0; j < member_count(tree, i); ++j) {
                set_ticked(member_row(tree, i, j), true);
            }
        }
    }

    static std::set<std::set<path_text>> as_sets(const std::vector<Group>& groups) {
        std::set<std::set<path_text>> out;
        for (const Group& g : groups) {
            std::set<path_text> s;
            for (const FileInfo& f : g) {
                s.insert(f.path);
            }
            out.insert(s);
        }
        return out;
    }

    static std::int64_t recorded_size(const std::vector<FileInfo>& files,
                                      const std::vector<path_text>& paths) {
        std::int64_t total = 0;
        for (const path_text& p : paths) {
            for (const FileInfo& f : files) {
                if (f.path == p) {
                    total += f.size;
                }
            }
        }
        return total;
    }

    // Presses the duplicates tab's recycle button with Yes scripted, checks what the window says
    // and returns what it moved.
    // `whole`: every ticked file is expected to move (no file is the view of another).
    std::vector<path_text> recycle_ticked(Window& w, bool whole = true) {
        auto& win = *w.win;
        const std::vector<path_text> paths = win.selected_paths();
        const std::int64_t bytes = recorded_size(ui(win).files, paths);
        ostrel::dialogs::set_next_answer(QMessageBox::Yes);
        w.click(ui(win).rec_btn);
        if (!whole) {
            files_moved += static_cast<int>(paths.size());
            return paths;
        }
        if (paths.empty()) {
            [&] { QCOMPARE(ui(win).status->text(), T("nothing_selected")); }();
        } else {
            [&] {
                QCOMPARE(ostrel::dialogs::last_question(),
                         T("confirm_msg", {{"n", static_cast<long long>(paths.size())},
                                           {"size", ostrel::human(bytes)}}));
                QCOMPARE(ui(win).status->text(),
                         T("recycled", {{"n", static_cast<long long>(paths.size())},
                                        {"size", ostrel::human(bytes)}}));
            }();
        }
        files_moved += static_cast<int>(paths.size());
        return paths;
    }

    // After any recycle: every group made keeps a copy on disk, whole, and the window lists
    // only what is still there.
    void expect_groups_survive(const Tree& tree, const ostrel::MainWindow& win) {
        for (const auto& group : tree.groups) {
            // An overlay's view is no copy of its own: only the files themselves count.
            const auto left = std::count_if(group.begin(), group.end(), [&](const path_text& p) {
                return !tree.is_alias(p) && on_disk(p) && read_all(p) == tree.written.at(p);
            });
            QVERIFY(left >= 1);
        }
        for (const FileInfo& f : ui(win).files) {
            QVERIFY2(on_disk(f.path), f.path.c_str());
        }
    }

private slots:
    void initTestCase() {
        // While the process still has one thread: a private mount namespace can't be entered
        // once threads share its file system view.
        private_mounts();
        sandbox.start();
    }
    void cleanupTestCase() {
        QCOMPARE(sandbox.unexpected_boxes, 0);
        qInfo("%d groups, %d selections checked, %d files moved", groups_checked,
              selections_checked, files_moved);
    }

    void duplicates_tab_keeps_a_copy_of_every_group();
    void duplicates_tab_keeps_a_copy_through_overlay_views();
    void largest_files_tab_moves_every_selected_row();
    void root_and_a_link_to_it_keep_the_only_copy();
    void kept_copy_deleted_before_the_move_holds_the_group_back();
    void copy_in_the_trash_is_not_listed();
    void overlay_view_of_the_kept_copy_is_put_back();
    void changes_while_a_move_runs_are_seen_at_each_file();
    void copy_below_a_linked_root_moves();
    void trash_of_a_bind_mount_is_not_listed();
};

// docker/upper/photo.jpg and the overlay's docker/merged/photo.jpg are one file under two
// identities; the scan pairs them. "Shortest path" keeps upper/ and moves merged/: that takes the
// kept copy with it, so the window must put it back and say so, and the photo stays on disk.
void WindowOneCopyTest::overlay_view_of_the_kept_copy_is_put_back() {
    if (auto why = private_mounts()) {
        QSKIP(why->c_str());
    }
    QTemporaryDir tmp;
    const fs::path docker = fs::path(tmp.path().toStdString()) / "docker";
    for (const char* sub : {"lower", "upper", "work", "merged"}) {
        fs::create_directories(docker / sub);
    }
    write_file(docker / "upper" / "photo.jpg", blob(7000, 5));
    Mounts mounts;
    if (auto why = mounts.overlay(docker / "lower", docker / "upper", docker / "work",
                                  docker / "merged")) {
        QSKIP(why->c_str());
    }
    Window w;
    QVERIFY(w.open_and_scan(docker));
    auto& win = *w.win;
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    win.auto_select(std::string("shortest"));
    QCOMPARE(win.selected_paths(), std::vector<path_text>{native(docker / "merged" / "photo.jpg")});
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    win.recycle_dups();
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 0LL}, {"size", ostrel::human(0)}}) +
                                         "\n" + T("same_file_n", {{"n", 1LL}}));
    QCOMPARE(read_all(docker / "upper" / "photo.jpg"), blob(7000, 5));
    QCOMPARE(read_all(docker / "merged" / "photo.jpg"), blob(7000, 5));
    QVERIFY(!fs::exists(sandbox.trash / "files" / "photo.jpg"));
    // Still listed and ticked, like any file left in place.
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
}

// 1,500 pairs, "keep the oldest"; while the move runs (the window handles events between
// files), a ticked file far down the list is rewritten and the kept copy of another group is
// deleted. The mover looks at each file at its own turn: both groups keep their copy on disk and
// the new work is not in the trash.
void WindowOneCopyTest::changes_while_a_move_runs_are_seen_at_each_file() {
    QTemporaryDir tmp;
    const fs::path root = fs::path(tmp.path().toStdString()) / "scan";
    constexpr int PAIRS = 1500; // all shown: the tree shows 2,000 groups
    for (int i = 0; i < PAIRS; ++i) {
        const std::string bytes = "pair " + std::to_string(i);
        const fs::path old_one = root / "old" / ("f" + std::to_string(i));
        write_file(old_one, bytes);
        write_file(root / "new" / ("f" + std::to_string(i)), bytes);
        QCOMPARE(set_mtime(old_one, 1000000000.0), 0);
    }
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).groups.size(), std::size_t{PAIRS});
    win.auto_select(std::string("oldest"));
    const std::vector<path_text> ticked = win.selected_paths();
    QCOMPARE(ticked.size(), std::size_t{PAIRS});
    // Two files near the end of the move's order, and the copies they pair with.
    const fs::path rewritten(ticked[ticked.size() - 2]);
    const fs::path orphaned(ticked[ticked.size() - 1]);
    const fs::path kept_copy = root / "old" / orphaned.filename();
    bool meddled = false;
    QTimer::singleShot(0, [&] {
        write_file(rewritten, "new work, written while the move ran");
        fs::remove(kept_copy);
        meddled = true;
    });
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    win.recycle_dups();
    QVERIFY(meddled);
    QCOMPARE(read_all(rewritten), std::string("new work, written while the move ran"));
    QVERIFY(on_disk(native(orphaned)));
    QVERIFY(on_disk(native(root / "old" / rewritten.filename())));
    QVERIFY(ui(win).status->text().contains(T("changed_n", {{"n", 2LL}})));
    for (int i = 0; i < PAIRS; ++i) {
        const std::string name = "f" + std::to_string(i);
        QVERIFY2(on_disk(native(root / "old" / name)) || on_disk(native(root / "new" / name)),
                 name.c_str());
    }
}

// A root reached through a link above it (/home a link to /var/home): its copies can be moved,
// since the link is the user's own path, not one met below the root.
void WindowOneCopyTest::copy_below_a_linked_root_moves() {
    QTemporaryDir tmp;
    const fs::path base = fs::path(tmp.path().toStdString());
    write_file(base / "var" / "home" / "u" / "Pictures" / "a" / "p.jpg", blob(8000, 6));
    write_file(base / "var" / "home" / "u" / "Pictures" / "b" / "p.jpg", blob(8000, 6));
    fs::create_directory_symlink(base / "var" / "home", base / "home");
    const fs::path root = base / "home" / "u" / "Pictures";
    QCOMPARE(set_mtime(root / "a" / "p.jpg", 1000000000.0), 0);
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    win.auto_select(std::string("oldest"));
    QCOMPARE(win.selected_paths(), std::vector<path_text>{native(root / "b" / "p.jpg")});
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    win.recycle_dups();
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 1LL}, {"size", ostrel::human(8000)}}));
    QVERIFY(!on_disk(native(root / "b" / "p.jpg")));
    QVERIFY(on_disk(native(root / "a" / "p.jpg")));
    QCOMPARE(trashed().count(native(root / "b" / "p.jpg")), std::size_t{1});
}

// Roots T and a link to T, then "keep shortest path": the link's path to a file is the same
// file, and must never be ticked as its copy.
void WindowOneCopyTest::root_and_a_link_to_it_keep_the_only_copy() {
    QTemporaryDir tmp;
    const fs::path base = fs::path(tmp.path().toStdString());
    const fs::path t = base / "T";
    write_file(t / "only.bin", blob(3000, 1));
    write_file(t / "sub" / "twin.bin", blob(4000, 2));
    write_file(t / "twin.bin", blob(4000, 2)); // a real copy
    fs::create_directory_symlink(t, base / "L");
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    ui(win).minmb->setValue(0);
    win.add_root(QString::fromStdString(t.string()));
    QVERIFY(w.scan(base / "L"));
    QCOMPARE(ui(win).files.size(), std::size_t{3});
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(ui(win).groups[0].size(), std::size_t{2});
    win.auto_select(std::string("shortest"));
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    win.recycle_dups();
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 1LL}, {"size", ostrel::human(4000)}}));
    QVERIFY(on_disk(native(t / "only.bin")));
    // One of the two real copies went to the trash, the other stayed.
    QCOMPARE(int(on_disk(native(t / "twin.bin"))) + int(on_disk(native(t / "sub" / "twin.bin"))),
             1);
    QVERIFY(fs::exists(sandbox.trash / "files" / "twin.bin"));
    // Every record names the file by its direct path, which the trash can move from.
    for (const FileInfo& f : ui(win).files) {
        QVERIFY2(f.path.rfind(native(t) + "/", 0) == 0, f.path.c_str());
    }
}

// Keep the oldest of a/x.bin and b/x.bin, delete the kept one outside the program, press Move:
// b/x.bin stays where it is, still listed, and the status says why.
void WindowOneCopyTest::kept_copy_deleted_before_the_move_holds_the_group_back() {
    QTemporaryDir tmp;
    const fs::path root = fs::path(tmp.path().toStdString()) / "scan";
    write_file(root / "a" / "x.bin", blob(5000, 3));
    write_file(root / "b" / "x.bin", blob(5000, 3));
    QCOMPARE(set_mtime(root / "a" / "x.bin", 1000000000.0), 0);
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    win.auto_select(std::string("oldest"));
    QCOMPARE(win.selected_paths(), std::vector<path_text>{native(root / "b" / "x.bin")});
    fs::remove(root / "a" / "x.bin");
    ostrel::dialogs::set_next_answer(QMessageBox::Yes);
    win.recycle_dups();
    QVERIFY(on_disk(native(root / "b" / "x.bin")));
    QVERIFY(!fs::exists(sandbox.trash / "files" / "x.bin"));
    QCOMPARE(ui(win).status->text(), T("recycled", {{"n", 0LL}, {"size", ostrel::human(0)}}) +
                                         "\n" + T("changed_n", {{"n", 1LL}}));
    // Held back like a failed move: still listed and ticked.
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    QCOMPARE(ui(win).files.size(), std::size_t{2});
    QCOMPARE(win.selected_paths(), std::vector<path_text>{native(root / "b" / "x.bin")});
}

// The user's trash holds a copy of a live file; a scan of the folder above both lists only the
// live one, so no rule can keep the copy in the bin and tick the live file.
void WindowOneCopyTest::copy_in_the_trash_is_not_listed() {
    const fs::path data = sandbox.trash.parent_path();
    write_file(sandbox.trash / "files" / "thrown.bin", blob(6000, 4));
    write_file(data / "live" / "thrown.bin", blob(6000, 4));
    Window w;
    QVERIFY(w.open_and_scan(data));
    auto& win = *w.win;
    QCOMPARE(ui(win).files.size(), std::size_t{1});
    QCOMPARE(ui(win).files[0].path, native(data / "live" / "thrown.bin"));
    QVERIFY(ui(win).groups.empty());
    fs::remove_all(data / "live");
    fs::remove(sandbox.trash / "files" / "thrown.bin");
}

void WindowOneCopyTest::duplicates_tab_keeps_a_copy_of_every_group() {
    for (const std::uint32_t seed : seeds()) {
        const QByteArray label = "seed " + QByteArray::number(seed);
        QTemporaryDir tmp;
        const Tree tree(fs::path(tmp.path().toStdString()) / "scan", seed);
        std::mt19937 rng(seed);
        Window w;
        QVERIFY2(w.open_and_scan(tree.root), label);
        auto& win = *w.win;
        // The scan found exactly the groups made, so the checks below are about them.
        QCOMPARE(as_sets(ui(win).groups),
                 std::set<std::set<path_text>>(tree.groups.begin(), tree.groups.end()));
        groups_checked += static_cast<int>(ui(win).groups.size());

        // Hand ticks alone, then each rule followed by more hand ticks.
        const std::optional<std::string> rules[] = {std::nullopt, "newest", "oldest", "shortest"};
        for (const auto& rule : rules) {
            win.auto_select(rule);
            expect_a_copy_kept(win);
            for (int round = 0; round < 3; ++round) {
                random_ticks(ui(win).tree, rng, 0.4);
                expect_a_copy_kept(win);
            }
        }
        tick_everything(ui(win).tree);
        expect_a_copy_kept(win);

        // A rule and random ticks, recycled; then every remaining box ticked and recycled.
        win.auto_select(rules[1 + seed % 3]);
        random_ticks(ui(win).tree, rng, 0.3);
        std::vector<path_text> moved = recycle_ticked(w);
        expect_groups_survive(tree, win);
        tick_everything(ui(win).tree);
        expect_a_copy_kept(win);
        const std::vector<path_text> more = recycle_ticked(w);
        moved.insert(moved.end(), more.begin(), more.end());
        expect_groups_survive(tree, win);
        expect_in_trash(tree, moved);
        // What stayed is exactly what was not moved.
        for (const auto& [path, bytes] : tree.written) {
            if (std::find(moved.begin(), moved.end(), path) == moved.end()) {
                QVERIFY2(on_disk(path) && read_all(path) == bytes, path.c_str());
            }
        }
        // Every group ticked whole lost all but one copy and is gone from the tree.
        QVERIFY(ui(win).groups.empty());
        QCOMPARE(group_rows(ui(win).tree), 0);
    }
}

// The same promise where some files are also seen through an overlay's merged view: whatever is
// ticked, every content keeps a real copy outside any trash, and whatever left its place is in a
// trash with its bytes, under its own path or its view's.
void WindowOneCopyTest::duplicates_tab_keeps_a_copy_through_overlay_views() {
    if (auto why = private_mounts()) {
        QSKIP(why->c_str());
    }
    // Many seeds by default: the ways two names of one file can be ticked are many.
    for (const std::uint32_t seed : seeds(200)) {
        const QByteArray label = "seed " + QByteArray::number(seed);
        QTemporaryDir tmp;
        const Tree tree(fs::path(tmp.path().toStdString()) / "scan", seed + 7, true);
        if (tree.merged.empty()) {
            QSKIP("overlayfs can't be mounted here");
        }
        std::mt19937 rng(seed);
        Window w;
        QVERIFY2(w.open_and_scan(tree.root), label);
        auto& win = *w.win;
        QCOMPARE(as_sets(ui(win).groups),
                 std::set<std::set<path_text>>(tree.groups.begin(), tree.groups.end()));
        groups_checked += static_cast<int>(ui(win).groups.size());

        const std::optional<std::string> rules[] = {"newest", "oldest", "shortest"};
        win.auto_select(rules[seed % 3]);
        random_ticks(ui(win).tree, rng, 0.3);
        std::vector<path_text> ticked = recycle_ticked(w, false);
        expect_groups_survive(tree, win);
        tick_everything(ui(win).tree);
        expect_a_copy_kept(win);
        const std::vector<path_text> more = recycle_ticked(w, false);
        ticked.insert(ticked.end(), more.begin(), more.end());
        expect_groups_survive(tree, win);

        const auto in_trash = trashed(tree.merged);
        for (const path_text& path : ticked) {
            if (on_disk(path)) {
                continue;
            }
            auto it = in_trash.find(path);
            if (it == in_trash.end()) {
                const auto alias = tree.alias_of.find(path);
                QVERIFY2(alias != tree.alias_of.end(), path.c_str());
                it = in_trash.find(alias->second);
            }
            QVERIFY2(it != in_trash.end(), path.c_str());
            QVERIFY2(read_all(it->second) == tree.written.at(path), path.c_str());
        }
    }
}

void WindowOneCopyTest::largest_files_tab_moves_every_selected_row() {
    for (const std::uint32_t seed : seeds()) {
        const QByteArray label = "seed " + QByteArray::number(seed);
        QTemporaryDir tmp;
        const Tree tree(fs::path(tmp.path().toStdString()) / "scan", seed + 1);
        std::mt19937 rng(seed);
        Window w;
        QVERIFY2(w.open_and_scan(tree.root), label);
        auto& win = *w.win;
        QCOMPARE(ui(win).big->rowCount(), static_cast<int>(tree.written.size()));

        // Random rows, and every copy of the first group whatever else: this tab keeps no copy.
        std::set<path_text> first_group;
        if (!ui(win).groups.empty()) {
            for (const FileInfo& f : ui(win).groups[0]) {
                first_group.insert(f.path);
            }
        }
        std::bernoulli_distribution take(0.4);
        std::vector<path_text> chosen;
        auto* model = ui(win).big->selectionModel();
        for (int row = 0; row < ui(win).big->rowCount(); ++row) {
            const path_text path =
                ostrel::from_qstring(ui(win).big->item(row, 0)->data(Qt::UserRole).toString());
            if (take(rng) || first_group.count(path) != 0) {
                model->select(ui(win).big->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
                chosen.push_back(path);
            }
        }
        const std::int64_t bytes = recorded_size(ui(win).files, chosen);
        ostrel::dialogs::set_next_answer(QMessageBox::Yes);
        win.recycle_big();
        QCOMPARE(ostrel::dialogs::last_question(),
                 T("confirm_big_msg",
                   {{"n", static_cast<long long>(chosen.size())}, {"size", ostrel::human(bytes)}}));
        QCOMPARE(ui(win).status->text(),
                 T("recycled",
                   {{"n", static_cast<long long>(chosen.size())}, {"size", ostrel::human(bytes)}}));
        files_moved += static_cast<int>(chosen.size());
        expect_in_trash(tree, chosen);
        for (const auto& [path, content] : tree.written) {
            if (std::find(chosen.begin(), chosen.end(), path) == chosen.end()) {
                QVERIFY2(on_disk(path) && read_all(path) == content, path.c_str());
            }
        }
        QCOMPARE(ui(win).big->rowCount(), static_cast<int>(tree.written.size() - chosen.size()));
        for (const Group& g : ui(win).groups) {
            for (const FileInfo& f : g) {
                QVERIFY(first_group.count(f.path) == 0);
                QVERIFY(on_disk(f.path));
            }
        }
    }
}

// other/ bind-mounted at R/bb: a copy moved from R/bb goes to R/bb's own trash, which the next scan
// of R must not list, or "the newest" could keep the thrown-away copy and move the live one.
void WindowOneCopyTest::trash_of_a_bind_mount_is_not_listed() {
    if (auto why = private_mounts()) {
        QSKIP(why->c_str());
    }
    QTemporaryDir tmp;
    const fs::path base = fs::path(tmp.path().toStdString());
    const fs::path r = base / "R";
    write_file(r / "a" / "x.bin", blob(9000, 8));
    write_file(base / "other" / "x.bin", blob(9000, 8));
    fs::create_directories(r / "bb");
    QCOMPARE(set_mtime(r / "a" / "x.bin", 1000000000.0), 0);
    Mounts mounts;
    if (auto why = mounts.bind(base / "other", r / "bb")) {
        QSKIP(why->c_str());
    }
    {
        Window w;
        QVERIFY(w.open_and_scan(r));
        auto& win = *w.win;
        QCOMPARE(ui(win).groups.size(), std::size_t{1});
        win.auto_select(std::string("oldest"));
        QCOMPARE(win.selected_paths(), std::vector<path_text>{native(r / "bb" / "x.bin")});
        ostrel::dialogs::set_next_answer(QMessageBox::Yes);
        win.recycle_dups();
        QCOMPARE(ui(win).status->text(),
                 T("recycled", {{"n", 1LL}, {"size", ostrel::human(9000)}}));
        QVERIFY(
            fs::exists(r / "bb" / (".Trash-" + std::to_string(::getuid())) / "files" / "x.bin"));
    }
    // A new live copy, newer than the one in R/a; the thrown-away one must play no part.
    write_file(r / "c" / "x.bin", blob(9000, 8));
    Window w;
    QVERIFY(w.open_and_scan(r));
    auto& win = *w.win;
    for (const FileInfo& f : ui(win).files) {
        QVERIFY2(f.path.find(".Trash-") == path_text::npos, f.path.c_str());
    }
    QCOMPARE(ui(win).groups.size(), std::size_t{1});
    win.auto_select(std::string("newest"));
    QCOMPARE(win.selected_paths(), std::vector<path_text>{native(r / "a" / "x.bin")});
}

QTEST_MAIN(WindowOneCopyTest)
#include "window_one_copy_test.moc"

// Random trees checked against a brute-force model of the walk and the duplicate search. The
// model lists folders recursively with lstat() and compares contents byte by byte, never by hash,
// so a fault in hashing, bucketing, ordering or root handling shows up as a disagreement. The
// model and its trees are POSIX ones: lstat identities, symbolic links, hard links, pipes, names
// that are not UTF-8 and the XDG trash.
//
// CI runs a fixed set of seeds. For a longer run:
//   OSTREL_ORACLE_SEEDS=2000 ./oracle_posix_test        (seeds 1..2000)
//   OSTREL_ORACLE_SEEDS=5000-6000 ./oracle_posix_test   (that range)
#include "core/duplicates.h"
#include "core/folder_sizes.h"
#include "core/records.h"
#include "core/scan.h"
#include "temp_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

using test::TempTree;

constexpr unsigned DEFAULT_SEEDS = 200;

// ---------------------------------------------------------------------------------------------
// The model.

// Lexical form of a POSIX root: absolute against `cwd`, no empty or "." parts, ".." undone.
std::string model_root(const std::string& root, const std::string& cwd) {
    const std::string full = root.starts_with('/') ? root : cwd + "/" + root;
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= full.size()) {
        const std::size_t j = std::min(full.find('/', i), full.size());
        const std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        out += "/" + p;
    }
    return out.empty() ? "/" : out;
}

// The excluded folders: every folder whose path lies in one by its text, and every folder that
// one of them leads to through links, by device and inode, is neither listed nor reached.
struct Exclusions {
    std::vector<std::string> folders; // as model_root spells them
    std::set<std::pair<dev_t, ino_t>> ids;

    Exclusions() = default;
    Exclusions(const std::vector<std::string>& excluded, const std::string& cwd) {
        for (const auto& e : excluded) {
            const std::string folder = model_root(e, cwd);
            folders.push_back(folder);
            struct stat st;
            if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                ids.insert({st.st_dev, st.st_ino});
            }
        }
    }

    bool cover(const std::string& path, const struct stat& st) const {
        for (const auto& folder : folders) {
            if (path == folder || path.starts_with(folder == "/" ? folder : folder + "/")) {
                return true;
            }
        }
        return ids.contains({st.st_dev, st.st_ino});
    }
};

// Folders already reached, by device and inode: a folder reached again by another path (a root
// that is a link to a folder already walked or about to be) is not listed again. The user's
// trash is never listed.
struct Claims {
    std::set<std::pair<dev_t, ino_t>> taken;
    std::pair<dev_t, ino_t> trash{0, 0};

    // False when the folder was reached before or is the trash.
    bool claim(const struct stat& st) {
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        return id != trash && taken.insert(id).second;
    }
};

// A folder's regular files in listing order, then its sub-folders from the last listed back to
// the first, each in the same way. Links are never followed. A sub-folder is claimed as it is
// listed, so of two paths to one folder in one listing the first listed wins.
void model_visit(const std::string& folder, std::int64_t min_size, std::vector<FileInfo>& out,
                 Claims& claims, const Exclusions& excluded) {
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::string> subfolders;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!excluded.cover(path, st) && claims.claim(st)) {
                subfolders.push_back(path);
            }
        } else if (S_ISREG(st.st_mode) && st.st_size >= min_size) {
            out.push_back({path, static_cast<std::int64_t>(st.st_size),
                           static_cast<double>(st.st_mtim.tv_sec) +
                               static_cast<double>(st.st_mtim.tv_nsec) / 1e9});
        }
    }
    ::closedir(d);
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
        model_visit(*it, min_size, out, claims, excluded);
    }
}

std::vector<FileInfo> model_scan(const std::vector<std::string>& roots, std::int64_t min_size,
                                 const std::string& cwd,
                                 const std::vector<std::string>& excluded_folders = {}) {
    const Exclusions excluded(excluded_folders, cwd);
    std::vector<std::string> accepted;
    for (const auto& r : roots) {
        const std::string norm = model_root(r, cwd);
        struct stat st;
        if (std::find(accepted.begin(), accepted.end(), norm) != accepted.end()) {
            continue;
        }
        if (::stat(norm.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        accepted.push_back(norm);
    }
    Claims claims;
    struct stat trash;
    if (const char* data = std::getenv("XDG_DATA_HOME");
        data != nullptr && ::stat((std::string(data) + "/Trash").c_str(), &trash) == 0) {
        claims.trash = {trash.st_dev, trash.st_ino};
    }
    // Roots reached through a link come after the others, so that a folder both reach is
    // listed under its direct path.
    std::stable_partition(accepted.begin(), accepted.end(), [](const std::string& r) {
        char* real = ::realpath(r.c_str(), nullptr);
        const bool linked = real != nullptr && r != real;
        std::free(real);
        return linked;
    });
    std::vector<FileInfo> listed;
    // A root is claimed when its turn comes, after the roots walked before it.
    for (auto it = accepted.rbegin(); it != accepted.rend(); ++it) {
        struct stat st;
        if (::stat(it->c_str(), &st) == 0 && !excluded.cover(*it, st) && claims.claim(st)) {
            model_visit(*it, min_size, listed, claims, excluded);
        }
    }
    // One record per path, at its first place, holding its last record.
    std::vector<FileInfo> out;
    std::map<std::string, std::size_t> at;
    for (const auto& f : listed) {
        auto [it, fresh] = at.emplace(f.path, out.size());
        if (fresh) {
            out.push_back(f);
        } else {
            out[it->second] = f;
        }
    }
    return out;
}

struct ModelResult {
    std::vector<Group> groups;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

// Classes of equal keys in order of first appearance, members in order.
template <class Key>
std::vector<std::vector<std::size_t>> classes(const std::vector<std::size_t>& members,
                                              const std::function<Key(std::size_t)>& key) {
    std::vector<std::vector<std::size_t>> out;
    std::vector<Key> keys;
    for (const std::size_t m : members) {
        const Key k = key(m);
        const auto it = std::find(keys.begin(), keys.end(), k);
        if (it == keys.end()) {
            keys.push_back(k);
            out.push_back({m});
        } else {
            out[static_cast<std::size_t>(it - keys.begin())].push_back(m);
        }
    }
    return out;
}

// The documented order: size buckets by first appearance, within one the classes of equal first
// 64 KiB, within those the classes of equal contents; then a stable sort by wasted bytes.
ModelResult model_duplicates(const std::vector<FileInfo>& files) {
    std::vector<std::string> bytes(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        bytes[i] = files[i].size > 0 ? test::read_file(files[i].path) : std::string();
    }

    std::vector<std::size_t> nonempty;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].size > 0) {
            nonempty.push_back(i);
        }
    }
    const auto by_size =
        classes<std::int64_t>(nonempty, [&](std::size_t i) { return files[i].size; });
    std::int64_t total = 0;
    for (const auto& b : by_size) {
        if (b.size() >= 2) {
            total += 2 * static_cast<std::int64_t>(b.size());
        }
    }
    ModelResult r;
    std::int64_t done = 0;
    for (const auto& b : by_size) {
        if (b.size() < 2) {
            continue;
        }
        done += static_cast<std::int64_t>(b.size());
        const auto by_head = classes<std::string>(
            b, [&](std::size_t i) { return bytes[i].substr(0, std::min(bytes[i].size(), HEAD)); });
        for (const auto& h : by_head) {
            if (h.size() < 2) {
                ++done;
                continue;
            }
            for (std::size_t k = 0; k < h.size(); ++k) {
                r.progress.emplace_back(++done, total);
            }
            for (const auto& same :
                 classes<std::string>(h, [&](std::size_t i) { return bytes[i]; })) {
                if (same.size() < 2) {
                    continue;
                }
                Group g;
                for (const std::size_t i : same) {
                    g.push_back(files[i]);
                }
                r.groups.push_back(std::move(g));
            }
        }
    }
    std::stable_sort(r.groups.begin(), r.groups.end(), [](const Group& a, const Group& b) {
        return a[0].size * static_cast<std::int64_t>(a.size() - 1) >
               b[0].size * static_cast<std::int64_t>(b.size() - 1);
    });
    return r;
}

// ---------------------------------------------------------------------------------------------
// Random trees.

class TreeMaker {
public:
    TreeMaker(const TempTree& t, unsigned seed) : t_(t), rng_(seed) {}

    void build() {
        folders_.push_back("R");
        t_.dir("R");
        const int n_folders = pick(2, 7);
        for (int i = 0; i < n_folders; ++i) {
            const std::string parent = folders_[below(folders_.size())];
            const std::string f = parent + "/" + fresh_name();
            t_.dir(f);
            folders_.push_back(f);
        }
        const int families = pick(2, 6);
        for (int i = 0; i < families; ++i) {
            family();
        }
        const int extras = pick(0, 4);
        for (int i = 0; i < extras; ++i) {
            extra();
        }
        // The user's trash lies inside the tree, holding copies of live files: never listed.
        // A ".Trash-0" that is not at a mount's top is an ordinary folder.
        const std::string data = folders_[below(folders_.size())] + "/" + fresh_name();
        t_.dir(data);
        t_.dir(data + "/Trash");
        t_.dir(data + "/Trash/files");
        folders_.push_back(data);
        ::setenv("XDG_DATA_HOME", t_.path(data).c_str(), 1);
        if (!files_.empty()) {
            const std::string& victim = files_[below(files_.size())];
            t_.file(data + "/Trash/files/" + fresh_name(), test::read_file(t_.path(victim)));
        }
        if (pick(0, 1) == 0) {
            t_.dir(data + "/Trash/files/" + fresh_name()); // a folder in the trash
        }
        const std::string plain = folders_[below(folders_.size())] + "/.Trash-0";
        if (::mkdir(t_.path(plain).c_str(), 0700) == 0 && !files_.empty()) {
            put(plain + "/" + fresh_name(), test::read_file(t_.path(files_[below(files_.size())])));
        }
    }

    // A few root lists over the same tree: nested, repeated, respelled, linked, missing.
    std::vector<std::string> roots() {
        std::vector<std::string> out;
        const int n = pick(1, 4);
        for (int i = 0; i < n; ++i) {
            const std::string f = folders_[below(folders_.size())];
            switch (pick(0, 9)) {
            case 0:
                out.push_back(t_.path(f) + "/");
                break;
            case 1:
                out.push_back(t_.path(f) + "/./");
                break;
            case 2:
                out.push_back(t_.path(f + "/../" + f.substr(f.rfind('/') + 1)));
                break;
            case 3:
                out.push_back(f); // relative to the tree's folder, the working folder
                break;
            case 4:
                out.push_back(t_.path(f + "/no such folder"));
                break;
            case 5:
                if (!files_.empty()) {
                    out.push_back(t_.path(files_[below(files_.size())]));
                    break;
                }
                [[fallthrough]];
            case 6:
                if (pick(0, 3) == 0) {
                    out.push_back(t_.path(data_trash())); // the trash itself as a root
                    break;
                }
                if (!folder_links_.empty()) {
                    out.push_back(t_.path(folder_links_[below(folder_links_.size())]));
                    break;
                }
                [[fallthrough]];
            default:
                out.push_back(t_.path(f));
            }
            if (pick(0, 5) == 0) {
                out.push_back(out.back()); // the same text twice
            }
        }
        return out;
    }

    // Folders of the tree to exclude: none to three, by their path or a respelling of it, or
    // through a link to a folder (the folder it leads to is left out however it is reached).
    std::vector<std::string> excluded() {
        std::vector<std::string> out;
        const int n = pick(0, 3);
        for (int i = 0; i < n; ++i) {
            const std::string f = !folder_links_.empty() && pick(0, 2) == 0
                                      ? folder_links_[below(folder_links_.size())]
                                      : folders_[below(folders_.size())];
            out.push_back(pick(0, 3) == 0 ? t_.path(f) + "//" : t_.path(f));
        }
        return out;
    }

    std::int64_t min_size() {
        static constexpr std::int64_t choices[] = {0, 0, 0, 1, 2, 100, 65536, 65537};
        return choices[below(std::size(choices))];
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    std::string data_trash() const {
        const char* data = std::getenv("XDG_DATA_HOME");
        return std::string(data).substr(t_.root().size() + 1) + "/Trash";
    }

    std::string fresh_name() {
        static const char* const stems[] = {"a",
                                            "b",
                                            "copy",
                                            "x y",
                                            ".hidden",
                                            "...",
                                            "caf\xc3\xa9",
                                            "\xff\xfe",
                                            "bad\x80name",
                                            "\xc3",
                                            "long-name-with-dashes",
                                            "\xe2\x82",
                                            "z"};
        return stems[below(std::size(stems))] + std::string("-") + std::to_string(++serial_);
    }

    std::string file_in_random_folder() {
        return folders_[below(folders_.size())] + "/" + fresh_name();
    }

    std::int64_t random_size() {
        static constexpr std::int64_t sizes[] = {0,     1,     2,     3,           17,    4096,
                                                 65535, 65536, 65537, 65536 + 300, 131073};
        return sizes[below(std::size(sizes))];
    }

    std::string random_bytes(std::int64_t size) {
        std::string s(static_cast<std::size_t>(size), '\0');
        const int kind = pick(0, 4);
        for (auto& c : s) {
            c = kind == 0 ? '\0' : static_cast<char>(rng_() & 0xff); // some all-zero blobs
        }
        return s;
    }

    void put(const std::string& rel, const std::string& bytes) {
        t_.file(rel, bytes);
        files_.push_back(rel);
    }

    // One base blob and its relatives: exact copies, same-size files that differ in the head or
    // only in the tail, and an unrelated blob of the same size.
    void family() {
        const std::int64_t size = random_size();
        const std::string base = random_bytes(size);
        put(file_in_random_folder(), base);
        const int relatives = pick(0, 5);
        for (int i = 0; i < relatives; ++i) {
            std::string v = base;
            const int kind = pick(0, 5);
            if (kind == 3 && size > 0) {
                v[below(std::min<std::size_t>(v.size(), HEAD))] ^= 0x01; // head differs
            } else if (kind == 4 && size > static_cast<std::int64_t>(HEAD)) {
                v[HEAD + below(v.size() - HEAD)] ^= 0x80; // only the tail differs
            } else if (kind == 5 && size > 0) {
                v.back() ^= 0x20; // last byte
            }
            if (pick(0, 7) == 0) {
                v = random_bytes(size);
            }
            put(file_in_random_folder(), v);
        }
    }

    void extra() {
        const std::string rel = file_in_random_folder();
        switch (pick(0, 5)) {
        case 0:
            if (!files_.empty()) {
                t_.link(t_.path(files_[below(files_.size())]), rel); // link to a file
                return;
            }
            break;
        case 1: {
            t_.link(t_.path(folders_[below(folders_.size())]), rel); // link to a folder
            folder_links_.push_back(rel);
            return;
        }
        case 2:
            t_.link(t_.path("nowhere"), rel); // dangling
            return;
        case 3:
            if (!files_.empty()) {
                // A hard link is a regular file of its own name, with the same contents.
                if (::link(t_.path(files_[below(files_.size())]).c_str(), t_.path(rel).c_str()) ==
                    0) {
                    files_.push_back(rel);
                }
                return;
            }
            break;
        case 4:
            ::mkfifo(t_.path(rel).c_str(), 0644); // neither kept nor opened
            return;
        default:
            break;
        }
        t_.dir(rel); // an empty folder
        folders_.push_back(rel);
    }

    const TempTree& t_;
    std::mt19937 rng_;
    std::vector<std::string> folders_;
    std::vector<std::string> files_;
    std::vector<std::string> folder_links_;
    int serial_ = 0;
};

// ---------------------------------------------------------------------------------------------

std::pair<unsigned, unsigned> seed_range() {
    const char* env = std::getenv("OSTREL_ORACLE_SEEDS");
    if (env == nullptr || *env == '\0') {
        return {1, DEFAULT_SEEDS};
    }
    const std::string s = env;
    const auto dash = s.find('-');
    if (dash == std::string::npos) {
        return {1, static_cast<unsigned>(std::stoul(s))};
    }
    return {static_cast<unsigned>(std::stoul(s.substr(0, dash))),
            static_cast<unsigned>(std::stoul(s.substr(dash + 1)))};
}

std::string describe(const std::vector<Group>& groups) {
    std::string out;
    for (const auto& g : groups) {
        out += "[";
        for (const auto& f : g) {
            out += f.path + " (" + std::to_string(f.size) + ") ";
        }
        out += "]\n";
    }
    return out;
}

std::set<std::set<std::string>> as_sets(const std::vector<Group>& groups) {
    std::set<std::set<std::string>> out;
    for (const auto& g : groups) {
        std::set<std::string> s;
        for (const auto& f : g) {
            s.insert(f.path);
        }
        out.insert(s);
    }
    return out;
}

class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& to) {
        char buf[4096];
        if (::getcwd(buf, sizeof buf) != nullptr) {
            before_ = buf;
        }
        if (::chdir(to.c_str()) != 0) {
            throw std::runtime_error("chdir failed");
        }
    }
    ~WorkingFolder() { [[maybe_unused]] int rc = ::chdir(before_.c_str()); }

private:
    std::string before_;
};

// The summary --scan prints.
std::string scan_line(std::size_t files, std::size_t groups, std::int64_t waste) {
    return "files=" + std::to_string(files) + " duplicate_groups=" + std::to_string(groups) +
           " wasted=" + std::to_string(waste) + "\n";
}

// The compact records that --scan reads, and the groups it counts, against the FileInfo ones
// the window, its views and the CSV are made from: every field of every record and member,
// the groups' order, the folder sizes and the summary line.
void expect_compact_records_agree(const std::vector<path_text>& roots, std::int64_t min_size,
                                  const path_text& folder) {
    WalkOptions options;
    options.min_size = min_size;
    const FileRecords records = scan_records(roots, options);
    const std::vector<FileInfo> infos = scan(roots, options);
    ASSERT_EQ(records.size(), infos.size());
    std::vector<FileInfo> made;
    for (std::size_t i = 0; i < records.size(); ++i) {
        made.push_back(records.info(i));
        const FileInfo& a = made.back();
        const FileInfo& b = infos[i];
        ASSERT_EQ(a.path, b.path) << "record " << i;
        ASSERT_EQ(records.path(i), b.path);
        ASSERT_EQ(a.size, b.size) << b.path;
        ASSERT_EQ(a.mtime, b.mtime) << b.path;
        ASSERT_EQ(a.id, b.id) << b.path;
        ASSERT_EQ(a.offline, b.offline) << b.path;
        ASSERT_EQ(a.changed, b.changed) << b.path;
    }
    ASSERT_EQ(folder_sizes(made, folder), folder_sizes(infos, folder));

    const RecordGroups compact = find_duplicate_records(records);
    const std::vector<Group> from_records = groups_of(records, compact);
    const std::vector<Group> from_infos = find_duplicates(infos);
    std::vector<FileInfo> handed = infos;
    const std::vector<Group> taken = find_duplicates(std::move(handed));
    for (const std::vector<Group>* other : {&from_infos, &taken}) {
        ASSERT_EQ(from_records, *other) << "compact:\n"
                                        << describe(from_records) << "FileInfo:\n"
                                        << describe(*other);
        for (std::size_t g = 0; g < from_records.size(); ++g) {
            for (std::size_t m = 0; m < from_records[g].size(); ++m) {
                ASSERT_EQ(from_records[g][m].id, (*other)[g][m].id) << (*other)[g][m].path;
                ASSERT_EQ(from_records[g][m].offline, (*other)[g][m].offline);
            }
        }
    }
    EXPECT_EQ(scan_line(records.size(), compact.size(), wasted(records, compact)),
              scan_line(infos.size(), from_infos.size(), wasted(from_infos)));
}

// Trees the random ones seldom or never hold, each compared as above.
TEST(Oracle, CompactRecordsAgreeOnEdgeTrees) {
    const std::string long_name(255, 'n');
    const std::string content = test::pattern(3000, 7);
    struct Case {
        const char* name;
        std::function<std::vector<path_text>(const TempTree&)> make;
        std::size_t files;
        std::size_t groups;
    };
    const std::vector<Case> cases = {
        {"names that are not UTF-8",
         [&](const TempTree& t) {
             t.dir("R");
             t.dir("R/\xc3(");
             t.file("R/\xc3(/\xff\xfe.a", content);
             t.file("R/b\x80", content);
             t.file("R/\xc3(/plain", "other");
             return std::vector<path_text>{t.path("R")};
         },
         3, 1},
        {"names of 255 bytes in a path of 3,000",
         [&](const TempTree& t) {
             std::string deep = "R";
             t.dir(deep);
             for (int i = 0; i < 12; ++i) {
                 deep += "/" + std::string(249, static_cast<char>('a' + i));
                 t.dir(deep);
             }
             t.file(deep + "/" + long_name, content);
             t.file("R/" + long_name, content);
             return std::vector<path_text>{t.path("R")};
         },
         2, 1},
        {"several roots, one inside another and one named twice",
         [&](const TempTree& t) {
             t.dir("R");
             t.dir("R/in");
             t.dir("R/in/deeper");
             t.dir("S");
             t.file("R/top", content);
             t.file("R/in/mid", content);
             t.file("R/in/deeper/low", content);
             t.file("S/beside", content);
             return std::vector<path_text>{t.path("R/in"), t.path("R"), t.path("S"),
                                           t.path("R/in") + "/"};
         },
         4, 1},
        {"a root that is a file",
         [&](const TempTree& t) {
             t.dir("R");
             return std::vector<path_text>{t.file("R/alone", content)};
         },
         0, 0},
        {"empty folders",
         [&](const TempTree& t) {
             for (const char* folder : {"R", "R/a", "R/a/b", "R/a/b/c", "R/d"}) {
                 t.dir(folder);
             }
             return std::vector<path_text>{t.path("R")};
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        ::setenv("XDG_DATA_HOME", t.path("data").c_str(), 1);
        const std::vector<path_text> roots = c.make(t);
        expect_compact_records_agree(roots, 0, t.root());
        const FileRecords records = scan_records(roots);
        EXPECT_EQ(records.size(), c.files);
        EXPECT_EQ(find_duplicate_records(records).size(), c.groups);
    }
    ::unsetenv("XDG_DATA_HOME");
}

TEST(Oracle, ExcludedFoldersLeaveOutExactlyTheirFiles) {
    // Every fourth seed of the range: the walk's order is checked in full above, this checks
    // only what the exclusions leave out.
    const auto [first, last] = seed_range();
    for (unsigned seed = first; seed <= last; seed += 4) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempTree t;
        TreeMaker maker(t, seed);
        maker.build();
        WorkingFolder cwd(t.root());
        for (int round = 0; round < 2; ++round) {
            const std::vector<std::string> roots = maker.roots();
            const std::vector<std::string> excluded = maker.excluded();
            const std::int64_t min_size = maker.min_size();
            std::string trace = "roots:";
            for (const auto& r : roots) {
                trace += " [" + r + "]";
            }
            trace += " excluded:";
            for (const auto& e : excluded) {
                trace += " [" + e + "]";
            }
            SCOPED_TRACE(trace);

            const std::vector<FileInfo> expected = model_scan(roots, min_size, t.root(), excluded);
            const std::vector<FileInfo> found = scan({roots.begin(), roots.end()}, min_size, {}, {},
                                                     nullptr, {excluded.begin(), excluded.end()});
            ASSERT_EQ(found, expected);
        }
    }
}

TEST(Oracle, RandomTreesAgreeWithTheModel) {
    const auto [first, last] = seed_range();
    std::size_t trees = 0, cases = 0, files = 0, groups = 0, members = 0;
    for (unsigned seed = first; seed <= last; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempTree t;
        TreeMaker maker(t, seed);
        maker.build();
        WorkingFolder cwd(t.root());
        ++trees;
        for (int round = 0; round < 4; ++round) {
            const std::vector<std::string> roots = maker.roots();
            const std::int64_t min_size = maker.min_size();
            std::string trace = "min_size " + std::to_string(min_size) + ", roots:";
            for (const auto& r : roots) {
                trace += " [" + r + "]";
            }
            SCOPED_TRACE(trace);
            ++cases;

            const std::vector<FileInfo> expected = model_scan(roots, min_size, t.root());
            const std::vector<FileInfo> found = scan({roots.begin(), roots.end()}, min_size);
            ASSERT_EQ(found.size(), expected.size());
            for (std::size_t i = 0; i < found.size(); ++i) {
                ASSERT_EQ(found[i].path, expected[i].path) << "record " << i;
                ASSERT_EQ(found[i].size, expected[i].size) << found[i].path;
                ASSERT_DOUBLE_EQ(found[i].mtime, expected[i].mtime) << found[i].path;
            }

            const ModelResult model = model_duplicates(expected);
            std::vector<std::pair<std::int64_t, std::int64_t>> progress;
            const std::vector<Group> dups =
                find_duplicates(found, [&](std::int64_t done, std::int64_t total) {
                    progress.emplace_back(done, total);
                });
            ASSERT_EQ(as_sets(dups), as_sets(model.groups)) << "found:\n"
                                                            << describe(dups) << "model:\n"
                                                            << describe(model.groups);
            ASSERT_EQ(dups, model.groups) << "order differs. found:\n"
                                          << describe(dups) << "model:\n"
                                          << describe(model.groups);
            ASSERT_EQ(progress, model.progress);

            std::int64_t waste = 0;
            for (const auto& g : model.groups) {
                waste += g[0].size * static_cast<std::int64_t>(g.size() - 1);
            }
            ASSERT_EQ(wasted(dups), waste);
            expect_compact_records_agree({roots.begin(), roots.end()}, min_size, t.root());
            if (HasFatalFailure()) {
                return;
            }

            files += found.size();
            groups += dups.size();
            for (const auto& g : dups) {
                members += g.size();
            }
        }
    }
    ::unsetenv("XDG_DATA_HOME");
    std::cout << "oracle: seeds " << first << ".." << last << ", " << trees << " trees, " << cases
              << " cases, " << files << " records, " << groups << " groups, " << members
              << " group members\n";
    RecordProperty("trees", static_cast<int>(trees));
    RecordProperty("cases", static_cast<int>(cases));
}

} // namespace
} // namespace ostrel

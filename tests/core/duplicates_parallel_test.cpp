// find_duplicates with several reader threads must look, to its caller, exactly like the search
// on one thread: same groups, same progress values on the calling thread, the cancel callback
// asked on the calling thread in the same places (only heads of later size groups may be read
// before theirs), and no thread left behind.
#include "core/duplicates.h"
#include "core/keep.h"
#include "core/reader_pool.h"
#include "core/scan.h"
#include "temp_tree.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace ostrel {
namespace {

using test::pattern;
using test::TempTree;
using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;

FileInfo make(const TempTree& t, const std::string& name, const std::string& content) {
    return {t.file(name, content), static_cast<std::int64_t>(content.size()), 0};
}

using test::thread_count;
using test::threads_now;

// The thread count with no search running, after one search has run: sanitizers start a thread
// of their own with the first thread the process makes.
std::size_t threads_at_rest(const FileInfo& x, const FileInfo& y,
                            const SearchOptions& options = {}) {
    find_duplicates({x, y}, options);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return threads_now();
}

SearchOptions on(unsigned readers) {
    SearchOptions options;
    options.readers = readers;
    return options;
}

// The hashes started, as (path, full), in the order the hook saw them, of the searches given
// the options watch() makes.
class Started {
public:
    SearchOptions watch(SearchOptions options) {
        options.on_hash_start = [this](const path_text& p, bool full) {
            std::lock_guard lock(mutex_);
            list_.emplace_back(p, full);
        };
        return options;
    }
    std::vector<std::pair<path_text, bool>> list() {
        std::lock_guard lock(mutex_);
        return list_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<path_text, bool>> list_;
};

// Several size groups, files below, at and above the head and the chunk, copies, files that
// differ only in their last byte and files that differ in their first.
// `past_chunk`: with files longer than a CHUNK, whose full hashes also poll between blocks.
std::vector<FileInfo> mixed_tree(const TempTree& t, int scale = 1, bool past_chunk = true) {
    std::vector<FileInfo> files;
    const std::size_t sizes[] = {100, HEAD - 1, HEAD, HEAD + 1, 3 * HEAD, CHUNK + 7, 5000};
    int n = 0;
    for (int round = 0; round < scale; ++round) {
        for (const std::size_t size : sizes) {
            if (size > CHUNK && !past_chunk) {
                continue;
            }
            const std::size_t sz = size + static_cast<std::size_t>(round) * 13;
            const std::string base = pattern(sz, static_cast<unsigned>(sz));
            std::string last = base, first = base;
            last.back() ^= 1;
            first.front() ^= 1;
            const std::string contents[] = {base, last, base, first, base, last};
            for (const auto& c : contents) {
                files.push_back(make(t, "f" + std::to_string(n++), c));
            }
        }
        files.push_back(make(t, "alone" + std::to_string(round), pattern(777 + round, 9)));
    }
    return files;
}

struct Outcome {
    std::vector<Group> groups;
    Calls calls;
    int polls = 0;
};

Outcome run(const std::vector<FileInfo>& files, const SearchOptions& options) {
    Outcome o;
    const auto caller = std::this_thread::get_id();
    o.groups = find_duplicates(
        files, options,
        [&](std::int64_t d, std::int64_t n) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            o.calls.emplace_back(d, n);
        },
        [&] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            ++o.polls;
            return false;
        });
    return o;
}

TEST(ParallelDuplicates, WorkedExampleOnSeveralReaders) {
    TempTree t;
    const std::string a = pattern(100, 1), b = pattern(200, 2);
    std::string a3 = a;
    a3[10] ^= 1;
    const auto a1 = make(t, "a1", a), b1 = make(t, "b1", b), a2 = make(t, "a2", a),
               a3r = make(t, "a3", a3), b2 = make(t, "b2", b);
    const std::size_t before = threads_at_rest(a1, a2);
    for (const unsigned readers : {2u, 4u, 8u}) {
        const Outcome o = run({a1, b1, a2, a3r, b2}, on(readers));
        EXPECT_EQ(o.calls, (Calls{{4, 10}, {5, 10}, {9, 10}, {10, 10}})) << readers;
        EXPECT_EQ(o.groups, (std::vector<Group>{{b1, b2}, {a1, a2}})) << readers;
        EXPECT_EQ(o.polls, 9) << readers;
        EXPECT_EQ(thread_count(before), before) << readers;
    }
}

TEST(ParallelDuplicates, ManyReadersMatchOne) {
    TempTree t;
    const auto files = mixed_tree(t, 4);
    const Outcome one = run(files, on(1));
    ASSERT_FALSE(one.groups.empty());
    for (const unsigned readers : {3u, 16u}) {
        const Outcome many = run(files, on(readers));
        EXPECT_EQ(many.groups, one.groups) << readers;
        EXPECT_EQ(many.calls, one.calls) << readers;
        // Its polls differ where a full hash runs past a CHUNK: it polls as often as the readers
        // finish its blocks. ReadingAheadKeepsThePollsAndTheProgress counts them on shorter files.
    }
}

// On any number of readers the cancel callback is asked as many times as on one thread, and the
// progress callback gets the same calls. (Files of no more than a CHUNK: a longer one's full hash
// polls between its blocks too, as often as the readers finish them.)
TEST(ParallelDuplicates, ReadingAheadKeepsThePollsAndTheProgress) {
    TempTree t;
    const auto files = mixed_tree(t, 3, false);
    auto run_on = [&](unsigned readers) {
        std::pair<Calls, std::int64_t> out; // the progress calls, the polls
        find_duplicates(
            files, on(readers),
            [&](std::int64_t d, std::int64_t n) { out.first.emplace_back(d, n); },
            [&] {
                ++out.second;
                return false;
            });
        return out;
    };
    const auto one = run_on(1);
    ASSERT_GT(one.second, 40);
    for (unsigned readers : {2u, 4u, 8u}) {
        const auto many = run_on(readers);
        EXPECT_EQ(many.first, one.first) << readers << " readers";
        EXPECT_EQ(many.second, one.second) << readers << " readers";
    }
}

// Two heads of one key are only candidates: with every head key made equal, the full stage alone
// must tell the files apart, whether they differ in the head, in the first block past it, in a
// middle block or in the last byte, and find the same groups as with the real keys, in the order
// hashing gives: by wasted bytes, then by each content's first file. Sizes of a file keyed by its
// whole digest, of a longer one the head read takes whole, of one a little longer than the head,
// and of ones past one and two CHUNKs; buckets of two to four (compared byte by byte) and of five
// to seven (hashed).
TEST(ParallelDuplicates, EqualHeadKeysLeaveTheFullStageToTellFilesApart) {
    struct Case {
        const char* name;
        // per file: 0 the base, 1 its head changed, 2 past the head, 3 the last byte, 4 the middle
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {"a pair apart in the head", {0, 1}},
        {"a pair apart past the head", {0, 2}},
        {"a pair apart in the last byte", {0, 3}},
        {"an equal pair", {0, 0}},
        {"three, two equal", {1, 0, 0}},
        {"three equal", {0, 0, 0}},
        {"three apart in three places", {2, 4, 3}},
        {"four, two classes", {2, 0, 2, 0}},
        {"five, split late", {3, 0, 4, 3, 0}},
        {"six, one apart in the middle", {0, 0, 0, 4, 0, 0}},
        {"six, three classes", {4, 3, 4, 0, 3, 0}},
        {"each kind, some twice", {0, 1, 2, 3, 0, 3, 4}},
    };
    for (const std::size_t size :
         {std::size_t{1000}, HEAD / 2, HEAD + 1000, CHUNK + HEAD + 5, 2 * CHUNK + HEAD + 5}) {
        const std::string base = pattern(size, static_cast<unsigned>(size));
        for (const Case& c : cases) {
            TempTree t;
            std::vector<FileInfo> files;
            for (std::size_t i = 0; i < c.kinds.size(); ++i) {
                std::string content = base;
                const std::size_t at[] = {0, 10, std::min(HEAD + 10, size / 2 + 10), size - 1,
                                          size / 2 + 7};
                if (c.kinds[i] != 0) {
                    content[at[c.kinds[i]]] ^= 1;
                }
                files.push_back(make(t, "f" + std::to_string(i), content));
            }
            for (const unsigned readers : {1u, 4u}) {
                SCOPED_TRACE(std::to_string(size) + " bytes, " + c.name + ", " +
                             std::to_string(readers) + " readers");
                SearchOptions alike = on(readers);
                alike.same_head_keys = true;
                const Outcome real = run(files, on(readers));
                const Outcome seamed = run(files, alike);
                // The same groups; their order follows the head buckets, one bucket here.
                const auto sorted = [](const std::vector<Group>& groups) {
                    std::vector<std::vector<path_text>> out;
                    for (const Group& g : groups) {
                        auto& paths = out.emplace_back();
                        for (const FileInfo& f : g) {
                            paths.push_back(f.path);
                        }
                    }
                    std::sort(out.begin(), out.end());
                    return out;
                };
                EXPECT_EQ(sorted(seamed.groups), sorted(real.groups));
                // And what the groups must be: the equal files of each kind, the larger groups
                // first, then by their first files.
                std::map<int, Group> by_kind;
                for (std::size_t i = 0; i < c.kinds.size(); ++i) {
                    by_kind[c.kinds[i]].push_back(files[i]);
                }
                std::vector<Group> expected;
                for (const auto& [kind, members] : by_kind) {
                    if (members.size() > 1) {
                        expected.push_back(members);
                    }
                }
                const auto place = [&](const FileInfo& f) {
                    return std::find(files.begin(), files.end(), f) - files.begin();
                };
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const Group& x, const Group& y) {
                                     return x.size() != y.size() ? x.size() > y.size()
                                                                 : place(x[0]) < place(y[0]);
                                 });
                EXPECT_EQ(seamed.groups, expected);
                // One thread's progress calls, however the bucket was settled: a step for each
                // full read, after the heads.
                const auto n = static_cast<std::int64_t>(files.size());
                Calls steps;
                for (std::int64_t i = 1; i <= n; ++i) {
                    steps.emplace_back(n + i, 2 * n);
                }
                EXPECT_EQ(seamed.calls, steps);
                for (const Group& g : seamed.groups) {
                    const auto kind = [&](const FileInfo& f) {
                        return c.kinds[static_cast<std::size_t>(
                            std::find(files.begin(), files.end(), f) - files.begin())];
                    };
                    for (const FileInfo& f : g) {
                        EXPECT_EQ(kind(f), kind(g.front()));
                    }
                }
            }
        }
    }
}

// Heads may be read before their polls, and only heads: at the k-th poll no full hash has started
// that one thread would not have started before it, and no more than HEADS_AHEAD heads beyond
// those. Once a poll answers true nothing more is opened, and the search has ended with every
// thread gone.
TEST(ParallelDuplicates, OnlyHeadsRunAheadOfTheirPollsAndAStopOpensNothingMore) {
    TempTree t;
    // Files of no more than a CHUNK, so that the k-th poll is the same one on any number of
    // readers (see ReadingAheadKeepsThePollsAndTheProgress).
    const auto files = mixed_tree(t, 3, false);
    Started started;
    // On one thread: what had been started when each poll came.
    std::vector<std::size_t> started_at_poll;
    find_duplicates(files, started.watch(on(1)), {}, [&] {
        started_at_poll.push_back(started.list().size());
        return false;
    });
    const auto sequential = started.list();
    auto prefix = [&](std::size_t k) { // started before the k-th poll (from 1)
        return std::vector<std::pair<path_text, bool>>(
            sequential.begin(), sequential.begin() + static_cast<long>(started_at_poll[k - 1]));
    };
    // What was started beyond the prefix: heads alone, and few enough.
    auto beyond_is_heads_ahead = [&](const std::vector<std::pair<path_text, bool>>& seen,
                                     std::size_t k) {
        auto rest = seen;
        auto before = prefix(k);
        std::sort(rest.begin(), rest.end());
        std::sort(before.begin(), before.end());
        std::vector<std::pair<path_text, bool>> extra;
        std::set_difference(rest.begin(), rest.end(), before.begin(), before.end(),
                            std::back_inserter(extra));
        return extra.size() <= HEADS_AHEAD &&
               std::none_of(extra.begin(), extra.end(), [](const auto& e) { return e.second; });
    };
    const std::size_t polls = started_at_poll.size();
    ASSERT_GT(polls, 40u);

    const std::size_t before = threads_at_rest(files[0], files[2], on(4));
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    {
        Started seen;
        std::size_t k = 0;
        find_duplicates(files, seen.watch(on(4)), {}, [&] {
            ++k;
            settle();
            EXPECT_TRUE(beyond_is_heads_ahead(seen.list(), k)) << "poll " << k;
            return false;
        });
        EXPECT_EQ(k, polls);
    }
    for (std::size_t k = 1; k <= polls; k += 3) {
        Started seen;
        std::size_t calls = 0;
        EXPECT_THROW(find_duplicates(files, seen.watch(on(4)), {},
                                     [&] {
                                         if (++calls < k) {
                                             return false;
                                         }
                                         settle();
                                         return true;
                                     }),
                     Cancelled);
        EXPECT_EQ(calls, k);
        const auto after = seen.list();
        EXPECT_TRUE(beyond_is_heads_ahead(after, k)) << "stop at " << k;
        EXPECT_EQ(thread_count(before), before) << "stop at " << k;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(seen.list(), after) << "stop at " << k;
    }
}

TEST(ParallelDuplicates, StopDuringALongHashAbandonsIt) {
    TempTree t;
    const std::string big = pattern(8 * CHUNK, 5);
    const auto x = make(t, "x", big), y = make(t, "y", big);
    const std::size_t before = threads_at_rest(x, y, on(4));
    Started seen;
    int polls = 0;
    // Poll 4 guards y's full hash; x's was handed out at poll 3.
    EXPECT_THROW(find_duplicates({x, y}, seen.watch(on(4)), {}, [&] { return ++polls == 4; }),
                 Cancelled);
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(thread_count(before), before);
    const auto after = seen.list();
    // Both heads, and x's full hash if a reader picked it up before the stop; never y's.
    EXPECT_GE(after.size(), 2u);
    EXPECT_LE(after.size(), 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.list(), after);
}

// Whether a head read reached the end is judged by the read, whatever size the walk recorded: a
// small file it took whole is keyed by its whole digest and not opened a second time; one near
// the head's length, and any longer, is keyed by its head and read again.
TEST(ParallelDuplicates, SecondReadOnlyPastTheHead) {
    for (const unsigned readers : {1u, 4u}) {
        TempTree t;
        std::vector<FileInfo> files;
        for (const std::size_t size : {HEAD - 1, HEAD, HEAD + 1, std::size_t{1000}}) {
            const std::string bytes = pattern(size, 3);
            files.push_back(make(t, std::to_string(size) + "a", bytes));
            files.push_back(make(t, std::to_string(size) + "b", bytes));
        }
        // Walked at 100 bytes, now longer than the head and different in their last byte.
        std::string grown = pattern(HEAD + 100, 4), other = grown;
        other.back() ^= 1;
        files.push_back({t.file("grown1", grown), 100, 0});
        files.push_back({t.file("grown2", other), 100, 0});
        // Walked past the head, now short.
        files.push_back({t.file("shrunk1", "tiny"), 3 * HEAD, 0});
        files.push_back({t.file("shrunk2", "tiny"), 3 * HEAD, 0});

        Started started;
        const auto groups = find_duplicates(files, started.watch(on(readers)));
        ASSERT_EQ(groups.size(), 5u) << readers;
        EXPECT_EQ(groups[0], (Group{files[10], files[11]})) << readers; // shrunk: 3 x HEAD
        EXPECT_EQ(groups[1], (Group{files[4], files[5]})) << readers;   // HEAD + 1
        EXPECT_EQ(groups[2], (Group{files[2], files[3]})) << readers;   // HEAD
        EXPECT_EQ(groups[3], (Group{files[0], files[1]})) << readers;   // HEAD - 1
        EXPECT_EQ(groups[4], (Group{files[6], files[7]})) << readers;   // 1000
        std::map<path_text, int> full;
        for (const auto& [path, is_full] : started.list()) {
            full[path] += is_full;
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Both grown files too; the shrunk ones and those of 1000 bytes are only checked.
            const bool again = i <= 5 || i == 8 || i == 9;
            EXPECT_EQ(full[files[i].path], again ? 1 : 0) << files[i].path;
        }
    }
}

// A file rewritten after its head was read is hashed again from its start, not continued from
// the old head; in a pair and in buckets of up to four, whose bytes are compared rather than
// hashed, and in one of five, which is hashed.
TEST(ParallelDuplicates, FileChangedBetweenHeadAndFullRead) {
    for (const unsigned readers : {1u, 4u}) {
        for (const std::size_t n : {2u, 3u, 4u, 5u}) {
            TempTree t;
            const std::string same = pattern(2 * HEAD, 6);
            std::vector<FileInfo> files;
            for (std::size_t i = 0; i < n; ++i) {
                files.push_back(make(t, "f" + std::to_string(i), same));
                // An old modification time, so that the rewrite shows even on a coarse file clock.
                test::set_mtime(files.back().path, 1000000000);
            }
            const FileInfo a = files.front();
            std::string changed = same;
            changed[0] ^= 1;
            std::once_flag once;
            SearchOptions options = on(readers);
            options.on_hash_start = [&](const path_text& p, bool full) {
                // Once every head has been read, before any full read: a reader starting another
                // file's full hash waits here until the rewrite is done.
                if (full) {
                    std::call_once(once, [&] { test::write_file(a.path, changed); });
                }
                (void)p;
            };
            if (n == 2) {
                std::swap(files[0], files[1]);
            }
            const auto groups = find_duplicates(files, options);
            std::vector<Group> expected;
            if (n > 2) {
                expected.emplace_back(files.begin() + 1, files.end());
            }
            EXPECT_EQ(groups, expected) << readers << " readers, " << n << " files";
        }
    }
}

// A member that can't be opened for its full read drops out, and one rewritten in place while the
// bucket is read is told apart by the bytes read; the others still form their group, whether the
// bucket is compared byte by byte or hashed.
TEST(ParallelDuplicates, MemberLostOrRewrittenDuringTheFullRead) {
    enum What { gone, rewritten };
    for (const What what : {gone, rewritten}) {
        for (const std::size_t n : {3u, 4u, 5u}) {
            // A bucket that is hashed reads each file whole on its own reader, so the rewrite
            // lands before that file is read only when one thread reads them in turn.
            for (const unsigned readers : {1u, 4u}) {
                if (what == rewritten && n == 5 && readers != 1) {
                    continue;
                }
                SCOPED_TRACE(std::to_string(what) + ", " + std::to_string(n) + " files, " +
                             std::to_string(readers) + " readers");
                TempTree t;
                const std::string same = pattern(2 * CHUNK + 100, 9);
                std::vector<FileInfo> files;
                for (std::size_t i = 0; i < n; ++i) {
                    files.push_back(make(t, "f" + std::to_string(i), same));
                }
                const path_text victim = files[1].path;
                std::once_flag once;
                SearchOptions options = on(readers);
                if (what == gone) {
                    options.on_hash_start = [&](const path_text&, bool full) {
                        if (full) {
                            std::call_once(once, [&] { std::filesystem::remove(victim); });
                        }
                    };
                } else {
                    // After the first block, before the next: its last byte, in place.
                    options.on_block = [&] {
                        std::call_once(once, [&] {
                            std::fstream f(std::filesystem::path(victim),
                                           std::ios::in | std::ios::out | std::ios::binary);
                            f.seekp(static_cast<std::streamoff>(same.size() - 1));
                            f.put(static_cast<char>(same.back() ^ 1));
                        });
                    };
                }
                Group expected = files;
                expected.erase(expected.begin() + 1);
                EXPECT_EQ(find_duplicates(files, options), std::vector<Group>{expected});
            }
        }
    }
}

// Each member carries the identity of the file its digest was read from: hard links share one,
// and a copy replaced by another file after the walk carries the new file's, on both sides of the
// head size and on every reader count.
TEST(ParallelDuplicates, MembersCarryTheIdentityOfTheHashedFile) {
    for (const unsigned readers : {1u, 4u}) {
        for (const std::size_t size : {std::size_t{100}, 3 * HEAD}) {
            SCOPED_TRACE(std::to_string(readers) + " readers, " + std::to_string(size) + " bytes");
            TempTree t;
            const std::string same = pattern(size, 21);
            const auto a = make(t, "a", same), c = make(t, "c", same);
            std::filesystem::create_hard_link(a.path, t.path("b"));
            const FileInfo b{t.path("b"), a.size, 0};
            // c is replaced after the walk by a new file with the same bytes.
            const auto old = _on_disk(c.path);
            ASSERT_TRUE(old.has_value());
            t.file("c.new", same);
            std::filesystem::rename(t.path("c.new"), c.path);

            const auto groups = find_duplicates({a, b, c}, on(readers));
            ASSERT_EQ(groups, (std::vector<Group>{{a, b, c}}));
            for (const FileInfo& m : groups[0]) {
                const auto now = _on_disk(m.path);
                ASSERT_TRUE(now.has_value()) << m.path;
                ASSERT_TRUE(m.id.has_value()) << m.path;
                EXPECT_EQ(*m.id, now->id) << m.path;
            }
            EXPECT_EQ(groups[0][0].id, groups[0][1].id);
            EXPECT_NE(groups[0][2].id->index, old->id.index);
        }
    }
}

// A file the head read took whole and that was rewritten before the full stage is hashed again,
// not grouped by the digest of its old contents.
TEST(ParallelDuplicates, SmallFileChangedAfterItsHeadWasRead) {
    for (const unsigned readers : {1u, 4u}) {
        TempTree t;
        const std::string same = pattern(HEAD / 2, 8);
        const auto a = make(t, "a", same), b = make(t, "b", same), c = make(t, "c", same);
        for (const auto& f : {a, b, c}) {
            test::set_mtime(f.path, 1000000000);
        }
        std::string changed = same;
        changed[0] ^= 1;
        // Polls 1 to 3 guard the heads, poll 4 a's full stage: by then every head was read.
        int polls = 0;
        const auto groups = find_duplicates({a, b, c}, on(readers), {}, [&] {
            if (++polls == 4) {
                test::write_file(a.path, changed);
            }
            return false;
        });
        EXPECT_EQ(groups, (std::vector<Group>{{b, c}})) << readers;
    }
}

// A search that learns nothing: it only turns on the full stage's ways of a search with a cache.
class ForgetfulCache final : public DigestCache {
public:
    std::optional<KnownDigests> find(const FileVersion&) override { return std::nullopt; }
    void keep(const FileVersion&, const KnownDigests&) override {}
};

// A stop asked for while huge files are hashed ends the search within a block on every reader,
// with the calling thread waiting for them as much as with it hashing alone, in each of the full
// stage's loops over blocks: two files compared, a few compared together, more than that hashed
// one by one, and two compared while they are hashed for a cache.
TEST(ParallelDuplicates, StopInsideHugeFilesEndsWithinABlock) {
    struct Case {
        const char* name;
        int files;
        bool cache;
    };
    // Without a cache the search compares as many files together as a reader has large buffers.
    constexpr int together = static_cast<int>(MAX_LARGE_BUFFERS);
    const Case cases[] = {
        {"two compared", 2, false},
        {"compared together", together, false},
        {"hashed one by one", together + 1, false},
        {"two compared and hashed", 2, true},
    };
    for (const Case& c : cases) {
        for (const unsigned readers : {1u, 4u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << readers << " readers");
            TempTree t;
            // Sparse on POSIX (and under Wine), so that they cost nothing on disk there; on
            // Windows an extended file takes its space, but is not written. All zeros, so that
            // all of them form one group.
            constexpr std::int64_t size = std::int64_t{256} << 20;
            std::vector<FileInfo> files;
            for (int i = 0; i < c.files; ++i) {
                const path_text p = t.file("huge" + std::to_string(i));
                std::filesystem::resize_file(p, size);
                files.push_back({p, size, 0});
            }
            std::mutex mutex;
            int blocks = 0; // guarded by mutex, as the rest
            bool pressed = false, seen = false;
            int after = 0;          // blocks begun after the stop was answered
            int blocks_at_stop = 0; // blocks read when the stop was answered
            std::map<std::thread::id, bool> began_after;
            ForgetfulCache cache;
            SearchOptions options = on(readers);
            if (c.cache) {
                options.cache = &cache;
            }
            options.on_block = [&] {
                std::lock_guard lock(mutex);
                bool& late = began_after[std::this_thread::get_id()];
                after += late;
                late = seen; // the thread's next block begins now
                // Counted on after the stop too, so that a late poll shows in blocks_at_stop.
                pressed = ++blocks >= 3;
            };
            EXPECT_THROW(find_duplicates(files, options, {},
                                         [&] {
                                             std::lock_guard lock(mutex);
                                             if (pressed && !seen) {
                                                 blocks_at_stop = blocks;
                                             }
                                             seen = pressed;
                                             return seen;
                                         }),
                         Cancelled);
            // Only a block a reader began while the stop was on its way to it.
            EXPECT_LE(after, static_cast<int>(readers));
            // Hashing alone, the calling thread asks between any two blocks.
            if (readers == 1) {
                EXPECT_EQ(blocks_at_stop, 3);
            }
        }
    }
}

// What the byte reports of one search showed, each checked against the one before as it came.
struct Reads {
    std::vector<ReadProgress> list;

    SearchOptions watch(SearchOptions options) {
        const auto caller = std::this_thread::get_id();
        options.on_read = [this, caller](const ReadProgress& p) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_LE(p.read, p.expected);
            EXPECT_LE(p.settled, p.files);
            if (!list.empty()) {
                EXPECT_GE(p.read, list.back().read);
                EXPECT_GE(p.settled, list.back().settled);
                EXPECT_EQ(p.files, list.back().files);
            }
            list.push_back(p);
        };
        return options;
    }
};

// The byte reports begin at nothing read, with every file that shares its size planned as read
// whole, never go back, and end where what was read is all that was expected. The count
// callbacks and the cancel polls are those of a search without them.
TEST(ParallelDuplicates, ByteReportsClimbToWhatWasRead) {
    const auto S = static_cast<std::int64_t>(3 * CHUNK + 5);
    const auto H = static_cast<std::int64_t>(HEAD);
    struct Case {
        const char* name;
        std::vector<std::string> contents;
        std::int64_t read; // what the search reads in all
    };
    const std::string big = pattern(static_cast<std::size_t>(S), 5);
    std::string first = big, past_head = big, last = big;
    first.front() ^= 1;
    past_head[HEAD + 10] ^= 1;
    last.back() ^= 1;
    const std::string small = pattern(HEAD - 1, 6);
    const std::string tiny = pattern(1000, 7);
    const Case cases[] = {
        // Two copies: heads, then both compared from their first byte (equal head keys don't
        // make equal heads).
        {"pair", {big, big}, 2 * (H + 1) + 2 * S},
        // The heads differ: nothing more is read.
        {"heads differ", {big, first}, 2 * (H + 1)},
        // The comparison stops at the first block that differs.
        {"differ past the head",
         {big, past_head},
         2 * (H + 1) + 2 * static_cast<std::int64_t>(CHUNK)},
        {"differ in the last byte", {big, last}, 2 * (H + 1) + 2 * S},
        // Read whole by the head stage but keyed by its head: read again.
        {"copies shorter than the head", {small, small}, 4 * (H - 1)},
        // Small enough to be keyed by its whole digest: only checked afterwards.
        {"small copies", {tiny, tiny}, 2 * 1000},
        // Three copies are hashed whole after their heads.
        {"three", {big, big, big}, 3 * (H + 1) + 3 * S},
        // Compared together, a file leaves at its first block that differs and the rest go on.
        {"three, one apart past the head",
         {big, past_head, big},
         3 * (H + 1) + static_cast<std::int64_t>(CHUNK) + 2 * S},
        {"three, all apart",
         {past_head, big, last},
         3 * (H + 1) + static_cast<std::int64_t>(CHUNK) + 2 * S},
        {"four, two pairs", {big, last, last, big}, 4 * (H + 1) + 4 * S},
        // Five are hashed, each read whole.
        {"five, one apart", {big, big, past_head, big, big}, 5 * (H + 1) + 5 * S},
        {"alone and one pair", {big, small, pattern(500, 1), big}, 2 * (H + 1) + 2 * S},
    };
    for (const unsigned readers : {1u, 4u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(readers) + " readers, " + c.name);
            TempTree t;
            std::vector<FileInfo> files;
            std::int64_t whole = 0; // every file of a shared size read whole
            for (std::size_t i = 0; i < c.contents.size(); ++i) {
                files.push_back(make(t, "f" + std::to_string(i), c.contents[i]));
                const auto size = static_cast<std::int64_t>(c.contents[i].size());
                const auto same_size =
                    std::count_if(c.contents.begin(), c.contents.end(), [&](const std::string& o) {
                        return o.size() == c.contents[i].size();
                    });
                if (same_size > 1) {
                    whole += size > H ? size + 1 : size;
                }
            }
            const Outcome plain = run(files, on(readers));
            Reads reads;
            const Outcome watched = run(files, reads.watch(on(readers)));
            EXPECT_EQ(watched.calls, plain.calls);
            // With readers, the calling thread also asks after each block they finish while it
            // waits, as many times as it happens to be woken.
            if (readers == 1) {
                EXPECT_EQ(watched.polls, plain.polls);
            }
            EXPECT_EQ(watched.groups, plain.groups);
            ASSERT_GE(reads.list.size(), 2u);
            const ReadProgress& start = reads.list.front();
            EXPECT_EQ(start.read, 0);
            EXPECT_EQ(start.expected, whole);
            EXPECT_EQ(start.settled, 0);
            const ReadProgress& end = reads.list.back();
            EXPECT_EQ(end.read, c.read);
            EXPECT_EQ(end.expected, c.read);
            EXPECT_EQ(end.settled, end.files);
        }
    }
}

// The reports also end at what was read where the walk's sizes are out of date, a file can't
// be read, and names are hard links, on a tree of every kind of size.
TEST(ParallelDuplicates, ByteReportsEndAtTheTotalWhateverTheFilesDid) {
    TempTree t;
    std::vector<FileInfo> files = mixed_tree(t, 3);
    std::string grown = pattern(HEAD + 100, 4), other = grown;
    other.back() ^= 1;
    files.push_back({t.file("grown1", grown), 100, 0});
    files.push_back({t.file("grown2", other), 100, 0});
    files.push_back({t.file("shrunk1", "tiny"), 3 * HEAD, 0});
    files.push_back({t.file("shrunk2", "tiny"), 3 * HEAD, 0});
    files.push_back({t.path("missing"), 3 * HEAD, 0});
    t.file("linked", pattern(2 * CHUNK, 8));
    std::filesystem::create_hard_link(t.path("linked"), t.path("link"));
    for (const auto& f : scan({t.root()})) {
        if (f.path == t.path("linked") || f.path == t.path("link")) {
            files.push_back(f);
        }
    }
    for (const unsigned readers : {1u, 4u}) {
        SCOPED_TRACE(readers);
        const Outcome plain = run(files, on(readers));
        Reads reads;
        const Outcome watched = run(files, reads.watch(on(readers)));
        EXPECT_EQ(watched.calls, plain.calls);
        if (readers == 1) {
            EXPECT_EQ(watched.polls, plain.polls);
        }
        EXPECT_EQ(watched.groups, plain.groups);
        ASSERT_GE(reads.list.size(), 2u);
        const ReadProgress& end = reads.list.back();
        EXPECT_GT(end.read, 0);
        EXPECT_EQ(end.read, end.expected);
        EXPECT_EQ(end.settled, end.files);
        EXPECT_EQ(end.files, static_cast<std::int64_t>(files.size()) - 3); // the 3 alone
    }
}

// A long comparison is reported while it reads, not only at its end: once READ_REPORT_MS have
// passed, the next block brings a report. Each of the first blocks here waits that long.
TEST(ParallelDuplicates, ByteReportsComeDuringALongRead) {
    for (const unsigned readers : {1u, 4u}) {
        SCOPED_TRACE(readers);
        TempTree t;
        const std::string big = pattern(6 * CHUNK, 7);
        const std::vector<FileInfo> files = {make(t, "a", big), make(t, "b", big)};
        int blocks = 0;
        SearchOptions options = on(readers);
        options.on_block = [&] {
            if (++blocks <= 4) {
                std::this_thread::sleep_for(std::chrono::milliseconds(READ_REPORT_MS + 10));
            }
        };
        Reads reads;
        find_duplicates(files, reads.watch(options));
        ASSERT_GE(reads.list.size(), 3u);
        const std::int64_t all = reads.list.back().read;
        const auto during =
            std::count_if(reads.list.begin(), reads.list.end() - 1, [&](const ReadProgress& p) {
                return p.read > 2 * static_cast<std::int64_t>(HEAD) && p.read < all &&
                       p.settled == 0;
            });
        EXPECT_GE(during, 2);
    }
}

// Hard links found by the walk are read once: the other names of the file are only checked to
// lead there still, and the search shows exactly what it shows when every name is read.
TEST(ParallelDuplicates, HardLinksAreReadOnce) {
    for (const unsigned readers : {1u, 4u}) {
        for (const std::size_t size : {std::size_t{100}, 3 * HEAD}) {
            SCOPED_TRACE(std::to_string(readers) + " readers, " + std::to_string(size) + " bytes");
            TempTree t;
            const std::string same = pattern(size, 11);
            std::string other = same;
            other.back() ^= 1;
            t.file("a", same);
            t.file("c", same);
            t.file("d", other);
            std::filesystem::create_hard_link(t.path("a"), t.path("b"));
            std::filesystem::create_hard_link(t.path("d"), t.path("e"));
            const auto walked = scan({t.root()});
            ASSERT_EQ(walked.size(), 5u);
            auto without_ids = walked;
            for (auto& f : without_ids) {
                f.id.reset();
            }

            const Outcome every = run(without_ids, on(readers));
            Started started;
            const Outcome once = run(walked, started.watch(on(readers)));
            EXPECT_EQ(once.groups, every.groups);
            EXPECT_EQ(once.calls, every.calls);
            EXPECT_EQ(once.polls, every.polls);
            ASSERT_EQ(once.groups.size(), 2u);
            // One name of each file was opened, the other not at all: where the walk reads
            // identities, as on POSIX. The walk on Windows reads none, and every name is read.
            std::map<path_text, int> opened;
            for (const auto& [path, full] : started.list()) {
                ++opened[path];
            }
            const int names = test::walk_reads_identities() ? 1 : 2;
            EXPECT_EQ(opened[t.path("a")] + opened[t.path("b")], names * opened[t.path("c")]);
            EXPECT_EQ(opened[t.path("d")] + opened[t.path("e")], names * opened[t.path("c")]);
            for (const auto& g : once.groups) {
                for (const auto& m : g) {
                    ASSERT_TRUE(m.id.has_value()) << m.path;
                }
            }
        }
    }
}

// A name the walk saw as a hard link but that leads to another file by the time it is hashed
// is read as that file.
TEST(ParallelDuplicates, HardLinkReplacedAfterTheWalkIsRead) {
    for (const unsigned readers : {1u, 4u}) {
        TempTree t;
        const std::string same = pattern(3 * HEAD, 12);
        std::string other = same;
        other.back() ^= 1;
        t.file("a", same);
        t.file("c", same);
        std::filesystem::create_hard_link(t.path("a"), t.path("b"));
        auto walked = scan({t.root()});
        ASSERT_EQ(walked.size(), 3u);
        // b now names a file of its own with other contents.
        std::filesystem::remove(t.path("b"));
        t.file("b", other);
        const auto groups = find_duplicates(walked, on(readers));
        ASSERT_EQ(groups.size(), 1u) << readers;
        std::vector<path_text> paths;
        for (const auto& m : groups[0]) {
            paths.push_back(m.path);
        }
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<path_text>{t.path("a"), t.path("c")})) << readers;
    }
}

} // namespace
} // namespace ostrel

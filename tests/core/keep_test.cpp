#include "core/keep.h"
#include "temp_tree.h"

#include <gtest/gtest.h>
#include <string>
#include <tuple>

namespace ostrel {
namespace {

using test::abs_path;
using test::native;
using Paths = std::vector<path_text>;

// A record of the rules' tests. The rules look at the text only, so where a path lies on disk
// does not matter, but protected folders are made absolute first: those tests spell absolute
// paths of the platform.
FileInfo f(std::string_view path, double mtime) {
    return {native(path), 10, mtime};
}
FileInfo at(std::string_view posix_path, double mtime) {
    return {abs_path(posix_path), 10, mtime};
}

Paths abs_paths(std::initializer_list<std::string_view> list) {
    Paths out;
    for (const std::string_view p : list) {
        out.push_back(abs_path(p));
    }
    return out;
}

std::unordered_set<path_text> selection(std::initializer_list<std::string_view> list) {
    const Paths paths = abs_paths(list);
    return {paths.begin(), paths.end()};
}

// What a recycle step heard: done, total and the next path.
using Step = std::tuple<std::size_t, std::size_t, path_text>;

TEST(ChooseKeep, RulesAndTies) {
    struct Case {
        const char* rule;
        Group group;
        std::size_t keep;
    };
    const Case cases[] = {
        {"newest", {f("/a", 1), f("/b", 3), f("/c", 2)}, 1},
        {"newest", {f("/a", 1), f("/b", 3), f("/c", 3)}, 1},
        {"oldest", {f("/a", 2), f("/b", 1), f("/c", 1)}, 1},
        {"shortest", {f("C:\\abc\\x.bin", 1), f("C:\\a\\x.bin", 9)}, 1},
        {"shortest", {f("/aa/x", 5), f("/bb/x", 4), f("/cc/x", 4)}, 1},
        {"shortest", {f("/aa/x", 4), f("/bb/x", 4)}, 0},
        // Any other text, letter case included, is the shortest-path rule.
        {"Newest", {f("/long/x", 9), f("/s/x", 1)}, 1},
        {"OLDEST", {f("/s/x", 9), f("/long/x", 1)}, 0},
        {"", {f("/long/x", 9), f("/s/x", 9)}, 1},
        // Lengths count code points: é is two bytes but one character, U+1F600 four bytes.
        {"shortest", {f("/\xC3\xA9\xC3\xA9", 9), f("/abc", 1)}, 0},
        {"shortest", {f("/\xF0\x9F\x98\x80", 9), f("/ab", 1)}, 0},
        // A character beyond the Basic Multilingual Plane is one, not the two UTF-16 units it
        // takes on Windows: counting units would tie the first pair, and the older one would stay.
        {"shortest", {f("C:\\\xF0\x9F\x98\x80\\f", 200), f("C:\\ab\\f", 100)}, 0},
        {"newest", {f("C:\\\xF0\x9F\x98\x80\\f", 200), f("C:\\ab\\f", 100)}, 0},
        {"oldest", {f("C:\\\xF0\x9F\x98\x80\\f", 200), f("C:\\ab\\f", 100)}, 1},
        // Units that stand for no character (bytes that are not UTF-8, unpaired surrogates)
        // count one each.
        {"shortest", {{native("/") + test::stray_units(3), 10, 1}, f("/ab", 9)}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(&choose_keep(c.group, c.rule), &c.group[c.keep])
            << c.rule << " " << c.group[0].path;
    }
}

TEST(SafeToDelete, NeverEveryCopy) {
    const Group g{at("/1", 3), at("/2", 1), at("/3", 2)};
    EXPECT_EQ(safe_to_delete(g, selection({"/3", "/1", "/2"})), abs_paths({"/1", "/2"}));
    EXPECT_EQ(safe_to_delete(g, selection({"/3", "/1"})), abs_paths({"/1", "/3"}));
    EXPECT_EQ(safe_to_delete(g, {}), Paths{});
    EXPECT_EQ(safe_to_delete(g, selection({"/elsewhere", "/2"})), abs_paths({"/2"}));
    // Paths of other groups don't make up for a missing member.
    EXPECT_EQ(safe_to_delete({at("/1", 0), at("/2", 0)}, selection({"/1", "/2", "/x"})),
              abs_paths({"/1"}));
}

TEST(Recycle, GivenFormsInOrderWithFailures) {
    std::vector<path_text> handed;
    const TrashOperation trash = [&](const path_text& p) -> std::optional<std::string> {
        handed.push_back(p);
        if (p == abs_path("/d/bad")) {
            return "Permission denied";
        }
        return std::nullopt;
    };
    const auto result = recycle(abs_paths({"/d//ok1", "/d/x/../bad", "/d/./ok2"}), trash);
    EXPECT_EQ(handed, abs_paths({"/d/ok1", "/d/bad", "/d/ok2"}));
    EXPECT_EQ(result.moved, abs_paths({"/d//ok1", "/d/./ok2"}));
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].first, abs_path("/d/x/../bad"));
    EXPECT_EQ(result.failed[0].second, "Permission denied");
}

TEST(Recycle, EmptyListAndThrowingOperation) {
    int calls = 0;
    const auto none = recycle({}, [&](const path_text&) -> std::optional<std::string> {
        ++calls;
        return std::nullopt;
    });
    EXPECT_TRUE(none.moved.empty());
    EXPECT_TRUE(none.failed.empty());
    EXPECT_EQ(calls, 0);

    // An operation that throws counts as a failure of that file alone.
    const auto result =
        recycle(abs_paths({"/a", "/b"}), [](const path_text& p) -> std::optional<std::string> {
            if (p == abs_path("/a")) {
                throw std::runtime_error("boom");
            }
            return std::nullopt;
        });
    EXPECT_EQ(result.moved, abs_paths({"/b"}));
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].second, "boom");
}

// The step hears of every file before its move and can stop the rest; the file whose move had
// begun is finished first, and what was not tried is neither moved nor failed.
TEST(Recycle, StepReportsEachFileAndStopsBeforeTheNext) {
    struct Case {
        std::size_t stop_at; // the step answers false when this many are done
        Paths moved;
        std::size_t steps;
    };
    const Case cases[] = {
        {0, {}, 1},
        {2, abs_paths({"/a", "/b"}), 3},
        {99, abs_paths({"/a", "/b", "/c"}), 3},
    };
    for (const Case& c : cases) {
        std::vector<path_text> handed;
        std::vector<Step> heard;
        const auto result = recycle(
            abs_paths({"/a", "/b", "/c"}),
            [&](const path_text& p) -> std::optional<std::string> {
                handed.push_back(p);
                return std::nullopt;
            },
            [&](std::size_t done, std::size_t total, const path_text& next) {
                heard.emplace_back(done, total, next);
                return done < c.stop_at;
            });
        EXPECT_EQ(result.moved, c.moved) << c.stop_at;
        EXPECT_EQ(handed, c.moved) << c.stop_at;
        EXPECT_TRUE(result.failed.empty());
        ASSERT_EQ(heard.size(), c.steps);
        EXPECT_EQ(heard[0], Step(0, 3, abs_path("/a")));
        const std::size_t last = c.steps - 1;
        EXPECT_EQ(heard.back(), Step(last, 3, abs_path(std::string("/") + "abc"[last])));
    }
}

TEST(RuleTicks, ProtectedCopiesAreNeverTicked) {
    const FolderSet none;
    const FolderSet guarded(abs_paths({"/ref"}));
    struct Case {
        const char* rule;
        Group group;
        const FolderSet* guarded;
        std::vector<bool> ticks;
    };
    const Case cases[] = {
        // Nothing protected: every copy but the rule's choice.
        {"newest", {at("/a/x", 1), at("/b/x", 3), at("/c/x", 2)}, &none, {true, false, true}},
        {"oldest", {at("/a/x", 1), at("/b/x", 3), at("/c/x", 2)}, &guarded, {false, true, true}},
        // A protected copy stays, whatever the rule would have kept, and every other goes.
        {"newest", {at("/ref/x", 1), at("/b/x", 3), at("/c/x", 2)}, &guarded, {false, true, true}},
        {"shortest", {at("/b/x", 1), at("/ref/deep/x", 3)}, &guarded, {true, false}},
        // Two protected copies both stay.
        {"oldest",
         {at("/ref/1", 1), at("/ref/2", 0), at("/c/x", 2)},
         &guarded,
         {false, false, true}},
        // A group whose every copy is protected is left alone.
        {"newest", {at("/ref/1", 1), at("/ref/2", 2)}, &guarded, {false, false}},
        // A name that only begins like the folder is not protected.
        {"newest", {at("/refs/x", 1), at("/b/x", 3)}, &guarded, {true, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rule_ticks(c.group, c.rule, *c.guarded), c.ticks)
            << c.rule << " " << c.group[0].path;
    }
}

TEST(FolderTicks, TickHereAndKeepHere) {
    using C = TickChange;
    const FolderSet here(abs_paths({"/d"}));
    const FolderSet guarded(abs_paths({"/ref"}));
    const FolderSet none;
    struct Case {
        FolderAction action;
        Group group;
        const FolderSet* guarded;
        std::vector<C> changes;
    };
    const Case cases[] = {
        {FolderAction::tick_here,
         {at("/d/x", 1), at("/e/x", 2), at("/d/sub/y", 3)},
         &none,
         {C::tick, C::leave, C::tick}},
        // Every copy in the folder: all ticked here, the one-copy guard acts when moving.
        {FolderAction::tick_here, {at("/d/x", 1), at("/d/y", 2)}, &none, {C::tick, C::tick}},
        {FolderAction::tick_here, {at("/dd/x", 1), at("/e/x", 2)}, &none, {C::leave, C::leave}},
        {FolderAction::keep_here,
         {at("/d/x", 1), at("/e/x", 2), at("/ref/x", 3)},
         &guarded,
         {C::untick, C::tick, C::leave}},
        // A group with no copy here is left as it is.
        {FolderAction::keep_here, {at("/e/x", 1), at("/g/x", 2)}, &none, {C::leave, C::leave}},
        {FolderAction::keep_here, {at("/d/x", 1), at("/d/y", 2)}, &none, {C::untick, C::untick}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folder_ticks(c.group, here, c.action, *c.guarded), c.changes) << c.group[0].path;
    }
    // A protected folder's copies are not ticked by "tick every copy in this folder" either.
    EXPECT_EQ(folder_ticks({at("/ref/a", 1), at("/ref/b", 1)}, FolderSet(abs_paths({"/ref"})),
                           FolderAction::tick_here, guarded),
              (std::vector<C>{C::leave, C::leave}));
}

// The batch form must give what recycle() gives: the same lists, the same step calls, the same
// normalised paths handed on, whatever the step answers.
TEST(Recycle, BatchedMatchesOneByOne) {
    const Paths paths = abs_paths({"/d//a", "/d/x/../bad", "/d/./c", "/d/e"});
    const auto outcome = [](const path_text& p) -> std::optional<std::string> {
        if (p == abs_path("/d/bad")) {
            return "Permission denied";
        }
        return std::nullopt;
    };
    for (const std::size_t stop_at :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{99}}) {
        SCOPED_TRACE(stop_at);
        std::vector<Step> heard_single, heard_batch;
        std::vector<path_text> handed_single, handed_batch;
        const auto step_into = [&](std::vector<Step>& heard) {
            return [&heard, stop_at](std::size_t done, std::size_t total, const path_text& next) {
                heard.emplace_back(done, total, next);
                return done < stop_at;
            };
        };
        const auto single = recycle(
            paths,
            [&](const path_text& p) {
                handed_single.push_back(p);
                return outcome(p);
            },
            step_into(heard_single));
        std::size_t tried = 0;
        const auto batched = recycle_batched(
            paths,
            [&](const std::vector<path_text>& all, const TrashOutcome& done,
                const std::function<bool()>& stop) {
                for (std::size_t i = 0; i < all.size(); ++i) {
                    if (stop()) {
                        return tried = i;
                    }
                    handed_batch.push_back(all[i]);
                    done(i, outcome(all[i]));
                }
                return tried = all.size();
            },
            step_into(heard_batch));
        EXPECT_EQ(batched.moved, single.moved);
        EXPECT_EQ(batched.failed, single.failed);
        EXPECT_EQ(heard_batch, heard_single);
        EXPECT_EQ(handed_batch, handed_single);
        EXPECT_EQ(tried, std::min(stop_at, paths.size()));
    }
    EXPECT_TRUE(recycle_batched({}, [](auto&&...) -> std::size_t {
                    ADD_FAILURE() << "called for an empty list";
                    return 0;
                }).moved.empty());
}

} // namespace
} // namespace ostrel

#include "core/keep.h"

#include <gtest/gtest.h>
#include <string>

namespace ostrel {
namespace {

FileInfo f(const std::string& path, double mtime) {
    return {path, 10, mtime};
}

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
        // Bytes that are not UTF-8 count one each.
        {"shortest", {f("/\xFF\xFE\xFD", 1), f("/ab", 9)}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(&choose_keep(c.group, c.rule), &c.group[c.keep])
            << c.rule << " " << c.group[0].path;
    }
}

TEST(SafeToDelete, NeverEveryCopy) {
    const Group g{f("/1", 3), f("/2", 1), f("/3", 2)};
    using V = std::vector<path_text>;
    EXPECT_EQ(safe_to_delete(g, {"/3", "/1", "/2"}), (V{"/1", "/2"}));
    EXPECT_EQ(safe_to_delete(g, {"/3", "/1"}), (V{"/1", "/3"}));
    EXPECT_EQ(safe_to_delete(g, {}), V{});
    EXPECT_EQ(safe_to_delete(g, {"/elsewhere", "/2"}), V{"/2"});
    // Paths of other groups don't make up for a missing member.
    EXPECT_EQ(safe_to_delete({f("/1", 0), f("/2", 0)}, {"/1", "/2", "/x"}), V{"/1"});
}

TEST(Recycle, GivenFormsInOrderWithFailures) {
    std::vector<path_text> handed;
    const TrashOperation trash = [&](const path_text& p) -> std::optional<std::string> {
        handed.push_back(p);
        if (p == "/d/bad") {
            return "Permission denied";
        }
        return std::nullopt;
    };
    const auto result = recycle({"/d//ok1", "/d/x/../bad", "/d/./ok2"}, trash);
    EXPECT_EQ(handed, (std::vector<path_text>{"/d/ok1", "/d/bad", "/d/ok2"}));
    EXPECT_EQ(result.moved, (std::vector<path_text>{"/d//ok1", "/d/./ok2"}));
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].first, "/d/x/../bad");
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
    const auto result = recycle({"/a", "/b"}, [](const path_text& p) -> std::optional<std::string> {
        if (p == "/a") {
            throw std::runtime_error("boom");
        }
        return std::nullopt;
    });
    EXPECT_EQ(result.moved, std::vector<path_text>{"/b"});
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].second, "boom");
}

// The step hears of every file before its move and can stop the rest; the file whose move had
// begun is finished first, and what was not tried is neither moved nor failed.
TEST(Recycle, StepReportsEachFileAndStopsBeforeTheNext) {
    struct Case {
        std::size_t stop_at; // the step answers false when this many are done
        std::vector<path_text> moved;
        std::size_t steps;
    };
    const Case cases[] = {
        {0, {}, 1},
        {2, {"/a", "/b"}, 3},
        {99, {"/a", "/b", "/c"}, 3},
    };
    for (const Case& c : cases) {
        std::vector<path_text> handed;
        std::vector<std::string> heard;
        const auto result = recycle(
            {"/a", "/b", "/c"},
            [&](const path_text& p) -> std::optional<std::string> {
                handed.push_back(p);
                return std::nullopt;
            },
            [&](std::size_t done, std::size_t total, const path_text& next) {
                heard.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + next);
                return done < c.stop_at;
            });
        EXPECT_EQ(result.moved, c.moved) << c.stop_at;
        EXPECT_EQ(handed, c.moved) << c.stop_at;
        EXPECT_TRUE(result.failed.empty());
        ASSERT_EQ(heard.size(), c.steps);
        EXPECT_EQ(heard[0], "0/3 /a");
        const std::size_t last = c.steps - 1;
        EXPECT_EQ(heard.back(), std::to_string(last) + "/3 /" + "abc"[last]);
    }
}

TEST(RuleTicks, ProtectedCopiesAreNeverTicked) {
    const FolderSet none;
    const FolderSet guarded({"/ref"});
    struct Case {
        const char* rule;
        Group group;
        const FolderSet* guarded;
        std::vector<bool> ticks;
    };
    const Case cases[] = {
        // Nothing protected: every copy but the rule's choice.
        {"newest", {f("/a/x", 1), f("/b/x", 3), f("/c/x", 2)}, &none, {true, false, true}},
        {"oldest", {f("/a/x", 1), f("/b/x", 3), f("/c/x", 2)}, &guarded, {false, true, true}},
        // A protected copy stays, whatever the rule would have kept, and every other goes.
        {"newest", {f("/ref/x", 1), f("/b/x", 3), f("/c/x", 2)}, &guarded, {false, true, true}},
        {"shortest", {f("/b/x", 1), f("/ref/deep/x", 3)}, &guarded, {true, false}},
        // Two protected copies both stay.
        {"oldest", {f("/ref/1", 1), f("/ref/2", 0), f("/c/x", 2)}, &guarded, {false, false, true}},
        // A group whose every copy is protected is left alone.
        {"newest", {f("/ref/1", 1), f("/ref/2", 2)}, &guarded, {false, false}},
        // A name that only begins like the folder is not protected.
        {"newest", {f("/refs/x", 1), f("/b/x", 3)}, &guarded, {true, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rule_ticks(c.group, c.rule, *c.guarded), c.ticks)
            << c.rule << " " << c.group[0].path;
    }
}

TEST(FolderTicks, TickHereAndKeepHere) {
    using C = TickChange;
    const FolderSet here({"/d"});
    const FolderSet guarded({"/ref"});
    const FolderSet none;
    struct Case {
        FolderAction action;
        Group group;
        const FolderSet* guarded;
        std::vector<C> changes;
    };
    const Case cases[] = {
        {FolderAction::tick_here,
         {f("/d/x", 1), f("/e/x", 2), f("/d/sub/y", 3)},
         &none,
         {C::tick, C::leave, C::tick}},
        // Every copy in the folder: all ticked here, the one-copy guard acts when moving.
        {FolderAction::tick_here, {f("/d/x", 1), f("/d/y", 2)}, &none, {C::tick, C::tick}},
        {FolderAction::tick_here, {f("/dd/x", 1), f("/e/x", 2)}, &none, {C::leave, C::leave}},
        {FolderAction::keep_here,
         {f("/d/x", 1), f("/e/x", 2), f("/ref/x", 3)},
         &guarded,
         {C::untick, C::tick, C::leave}},
        // A group with no copy here is left as it is.
        {FolderAction::keep_here, {f("/e/x", 1), f("/g/x", 2)}, &none, {C::leave, C::leave}},
        {FolderAction::keep_here, {f("/d/x", 1), f("/d/y", 2)}, &none, {C::untick, C::untick}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folder_ticks(c.group, here, c.action, *c.guarded), c.changes) << c.group[0].path;
    }
    // A protected folder's copies are not ticked by "tick every copy in this folder" either.
    EXPECT_EQ(folder_ticks({f("/ref/a", 1), f("/ref/b", 1)}, FolderSet({"/ref"}),
                           FolderAction::tick_here, guarded),
              (std::vector<C>{C::leave, C::leave}));
}

// The batch form must give what recycle() gives: the same lists, the same step calls, the same
// normalised paths handed on, whatever the step answers.
TEST(Recycle, BatchedMatchesOneByOne) {
    const std::vector<path_text> paths{"/d//a", "/d/x/../bad", "/d/./c", "/d/e"};
    const auto outcome = [](const path_text& p) -> std::optional<std::string> {
        if (p == "/d/bad") {
            return "Permission denied";
        }
        return std::nullopt;
    };
    for (const std::size_t stop_at :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{99}}) {
        SCOPED_TRACE(stop_at);
        std::vector<std::string> heard_single, heard_batch;
        std::vector<path_text> handed_single, handed_batch;
        const auto step_into = [&](std::vector<std::string>& heard) {
            return [&heard, stop_at](std::size_t done, std::size_t total, const path_text& next) {
                heard.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + next);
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

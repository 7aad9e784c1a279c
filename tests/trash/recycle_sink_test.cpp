// The Windows move's progress sink, played against the order of calls the shell documents for
// IFileOperation::DeleteItem: PreDeleteItem (whose error cancels the item and all after it),
// the delete, PostDeleteItem with the delete's result and the item now in the Recycle Bin (null
// when the file was deleted for good), then PerformOperations' result and
// GetAnyOperationsAborted. The stand-in plays what a shell may do; the sink must never let a
// delete that is not a recycle happen, nor tell a move that did not happen.
#include "trash/recycle_sink.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using ostrel::path_text;
using ostrel::RECYCLE_IF_POSSIBLE;
using ostrel::RecycleSink;

constexpr long S_OK_ = 0;
constexpr long E_ABORT_ = static_cast<long>(0x80004004);
constexpr long COPYENGINE_E_USER_CANCELLED_ = static_cast<long>(0x80270000);
constexpr long E_FAIL_ = static_cast<long>(0x80004005);

path_text text(const char* s) {
    return path_text(s, s + std::char_traits<char>::length(s));
}

// What the shell does with one item, played against the sink as the documentation orders it.
struct Script {
    const char* name;
    std::uint32_t flags;  // announced in PreDeleteItem
    long delete_result;   // of the delete itself, given to PostDeleteItem
    const char* created;  // the bin item given to PostDeleteItem; null for none
    bool file_stays;      // the file is still in its place afterwards
    long performed;       // PerformOperations' result
    bool reports_aborted; // GetAnyOperationsAborted
    // What must come of it:
    bool allowed; // PreDeleteItem answered S_OK
    bool moved;
};

struct Played {
    bool allowed = false;
    std::optional<std::string> failure;
    path_text landed;
};

Played play(const Script& s) {
    RecycleSink sink;
    Played out;
    out.allowed = sink.pre_delete(s.flags);
    bool file_stays = s.file_stays;
    if (out.allowed) {
        sink.post_delete(s.delete_result, s.created ? text(s.created) : path_text());
    } else {
        // An aborted item is never deleted: the shell skips it and posts nothing for it.
        file_stays = true;
    }
    const bool aborted = s.reports_aborted || !out.allowed;
    out.failure = sink.outcome(out.allowed ? s.performed : COPYENGINE_E_USER_CANCELLED_, aborted,
                               file_stays, out.landed);
    return out;
}

TEST(RecycleSink, RefusesEveryDeleteThatIsNotARecycleAndTellsOnlyRealMoves) {
    const char* bin_item = "C:\\$Recycle.Bin\\S-1-5-21\\$RAB12CD.txt";
    const std::vector<Script> scripts = {
        {"a recycle", RECYCLE_IF_POSSIBLE, S_OK_, bin_item, false, S_OK_, false, true, true},
        {"a recycle among other flags", RECYCLE_IF_POSSIBLE | 0x400 | 0x4, S_OK_, bin_item, false,
         S_OK_, false, true, true},
        {"a delete without recycle (no bin on the volume)", 0, S_OK_, nullptr, false, S_OK_, false,
         false, false},
        {"a delete without recycle (too large for the bin)", 0x4, S_OK_, nullptr, false, S_OK_,
         false, false, false},
        {"an item the user or the shell aborted", RECYCLE_IF_POSSIBLE, E_ABORT_, nullptr, true,
         COPYENGINE_E_USER_CANCELLED_, true, true, false},
        {"a recycle that reports success but left the file in place", RECYCLE_IF_POSSIBLE, S_OK_,
         bin_item, true, S_OK_, false, true, false},
        {"a failed delete (file in use)", RECYCLE_IF_POSSIBLE, E_FAIL_, nullptr, true, E_FAIL_,
         false, true, false},
        {"a file gone with no bin item", RECYCLE_IF_POSSIBLE, S_OK_, nullptr, false, S_OK_, false,
         true, false},
        {"a recycle with an operation result that says aborted", RECYCLE_IF_POSSIBLE, S_OK_,
         bin_item, false, S_OK_, true, true, true},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        const Played p = play(s);
        EXPECT_EQ(p.allowed, s.allowed);
        EXPECT_EQ(!p.failure.has_value(), s.moved) << p.failure.value_or("");
        if (s.moved) {
            EXPECT_EQ(p.landed, text(bin_item)) << "the bin item is where the history finds it";
        } else {
            EXPECT_TRUE(p.landed.empty());
            EXPECT_FALSE(p.failure->empty());
        }
    }
}

// Once refused, the sink refuses every later delete of the operation, as the shell cancels them.
TEST(RecycleSink, StaysRefusingAfterADeleteWithoutRecycle) {
    RecycleSink sink;
    EXPECT_FALSE(sink.pre_delete(0));
    EXPECT_FALSE(sink.pre_delete(RECYCLE_IF_POSSIBLE));
    path_text landed;
    EXPECT_TRUE(sink.outcome(S_OK_, false, true, landed).has_value());
}

} // namespace

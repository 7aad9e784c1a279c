// Listings read ahead on threads: what a thread reads is what the listing reads, handed over
// whole or where it stopped, a failure included; a folder no thread has started on is listed by
// the one who takes it; a listing dropped is closed.
#include "core/listing_ahead.h"
#include "core/types.h"
#include "temp_tree.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <thread>

namespace ostrel {
namespace {

using test::TempTree;

constexpr auto T = test::text;

FolderPlace place_of(const path_text& folder) {
    return FolderPlace{folder, {}, folder.size(), false};
}

std::set<path_text> names_of(const std::vector<Entry>& entries) {
    std::set<path_text> names;
    for (const Entry& e : entries) {
        names.insert(e.name);
    }
    return names;
}

// What a listing opened here reads, past what was read ahead.
std::set<path_text> rest_of(ListedAhead& listed) {
    std::set<path_text> names = names_of(listed.entries);
    while (auto entry = listed.listing->next()) {
        names.insert(entry->name);
    }
    return names;
}

// Waits, as the walk does not, until a thread has read the ticket's listing.
void wait_ready(ListingAhead& ahead, const ListingAhead::Ticket& ticket) {
    for (int i = 0; i < 2000 && ahead.ready(ticket) == nullptr; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(ahead.ready(ticket), nullptr);
}

TEST(ListingAhead, HandsOverWhatTheListingReads) {
    TempTree t;
    const auto a = t.dir("a");
    t.file("a/1", "1");
    t.file("a/2", "2");
    t.dir("a/sub");
    const auto empty = t.dir("empty");
    ListingAhead ahead(2);
    const auto ta = ahead.ask(place_of(a));
    const auto te = ahead.ask(place_of(empty));
    const auto tm = ahead.ask(place_of(t.path("missing")));
    ahead.send();
    for (const auto* ticket : {&ta, &te, &tm}) {
        wait_ready(ahead, *ticket);
    }
    ListedAhead la = ahead.take(ta);
    ASSERT_TRUE(la.listing);
    EXPECT_TRUE(la.whole);
    EXPECT_FALSE(la.error);
    EXPECT_EQ(names_of(la.entries), (std::set<path_text>{T("1"), T("2"), T("sub")}));
    EXPECT_FALSE(la.listing->next()); // nothing left to read

    ListedAhead le = ahead.take(te);
    ASSERT_TRUE(le.listing);
    EXPECT_TRUE(le.whole);
    EXPECT_TRUE(le.entries.empty());

    ListedAhead lm = ahead.take(tm);
    EXPECT_FALSE(lm.listing);
    EXPECT_FALSE(lm.passed_over);
}

// With no thread to take it, or before one has, the taker opens the folder itself.
TEST(ListingAhead, FolderNoThreadStartedIsListedByItsTaker) {
    TempTree t;
    const auto a = t.dir("a");
    t.file("a/1", "1");
    ListingAhead ahead(0);
    const auto ticket = ahead.ask(place_of(a));
    ahead.send();
    EXPECT_EQ(ahead.ready(ticket), nullptr);
    ListedAhead listed = ahead.take(ticket);
    ASSERT_TRUE(listed.listing);
    EXPECT_FALSE(listed.whole);
    EXPECT_TRUE(listed.entries.empty());
    EXPECT_EQ(rest_of(listed), std::set<path_text>{T("1")});
}

// A large folder is read ahead only in part; the taker reads on where the thread stopped.
TEST(ListingAhead, LargeFolderIsReadOnByItsTaker) {
    TempTree t;
    const auto big = t.dir("big");
    std::set<path_text> all;
    for (int i = 0; i < 2100; ++i) {
        t.file("big/" + std::to_string(i));
        all.insert(T(std::to_string(i)));
    }
    ListingAhead ahead(1);
    const auto ticket = ahead.ask(place_of(big));
    ahead.send();
    wait_ready(ahead, ticket);
    ListedAhead listed = ahead.take(ticket);
    ASSERT_TRUE(listed.listing);
    EXPECT_FALSE(listed.whole);
    EXPECT_GT(listed.entries.size(), 0u);
    EXPECT_LT(listed.entries.size(), all.size());
    EXPECT_EQ(rest_of(listed), all);
}

// A listing that breaks off on a thread: what was read before, and the failure, for the walk.
TEST(ListingAhead, ListingThatBreaksOffKeepsItsFailure) {
    TempTree t;
    const auto a = t.dir("a");
    t.file("a/1", "1");
    t.file("a/2", "2");
    std::atomic<int> calls{0};
    ListingHooks hooks;
    hooks.fault = [&](const path_text&, std::size_t index) -> long {
        ++calls;
        return index == 1 ? 5 /* EIO, ERROR_ACCESS_DENIED */ : 0;
    };
    ListingAhead ahead(1, &hooks);
    const auto ticket = ahead.ask(place_of(a));
    ahead.send();
    wait_ready(ahead, ticket);
    ListedAhead listed = ahead.take(ticket);
    ASSERT_TRUE(listed.listing);
    EXPECT_EQ(listed.entries.size(), 1u);
    ASSERT_TRUE(listed.error);
    EXPECT_THROW(std::rethrow_exception(listed.error), WalkError);
    EXPECT_EQ(calls.load(), 2);
}

TEST(ListingAhead, DroppedListingsAreClosedAndNeverStarted) {
    TempTree t;
    const auto a = t.dir("a");
    t.file("a/1", "1");
    const std::size_t before = test::open_handles();
    {
        // Queued with no thread: dropped before anyone starts it, it is never opened.
        std::atomic<int> opened{0};
        ListingHooks hooks;
        hooks.fault = [&](const path_text&, std::size_t index) -> long {
            opened += index == 0;
            return 0;
        };
        ListingAhead idle(0, &hooks);
        idle.drop(idle.ask(place_of(a)));
        idle.send();
        EXPECT_EQ(opened.load(), 0);
    }
    {
        ListingAhead ahead(2);
        std::vector<ListingAhead::Ticket> tickets;
        for (int i = 0; i < 8; ++i) {
            tickets.push_back(ahead.ask(place_of(a)));
        }
        ahead.send();
        wait_ready(ahead, tickets[0]);
        for (const auto& ticket : tickets) {
            ahead.drop(ticket); // read already, under way or still queued
        }
        // Left untaken when the threads stop: closed with them.
        const auto kept = ahead.ask(place_of(a));
        ahead.send();
        wait_ready(ahead, kept);
    }
    EXPECT_EQ(test::open_handles(), before);
}

} // namespace
} // namespace ostrel

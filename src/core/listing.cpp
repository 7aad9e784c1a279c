#include "core/listing.h"

#include "core/listing_p.h"

#include <utility>

namespace ostrel {

std::optional<Listing> Listing::open(const path_text& folder) {
    return open(FolderPlace{folder, {}, folder.size(), false});
}

std::optional<Listing> Listing::open(const FolderPlace& place, bool* passed_over,
                                     const ListingHooks* hooks) {
    bool skipped = false;
    platform::ListingState state = platform::open_listing(place, skipped);
    if (passed_over) {
        *passed_over = skipped;
    }
    if (!state) {
        return std::nullopt;
    }
    return Listing(place.path, std::move(state), hooks);
}

std::optional<Entry> Listing::next() {
    if (done_) {
        return std::nullopt;
    }
    if (hooks_ && hooks_->fault) {
        if (const long code = hooks_->fault(folder_, read_); code != 0) {
            if (read_ == 0) {
                done_ = unreadable_ = true;
                return std::nullopt;
            }
            platform::listing_failure(folder_, code);
        }
    }
    Entry entry;
    switch (platform::next_entry(*state_, entry)) {
    case platform::Next::entry:
        ++read_;
        if (hooks_ && hooks_->entry) {
            hooks_->entry(folder_, entry);
        }
        return entry;
    case platform::Next::end:
        break;
    case platform::Next::unreadable:
        unreadable_ = true;
        break;
    }
    done_ = true;
    return std::nullopt;
}

FolderHold Listing::hold() {
    return platform::hold_listing(state_);
}

} // namespace ostrel

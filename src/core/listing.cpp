#include "core/listing.h"

#include <utility>

namespace ostrel {

std::optional<Listing> Listing::open(const path_text& folder) {
    return open(FolderPlace{folder, {}, folder.size(), false});
}

std::optional<Listing> Listing::open(const FolderPlace& place, bool* passed_over,
                                     const ListingHooks* hooks) {
    bool skipped = false;
    listing_detail::NativeListing* native = listing_detail::native_open(place, skipped);
    if (passed_over) {
        *passed_over = skipped;
    }
    if (native == nullptr) {
        return std::nullopt;
    }
    return Listing(place.path, native, hooks);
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
            listing_detail::listing_failure(folder_, code);
        }
    }
    Entry entry;
    switch (listing_detail::native_next(*native_, entry)) {
    case listing_detail::Next::entry:
        ++read_;
        if (hooks_ && hooks_->entry) {
            hooks_->entry(folder_, entry);
        }
        return entry;
    case listing_detail::Next::end:
        break;
    case listing_detail::Next::unreadable:
        unreadable_ = true;
        break;
    }
    done_ = true;
    return std::nullopt;
}

FolderHold Listing::hold() {
    listing_detail::NativeHold* held = listing_detail::native_hold(native_.get());
    if (held == nullptr) {
        return {};
    }
    native_.release(); // now owned by the hold
    return FolderHold(
        held, [](const listing_detail::NativeHold* h) { listing_detail::native_release(h); });
}

} // namespace ostrel

#include "core/listing.h"

#include <utility>

namespace ostrel {

namespace {
ListingFaultHook& fault_hook() {
    static ListingFaultHook hook;
    return hook;
}
ListingEntryHook& entry_hook() {
    static ListingEntryHook hook;
    return hook;
}
} // namespace

void set_listing_fault_hook(ListingFaultHook hook) {
    fault_hook() = std::move(hook);
}

void set_listing_entry_hook(ListingEntryHook hook) {
    entry_hook() = std::move(hook);
}

std::optional<Listing> Listing::open(const path_text& folder) {
    listing_detail::NativeListing* native = listing_detail::native_open(folder);
    if (native == nullptr)
        return std::nullopt;
    return Listing(folder, native);
}

std::optional<Entry> Listing::next() {
    if (const auto& hook = fault_hook()) {
        if (const long code = hook(folder_, read_); code != 0)
            listing_detail::listing_failure(folder_, code);
    }
    Entry entry;
    if (!listing_detail::native_next(*native_, entry))
        return std::nullopt;
    ++read_;
    if (const auto& hook = entry_hook())
        hook(folder_, entry);
    return entry;
}

} // namespace ostrel

#include "core/folders.h"
#include "core/listing.h"
#include "core/listing_p.h"
#include "core/paths.h"
#include "core/scan.h"
#include "core/walk_rules.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ostrel {

namespace {

constexpr std::int64_t PROGRESS_EVERY = 500;
constexpr std::uint32_t REPARSE_POINT = 0x400;
constexpr std::uint32_t DIRECTORY = 0x10;
constexpr std::uint32_t OFFLINE = 0x1000;
constexpr std::uint32_t RECALL_ON_OPEN = 0x40000;
constexpr std::uint32_t RECALL_ON_DATA_ACCESS = 0x400000;
constexpr std::uint32_t NAME_SURROGATE = 0x20000000;

// A folder waiting on the stack.
struct Pending {
    FolderPlace place;
    std::optional<FileId> id; // where the platform gives one
    FolderSpot spot;
    bool root = false;
    bool through_link = false; // a root whose path passes through a link
};

std::vector<Pending> accepted_roots(const std::vector<path_text>& roots) {
    std::vector<Pending> accepted;
    std::optional<path_text> cwd;
    for (const path_text& root : roots) {
        path_text absolute;
        if (is_absolute<path_char>(root, native_style)) {
            absolute = normalise<path_char>(root, native_style);
        } else {
            if (!cwd) {
                cwd = current_folder();
            }
            if (cwd->empty()) {
                continue; // no working folder to resolve it against
            }
            absolute = make_absolute<path_char>(root, *cwd, native_style);
        }
        bool seen = false;
        for (const Pending& a : accepted) {
            seen = seen || a.place.path == absolute;
        }
        if (seen) {
            continue;
        }
        const std::optional<FolderFound> found = find_folder(absolute);
        if (!found) {
            continue;
        }
        Pending p;
        p.place.below = absolute.size();
        p.place.path = std::move(absolute);
        p.id = found->id;
        p.spot.top = platform::is_top(p.place.path, p.id);
        p.place.crossing = true; // a pseudo file system is left alone as a root too
        p.root = true;
        p.through_link = platform::through_link(p.place.path);
        accepted.push_back(std::move(p));
    }
    // Roots reached through a link are walked after the others: a folder that a direct path
    // also reaches is then claimed under that path, which the trash can move files from.
    std::stable_partition(accepted.begin(), accepted.end(),
                          [](const Pending& p) { return p.through_link; });
    return accepted;
}

// A root that is itself a trash folder: by its name in its parent, where the parent is a
// volume's root (its text tells).
// The parent folder of a normalised absolute path, or nothing for a volume's root.
std::optional<path_text> parent_of(const path_text& path) {
    const path_char seps[] = {path_char('/'), separator<path_char>(native_style), path_char(0)};
    const auto cut = path.find_last_of(seps);
    if (cut == path_text::npos || cut + 1 >= path.size()) {
        return std::nullopt;
    }
    return normalise<path_char>(path.substr(0, cut + 1), native_style);
}

bool is_top_folder(const path_text& folder) {
    if (_is_volume_root<path_char>(folder, native_style)) {
        return true;
    }
    const std::optional<FolderFound> found = find_folder(folder);
    return found && platform::is_top(folder, found->id);
}

// A root that is itself a trash folder, by its name and where it stands: the folders above it
// are looked at only when its name could be one.
bool root_is_trash(const path_text& root) {
    const std::optional<path_text> parent = parent_of(root);
    if (!parent) {
        return false;
    }
    const path_char seps[] = {path_char('/'), separator<path_char>(native_style), path_char(0)};
    const path_text own = root.substr(root.find_last_of(seps) + 1);
    if (!_is_trash_folder<path_char>(own, FolderSpot{true, true}, native_style)) {
        return false;
    }
    FolderSpot spot;
    spot.top = is_top_folder(*parent);
    if (!spot.top) {
        const std::optional<path_text> grand = parent_of(*parent);
        const path_text parent_name = parent->substr(parent->find_last_of(seps) + 1);
        spot.trash_of_top = grand && parent_name == path_text{'.', 'T', 'r', 'a', 's', 'h'} &&
                            is_top_folder(*grand);
    }
    return _is_trash_folder<path_char>(own, spot, native_style);
}

// One record per case key: at the place of the key's first record, holding its last record.
// Repeats are rare, so the keys are not kept: their hashes alone, sorted, tell whether any two
// keys may be equal, and only the few records whose hashes are shared have their keys formed
// again and compared. The records are closed up in place, so no second list of them is made.
std::vector<FileInfo> without_repeats(std::vector<FileInfo> records) {
    const std::hash<path_text> hash;
    auto key_hash = [&](std::size_t i) { return hash(native_case_key(records[i].path)); };
    std::vector<std::size_t> shared; // hashes met more than once
    {
        std::vector<std::size_t> hashes(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            hashes[i] = key_hash(i);
        }
        std::sort(hashes.begin(), hashes.end());
        for (std::size_t i = 1; i < hashes.size(); ++i) {
            if (hashes[i] == hashes[i - 1] && (shared.empty() || shared.back() != hashes[i])) {
                shared.push_back(hashes[i]);
            }
        }
    }
    if (shared.empty()) {
        return records;
    }
    std::vector<std::pair<std::size_t, std::size_t>> hashed; // (hash of the key, position)
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t h = key_hash(i);
        if (std::binary_search(shared.begin(), shared.end(), h)) {
            hashed.emplace_back(h, i);
        }
    }
    std::sort(hashed.begin(), hashed.end());

    std::vector<std::pair<std::size_t, std::size_t>> sources; // (a key's first, its last record)
    std::vector<std::size_t> dropped;                         // the later records of a key
    for (std::size_t run = 0; run < hashed.size();) {
        std::size_t end = run + 1;
        while (end < hashed.size() && hashed[end].first == hashed[run].first) {
            ++end;
        }
        // Positions in ascending order; each one not yet matched starts a key of its own.
        std::vector<bool> matched(end - run, false);
        for (std::size_t a = run; a < end; ++a) {
            if (matched[a - run]) {
                continue;
            }
            const std::size_t first = hashed[a].second;
            const path_text key = native_case_key(records[first].path);
            std::size_t last = first;
            for (std::size_t b = a + 1; b < end; ++b) {
                const std::size_t later = hashed[b].second;
                if (!matched[b - run] && native_case_key(records[later].path) == key) {
                    matched[b - run] = true;
                    dropped.push_back(later);
                    last = later;
                }
            }
            if (last != first) {
                sources.emplace_back(first, last);
            }
        }
        run = end;
    }
    std::sort(sources.begin(), sources.end());
    std::sort(dropped.begin(), dropped.end());
    // A key's last record lies behind its first, and is taken before the closing up reaches it.
    std::size_t kept = 0;
    auto source = sources.begin();
    auto drop = dropped.begin();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (drop != dropped.end() && *drop == i) {
            ++drop;
            continue;
        }
        std::size_t from = i;
        if (source != sources.end() && source->first == i) {
            from = source->second;
            ++source;
        }
        if (from != kept) {
            records[kept] = std::move(records[from]);
        }
        ++kept;
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
    return records;
}

} // namespace

bool _is_reparse(const Entry& entry) {
    return entry.attributes.has_value() && (*entry.attributes & REPARSE_POINT) != 0;
}

EntryUse classify_entry(std::uint32_t attributes, std::uint32_t reparse_tag) {
    if ((attributes & REPARSE_POINT) != 0 &&
        (reparse_tag == 0 || (reparse_tag & NAME_SURROGATE) != 0)) {
        return EntryUse::skip;
    }
    const std::uint32_t elsewhere = (attributes & DIRECTORY) != 0
                                        ? RECALL_ON_OPEN
                                        : RECALL_ON_OPEN | RECALL_ON_DATA_ACCESS | OFFLINE;
    return (attributes & elsewhere) != 0 ? EntryUse::not_local : EntryUse::ordinary;
}

EntryUse entry_use(const Entry& entry) {
    return entry.attributes ? classify_entry(*entry.attributes, entry.reparse_tag)
                            : EntryUse::ordinary;
}

namespace {

// One folder, one listing: a folder reached again by another path (a root that is a link to
// another root or into one, a bind mount, a drive letter mapped to a folder) is skipped whole,
// so that no file pairs with itself. A folder below a root is claimed when it is pushed, so that
// of two paths in one listing the one listed first wins; a root is claimed when it is taken off
// the stack, so that a root lying inside another root is walked where the walk first reaches it,
// as the walk did before it knew identities. Two roots that differ only in letter case are left
// to the repeat removal at the end, which keeps the spelling of the later listing.
class Walk {
public:
    explicit Walk(const WalkOptions& options) : options_(options), skipped_(options.excluded) {}

    std::vector<FileInfo> run(std::vector<Pending> roots) {
        stack_ = std::move(roots);
        std::erase_if(stack_,
                      [&](const Pending& root) { return skipped_.contains(root.place.path); });
        if (stack_.empty()) {
            return {};
        }
        trash_ = user_trash_identity();
        while (!stack_.empty()) {
            if (options_.cancel && options_.cancel()) {
                throw Cancelled();
            }
            const Pending folder = std::move(stack_.back());
            stack_.pop_back();
            if (folder.root && !claim_root(folder)) {
                continue;
            }
            list(folder);
        }
        return std::move(result_);
    }

private:
    // False for a root that is the user's trash, a volume's trash, or a folder already walked
    // by another path.
    bool claim_root(const Pending& folder) {
        if (folder.id && trash_ && *folder.id == *trash_) {
            return false;
        }
        if (root_is_trash(folder.place.path)) {
            return false;
        }
        if (folder.id && !claimed_.insert(*folder.id).second) {
            const auto it = root_keys_.find(*folder.id);
            if (it == root_keys_.end() || it->second != native_case_key(folder.place.path)) {
                return false;
            }
        }
        if (folder.id) {
            root_keys_.try_emplace(*folder.id, native_case_key(folder.place.path));
        }
        return true;
    }

    void list(const Pending& folder) {
        bool passed_over = false; // a pseudo file system, left alone on purpose
        auto listing = Listing::open(folder.place, &passed_over, &options_.listing);
        if (!listing) {
            if (!passed_over) {
                count_unread();
            }
            return;
        }
        const std::size_t first_child = stack_.size();
        while (auto entry = listing->next()) {
            const EntryUse use = entry_use(*entry);
            if (entry->kind == EntryKind::symlink || use == EntryUse::skip) {
                continue;
            }
            if (entry->kind == EntryKind::directory) {
                push_child(folder, *entry, use);
            } else if (entry->kind == EntryKind::regular && entry->size >= options_.min_size) {
                record(folder, *entry, use);
            }
            // other kinds (devices, pipes, sockets) and unreadable entries are passed over
        }
        if (listing->unreadable()) {
            count_unread();
        }
        if (stack_.size() != first_child) {
            hand_base(folder, *listing, first_child);
        }
    }

    void push_child(const Pending& folder, const Entry& entry, EntryUse use) {
        if (use != EntryUse::ordinary ||
            _is_trash_folder<path_char>(entry.name, folder.spot, native_style)) {
            return;
        }
        path_text sub = join_path<path_char>(folder.place.path, entry.name, native_style);
        if (skipped_.contains(sub)) {
            return;
        }
        if (entry.id) {
            if (trash_ && *entry.id == *trash_) {
                return;
            }
            if (!claimed_.insert(*entry.id).second) {
                return;
            }
        }
        Pending child;
        child.place.path = std::move(sub);
        child.id = entry.id;
        child.spot.top = folder.id && entry.id && folder.id->device != entry.id->device;
        child.spot.trash_of_top =
            folder.spot.top && entry.name == path_text{'.', 'T', 'r', 'a', 's', 'h'};
        child.place.crossing = child.spot.top;
        stack_.push_back(std::move(child));
    }

    void record(const Pending& folder, const Entry& entry, EntryUse use) {
        result_.push_back({join_path<path_char>(folder.place.path, entry.name, native_style),
                           entry.size, entry.mtime, entry.id, use == EntryUse::not_local});
        ++kept_;
        if (options_.progress && kept_ % PROGRESS_EVERY == 0) {
            options_.progress(kept_, folder.place.path);
        }
    }

    // The subfolders are opened from this folder, held open, or else from the folder this one
    // was reached from.
    void hand_base(const Pending& folder, Listing& listing, std::size_t first_child) {
        FolderHold hold = listing.hold();
        for (std::size_t i = first_child; i < stack_.size(); ++i) {
            if (hold) {
                stack_[i].place.base = hold;
                stack_[i].place.below = folder.place.path.size();
            } else {
                stack_[i].place.base = folder.place.base;
                stack_[i].place.below = folder.place.below;
            }
        }
    }

    void count_unread() {
        if (options_.unread) {
            ++*options_.unread;
        }
    }

    const WalkOptions& options_;
    const FolderSet skipped_;
    std::optional<FileId> trash_;
    std::vector<Pending> stack_;
    std::unordered_set<FileId, FileIdHash> claimed_;
    std::unordered_map<FileId, path_text, FileIdHash> root_keys_; // of the roots claimed
    std::vector<FileInfo> result_;
    std::int64_t kept_ = 0;
};

} // namespace

std::vector<FileInfo> scan(const std::vector<path_text>& roots, const WalkOptions& options) {
    if (options.unread) {
        *options.unread = 0;
    }
    return without_repeats(Walk(options).run(accepted_roots(roots)));
}

std::vector<FileInfo> scan(const std::vector<path_text>& roots, std::int64_t min_size,
                           const WalkProgress& progress, const CancelCheck& cancel,
                           std::int64_t* unread, const std::vector<path_text>& excluded) {
    return scan(roots, WalkOptions{min_size, progress, cancel, unread, excluded, {}});
}

} // namespace ostrel

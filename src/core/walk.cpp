#include "core/disk.h"
#include "core/folders.h"
#include "core/listing.h"
#include "core/listing_ahead.h"
#include "core/listing_ahead_p.h"
#include "core/listing_p.h"
#include "core/paths.h"
#include "core/scan.h"
#include "core/walk_rules.h"

#include <algorithm>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ostrel {

namespace {

constexpr std::int64_t PROGRESS_EVERY = 500;
// More listing threads than this stop paying off: the walk's own work on the calling thread
// becomes the limit.
constexpr unsigned MAX_LISTERS = 8;
// Listings handed out and not yet taken: enough that the threads keep busy while the walk takes
// the next ones over (and lists the folders whose parents were not in yet), few enough that the
// open folders and their entries stay small.
constexpr std::size_t MAX_AHEAD = 128;
// The open files a walk with listings read ahead may need: those in flight, the folders held
// open, the readers' and the process's own. Below this limit a folder that could not be opened
// for want of a descriptor would be passed over, so the walk lists on one thread as before.
constexpr std::size_t MIN_OPEN_FILES = 1024;
constexpr std::uint32_t REPARSE_POINT = 0x400;
constexpr std::uint32_t DIRECTORY = 0x10;
constexpr std::uint32_t OFFLINE = 0x1000;
constexpr std::uint32_t RECALL_ON_OPEN = 0x40000;
constexpr std::uint32_t RECALL_ON_DATA_ACCESS = 0x400000;
constexpr std::uint32_t NAME_SURROGATE = 0x20000000;

struct Looked;

// A folder waiting on the stack.
struct Pending {
    FolderPlace place;
    std::optional<FileId> id; // where the platform gives one
    FolderSpot spot;
    bool root = false;
    bool through_link = false;     // a root whose path passes through a link
    ListingAhead::Ticket ahead;    // handed out to be listed ahead; its poll is behind it
    std::unique_ptr<Looked> below; // what its listing read ahead was found to hold
    // Whether it is a mount's top as the trash tells one: looked at once, and only when its
    // listing holds a trash name.
    mutable std::optional<bool> mount_top;
};

// A listing read ahead, looked into before its folder's turn: the folder held open, and its
// subfolders as they would be pushed, by their entries' places in the listing.
struct Looked {
    FolderHold hold;
    std::vector<std::pair<std::size_t, Pending>> subfolders;
};

const path_char SEPARATORS[] = {path_char('/'), separator<path_char>(native_style), path_char(0)};
const path_text SHARED_TRASH{'.', 'T', 'r', 'a', 's', 'h'};

// The last name of a normalised absolute path; empty for a volume's root.
path_text last_name(const path_text& path) {
    const auto cut = path.find_last_of(SEPARATORS);
    return cut == path_text::npos ? path : path.substr(cut + 1);
}

// The parent folder of a normalised absolute path, or nothing for a volume's root.
std::optional<path_text> parent_of(const path_text& path) {
    const auto cut = path.find_last_of(SEPARATORS);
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

// A folder as a listing reaches it by its path.
FolderPlace place_of(const path_text& folder) {
    return FolderPlace{folder, {}, folder.size(), false};
}

// A root that is itself a trash folder, by its name and where it stands: the folders above it
// are looked at only when its name could be one. A POSIX trash that is not at a mount's top is
// still told by its shape, as the walk tells one below a root.
bool root_is_trash(const path_text& root) {
    const std::optional<path_text> parent = parent_of(root);
    if (!parent) {
        return false;
    }
    const path_text own = last_name(root);
    switch (_trash_name<path_char>(own, native_style)) {
    case TrashName::none:
        return _is_trash_folder<path_char>(own, FolderSpot{true, true}, native_style) &&
               _is_trash_folder<path_char>(own, FolderSpot{is_top_folder(*parent), false},
                                           native_style);
    case TrashName::of_mount:
        return is_top_folder(*parent) || platform::trash_shaped(place_of(*parent), own);
    case TrashName::of_user: {
        if (last_name(*parent) != SHARED_TRASH) {
            return false;
        }
        const std::optional<path_text> grand = parent_of(*parent);
        return (grand && is_top_folder(*grand)) || platform::trash_shaped(place_of(*parent), own);
    }
    case TrashName::shared:
        break;
    }
    return false;
}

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
        if (_trash_name<path_char>(last_name(p.place.path), native_style) == TrashName::shared) {
            const std::optional<path_text> parent = parent_of(p.place.path);
            p.spot.trash_of_top = parent && is_top_folder(*parent);
        }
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

// A root as the repeat rule below knows it: its path, and its identity where the platform gives
// one.
struct RootPlace {
    path_text path;
    std::optional<FileId> id;
};

std::vector<RootPlace> root_places(const std::vector<Pending>& roots) {
    std::vector<RootPlace> places;
    places.reserve(roots.size());
    for (const Pending& root : roots) {
        places.push_back({root.place.path, root.id});
    }
    return places;
}

// A record is a repeat only where one folder was walked twice: under two roots that name one
// folder in letters of another case, or under a root and, through it, another root that lies
// inside it. Names that differ only in case within one listing are two files (a folder can tell
// case apart on Windows too: WSL's, or one set so with fsutil), and Windows listings carry no
// identity to tell a repeat by. So a record is known by the root it lies under, the deepest one
// that its path leads through, and by its exact path below that root; roots that name one folder
// are one. A path that leads through a root's folder only in another case is taken as doing so
// when the folder it names there is the root's (or either has no identity to tell): in a folder
// that tells case apart, "Sub" and "sub" are two.
class RepeatKeys {
public:
    explicit RepeatKeys(const std::vector<RootPlace>& roots) : roots_(roots) {
        // Roots that name one folder are one: by identity, or by case key where either has none.
        keys_.reserve(roots_.size());
        for (const RootPlace& root : roots_) {
            keys_.push_back(native_case_key(root.path));
        }
        same_.resize(roots_.size());
        for (std::size_t i = 0; i < roots_.size(); ++i) {
            same_[i] = i;
            for (std::size_t j = 0; j < i; ++j) {
                const bool one = roots_[i].id && roots_[j].id ? *roots_[i].id == *roots_[j].id
                                                              : keys_[i] == keys_[j];
                if (one) {
                    same_[i] = same_[j];
                    break;
                }
            }
        }
        order_.resize(roots_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) {
            order_[i] = i;
        }
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return roots_[a].path.size() > roots_[b].path.size();
        });
    }

    // Whether any record can be a repeat at all: only when a root lies inside another or names
    // the same folder, by its text in any case.
    bool any() const {
        for (std::size_t i = 0; i < roots_.size(); ++i) {
            for (std::size_t j = 0; j < roots_.size(); ++j) {
                if (i != j && keys_[j].size() <= keys_[i].size() &&
                    at_boundary(keys_[i], keys_[j].size()) &&
                    keys_[i].compare(0, keys_[j].size(), keys_[j]) == 0) {
                    return true;
                }
            }
        }
        return false;
    }

    // The folder the path lies under, as one of the roots' (the number of the first of the roots
    // that name it; roots_.size() for none), and where the path below it begins.
    std::pair<std::size_t, std::size_t> place_of(const path_text& path) {
        for (const std::size_t r : order_) {
            const path_text& root = roots_[r].path;
            if (root.size() >= path.size() || !at_boundary(path, root.size())) {
                continue;
            }
            if (path.compare(0, root.size(), root) != 0 && !same_folder(path, r)) {
                continue;
            }
            std::size_t below = root.size();
            while (below < path.size() && is_separator(path[below])) {
                ++below;
            }
            return {same_[r], below};
        }
        return {roots_.size(), 0};
    }

private:
    static bool is_separator(path_char c) {
        return c == path_char('/') || c == separator<path_char>(native_style);
    }

    // Whether text.substr(0, n) ends a whole name: at the end, before a separator, or after one
    // (a volume's root ends with its separator).
    static bool at_boundary(const path_text& text, std::size_t n) {
        return n == text.size() || (n > 0 && is_separator(text[n - 1])) || is_separator(text[n]);
    }

    // Whether the path, whose text leads to root number r in another spelling, leads to its
    // folder: the same text in the case key, and, where both tell one, the same identity.
    bool same_folder(const path_text& path, std::size_t r) {
        path_text head = path.substr(0, roots_[r].path.size());
        if (native_case_key(head) != keys_[r]) {
            return false;
        }
        if (!roots_[r].id) {
            return true;
        }
        auto [it, fresh] = found_.try_emplace(std::move(head));
        if (fresh) {
            const std::optional<FolderFound> found = find_folder(it->first);
            it->second = found ? found->id : std::nullopt;
        }
        return !it->second || *it->second == *roots_[r].id;
    }

    const std::vector<RootPlace>& roots_;
    std::vector<path_text> keys_;    // the roots' case keys
    std::vector<std::size_t> same_;  // for each root, the first root that names its folder
    std::vector<std::size_t> order_; // the roots, the deepest first
    std::unordered_map<path_text, std::optional<FileId>> found_; // folders looked up by path
};

// One record per file walked more than once (RepeatKeys): at the place of its first record,
// holding its last record. Repeats are rare, so the keys are not kept: the hashes of the
// records' case keys alone, sorted, tell which records may be repeats (a repeat always has the
// case key of the record it repeats), and only those few have their places formed and compared.
// The records are closed up in place, so no second list of them is made.
// The records of either kind the walk makes, as the repeat rule reads and closes them up.
path_text path_of(const FileRecords& records, std::size_t i) {
    return records.path(i);
}
const path_text& path_of(const std::vector<FileInfo>& records, std::size_t i) {
    return records[i].path;
}
void truncate(FileRecords& records, std::size_t count) {
    records.truncate(count);
}
void truncate(std::vector<FileInfo>& records, std::size_t count) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(count), records.end());
}

template <class Records>
Records without_repeats(Records records, const std::vector<RootPlace>& roots) {
    RepeatKeys keys(roots);
    if (!keys.any()) {
        return records;
    }
    const std::hash<path_text> hash;
    auto key_hash = [&](std::size_t i) { return hash(native_case_key(path_of(records, i))); };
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

    // Two records are one file when they lie under one root's folder with one path below it.
    auto same_file = [&](const path_text& a, const std::pair<std::size_t, std::size_t>& at_a,
                         const path_text& b) {
        const auto at_b = keys.place_of(b);
        if (at_a.first != at_b.first) {
            return false;
        }
        if (at_a.first == roots.size()) {
            return a == b;
        }
        return a.compare(at_a.second, path_text::npos, b, at_b.second, path_text::npos) == 0;
    };
    std::vector<std::pair<std::size_t, std::size_t>> sources; // (a file's first, its last record)
    std::vector<std::size_t> dropped;                         // the later records of a file
    for (std::size_t run = 0; run < hashed.size();) {
        std::size_t end = run + 1;
        while (end < hashed.size() && hashed[end].first == hashed[run].first) {
            ++end;
        }
        // Positions in ascending order; each one not yet matched starts a file of its own.
        std::vector<bool> matched(end - run, false);
        for (std::size_t a = run; a < end; ++a) {
            if (matched[a - run]) {
                continue;
            }
            const std::size_t first = hashed[a].second;
            const path_text path = path_of(records, first);
            const path_text key = native_case_key(path);
            const auto place = keys.place_of(path);
            std::size_t last = first;
            for (std::size_t b = a + 1; b < end; ++b) {
                const std::size_t later = hashed[b].second;
                if (matched[b - run]) {
                    continue;
                }
                const path_text later_path = path_of(records, later);
                if (native_case_key(later_path) == key && same_file(path, place, later_path)) {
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
    truncate(records, kept);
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

// Listings are read ahead where the disk doesn't seek (on one that does, reads side by side
// would make it seek between the folders), there is a processor to spare for it and the
// process may open enough files. A listing hook is promised the walk's own order, so with one
// no listing is read ahead.
unsigned choose_listers(const std::vector<Pending>& roots, const WalkOptions& options) {
    if (options.listers != 0) {
        return options.listers;
    }
    if (options.listing.fault || options.listing.entry) {
        return 1;
    }
    const unsigned processors = usable_processors();
    if (processors < 2 || platform::open_file_limit() < MIN_OPEN_FILES) {
        return 1;
    }
    DiskProbe probe;
    const path_text inside{'x'}; // the probe looks at the folder a file lies in
    for (const Pending& root : roots) {
        if (probe.seeks(join_path<path_char>(root.place.path, inside, native_style))) {
            return 1;
        }
    }
    // A listing thread that has to share its processor holds up the folders waiting on it.
    const unsigned free = processors - std::min(options.busy, processors - 1);
    return std::min(free, MAX_LISTERS);
}

// One folder, one listing: a folder reached again by another path (a root that is a link to
// another root or into one, a bind mount, a drive letter mapped to a folder) is skipped whole,
// so that no file pairs with itself. A folder below a root is claimed when it is pushed, so that
// of two paths in one listing the one listed first wins; a root is claimed when it is taken off
// the stack, so that a root lying inside another root is walked where the walk first reaches it,
// as the walk did before it knew identities. Two roots that differ only in letter case are left
// to the repeat removal at the end, which keeps the spelling of the later listing.
template <class Records> class Walk {
public:
    explicit Walk(const WalkOptions& options) : options_(options), skipped_(options.excluded) {}

    Records run(std::vector<Pending> roots) {
        // A mark is the user's own path to a folder: it is followed through links, and the folder
        // it leads to is left out however the walk reaches it. A mark whose folder is missing
        // leaves out nothing but what lies in it by text.
        for (const path_text& folder : options_.excluded) {
            if (const std::optional<FolderFound> found =
                    folder.empty() ? std::nullopt : find_folder(folder);
                found && found->id) {
                excluded_ids_.insert(*found->id);
            }
        }
        stack_ = std::move(roots);
        std::erase_if(stack_, [&](const Pending& root) {
            return skipped_.contains(root.place.path) || is_excluded(root.id);
        });
        if (stack_.empty()) {
            return {};
        }
        if (options_.aliases) {
            for (const Pending& root : stack_) {
                if (root.id) {
                    root_walks_.try_emplace(*root.id);
                    root_paths_.emplace_back(root.place.path, *root.id);
                }
            }
        }
        trash_ = user_trash_identity();
        // The listers and this thread share the processors; this thread lists too.
        if (const unsigned listers = choose_listers(stack_, options_); listers > 1) {
            ahead_ =
                std::make_unique<ListingAhead>(listers - 1, &options_.listing, options_.workers);
        }
        while (!stack_.empty()) {
            Pending folder = std::move(stack_.back());
            stack_.pop_back();
            if (!folder.ahead) {
                poll();
                if (folder.root && !claim_root(folder)) {
                    continue;
                }
            }
            list(folder);
            hand_out();
        }
        report_aliases();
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
            walked_as(*folder.id, folder.place.path);
            if (!root_walks_.empty()) {
                walked_roots_.insert(folder.place.path);
            }
        }
        return true;
    }

    bool is_excluded(const std::optional<FileId>& id) const {
        return id && !excluded_ids_.empty() && excluded_ids_.contains(*id);
    }

    // Notes the path a root's folder is walked under, where the caller asks for aliases.
    void walked_as(const FileId& id, const path_text& path) {
        if (root_walks_.empty()) {
            return;
        }
        if (const auto it = root_walks_.find(id); it != root_walks_.end() && !it->second) {
            it->second = path;
        }
    }

    // The roots whose folders were walked, but under another path than their own: the records
    // of the files in them are named by that path, which the caller's marks on the roots must
    // follow.
    void report_aliases() const {
        if (!options_.aliases) {
            return;
        }
        for (const auto& [path, id] : root_paths_) {
            const auto it = root_walks_.find(id);
            if (it != root_walks_.end() && it->second && *it->second != path &&
                !walked_roots_.contains(path)) {
                options_.aliases->emplace_back(path, *it->second);
            }
        }
    }

    // The cancel callback is asked once per folder before it is opened: when its turn comes, or
    // when it is handed out to be listed ahead.
    void poll() const {
        if (options_.cancel && options_.cancel()) {
            throw Cancelled();
        }
    }

    // Hands out the folders to be taken next, in the order they will be taken, as far as the
    // listings in flight allow: from the top of the stack down, and below each folder whose
    // listing is in already, its subfolders, which come off the stack right after it. Their
    // listings are then read while this thread works through the folders before them.
    //
    // Every folder below a root on the stack is listed in its turn, so none of them is listed for
    // nothing. A subfolder found in a listing read ahead is handed out before its parent's turn,
    // as it would be pushed; whether it is the first path to its folder is decided in the walk's
    // order when the parent's turn comes, and one that is not is dropped. A root is claimed only
    // when its turn comes, and the folders under it on the stack are roots too.
    void hand_out() {
        if (!ahead_ || stack_.empty()) {
            return;
        }
        // The folder on top is taken next: this thread lists it rather than wait for another.
        if (!stack_.back().ahead || plan(stack_.back())) {
            for (auto it = stack_.rbegin() + 1; it != stack_.rend() && !it->root; ++it) {
                if (!plan(*it)) {
                    break;
                }
            }
        }
        ahead_->send();
    }

    // Hands out the folder, or the subfolders found in its listing; false once the listings in
    // flight are as many as allowed.
    bool plan(Pending& folder) {
        if (in_flight_ >= MAX_AHEAD || ahead_->full()) {
            return false;
        }
        if (!folder.ahead) {
            poll();
            folder.ahead = ahead_->ask(folder.place);
            ++in_flight_;
            return true;
        }
        if (!folder.below) {
            ListedAhead* listed = ahead_->ready(folder.ahead);
            if (!listed) {
                return true;
            }
            folder.below = look_into(folder, *listed);
        }
        auto& subfolders = folder.below->subfolders;
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) {
            if (!plan(sub->second)) {
                return false;
            }
        }
        return true;
    }

    // The subfolders of a listing read ahead, as they would be pushed, not yet handed out.
    std::unique_ptr<Looked> look_into(const Pending& folder, ListedAhead& listed) const {
        auto looked = std::make_unique<Looked>();
        if (!listed.whole || !listed.listing) {
            return looked;
        }
        for (std::size_t e = 0; e < listed.entries.size(); ++e) {
            const Entry& entry = listed.entries[e];
            if (entry.kind != EntryKind::directory) {
                continue;
            }
            if (std::optional<Pending> child = child_of(folder, entry, entry_use(entry))) {
                looked->subfolders.emplace_back(e, std::move(*child));
            }
        }
        if (looked->subfolders.empty()) {
            return looked;
        }
        // Its subfolders are opened from it, as they would be once it is listed in its turn.
        looked->hold = listed.listing->hold();
        if (!looked->hold) {
            looked->subfolders.clear();
            return looked;
        }
        for (auto& [e, child] : looked->subfolders) {
            child.place.base = looked->hold;
            child.place.below = folder.place.path.size();
        }
        return looked;
    }

    // A folder handed out that the walk won't enter after all, with what was handed out below it.
    void drop(Pending& folder) {
        if (!folder.ahead) {
            return;
        }
        ahead_->drop(folder.ahead);
        --in_flight_;
        if (folder.below) {
            for (auto& [e, sub] : folder.below->subfolders) {
                drop(sub);
            }
        }
    }

    void list(Pending& folder) {
        ListedAhead listed;
        if (folder.ahead) {
            listed = ahead_->take(folder.ahead);
            --in_flight_;
        } else {
            listed.listing = Listing::open(folder.place, &listed.passed_over, &options_.listing);
        }
        if (!listed.listing) {
            if (!listed.passed_over) { // a pseudo file system is left alone on purpose
                count_unread(folder);
            }
            return;
        }
        const std::size_t first_child = stack_.size();
        folder_number_.reset(); // numbered with its first file
        Looked* const looked = folder.below.get();
        std::size_t sub = 0; // the next of the subfolders made ahead, in entry order
        for (std::size_t e = 0; e < listed.entries.size(); ++e) {
            if (looked && sub < looked->subfolders.size() && looked->subfolders[sub].first == e) {
                Pending& child = looked->subfolders[sub++].second;
                if (claim(child)) {
                    stack_.push_back(std::move(child));
                } else {
                    drop(child);
                }
            } else {
                take_entry(folder, listed.entries[e]);
            }
        }
        if (listed.error) {
            std::rethrow_exception(listed.error);
        }
        Listing& listing = *listed.listing;
        while (auto entry = listing.next()) {
            take_entry(folder, *entry);
        }
        if (listing.unreadable()) {
            count_unread(folder);
        }
        if (stack_.size() != first_child) {
            hand_base(folder, looked && looked->hold ? looked->hold : listing.hold(), first_child);
        }
    }

    void take_entry(const Pending& folder, const Entry& entry) {
        const EntryUse use = entry_use(entry);
        if (entry.kind == EntryKind::symlink || use == EntryUse::skip) {
            return;
        }
        if (entry.kind == EntryKind::directory) {
            if (std::optional<Pending> child = child_of(folder, entry, use);
                child && claim(*child)) {
                stack_.push_back(std::move(*child));
            }
        } else if (entry.kind == EntryKind::regular && entry.size >= options_.min_size) {
            record(folder, entry, use);
        }
        // other kinds (devices, pipes, sockets) and unreadable entries are passed over
    }

    // Whether the subfolder is the first path to its folder, which it then claims.
    bool claim(const Pending& child) {
        if (!child.id) {
            return true;
        }
        if (!claimed_.insert(*child.id).second) {
            return false;
        }
        walked_as(*child.id, child.place.path);
        return true;
    }

    // Whether the folder is a mount's top by the trash's rule.
    bool at_top(const Pending& folder) const {
        if (!folder.mount_top) {
            folder.mount_top = platform::at_mount_top(folder.place);
        }
        return *folder.mount_top;
    }

    // Whether the subfolder holds what was thrown away. A POSIX trash name is a trash in a
    // mount's top, a bind mount's included, which is where the trash puts a volume's trash.
    // The same folder may also be listed by a path that is no top (the source folder of a bind
    // mount, an overlay's upper folder beside its merged view, a local folder also mounted over
    // the network): there it is told by its shape. Both are looked at for these rare names only,
    // so an ordinary entry still costs the one metadata call of its listing.
    bool is_trash(const Pending& folder, const Entry& entry) const {
        switch (_trash_name<path_char>(entry.name, native_style)) {
        case TrashName::none:
            return _is_trash_folder<path_char>(entry.name, folder.spot, native_style);
        case TrashName::of_mount:
            return at_top(folder) || platform::trash_shaped(folder.place, entry.name);
        case TrashName::of_user:
            return folder.spot.trash_of_top || (last_name(folder.place.path) == SHARED_TRASH &&
                                                platform::trash_shaped(folder.place, entry.name));
        case TrashName::shared:
            break;
        }
        return false;
    }

    // The subfolder as it is pushed, unless it is never entered; whether it is the first path to
    // its folder is for the walk's order to say.
    std::optional<Pending> child_of(const Pending& folder, const Entry& entry, EntryUse use) const {
        if (use != EntryUse::ordinary || is_trash(folder, entry)) {
            return std::nullopt;
        }
        path_text sub = join_path<path_char>(folder.place.path, entry.name, native_style);
        if (skipped_.contains(sub) || (entry.id && trash_ && *entry.id == *trash_) ||
            is_excluded(entry.id)) {
            return std::nullopt;
        }
        Pending child;
        child.place.path = std::move(sub);
        child.id = entry.id;
        child.spot.top = folder.id && entry.id && folder.id->device != entry.id->device;
        child.spot.trash_of_top = entry.name == SHARED_TRASH && at_top(folder);
        child.place.crossing = child.spot.top;
        return child;
    }

    void record(const Pending& folder, const Entry& entry, EntryUse use) {
        if constexpr (std::is_same_v<Records, std::vector<FileInfo>>) {
            result_.push_back({join_path<path_char>(folder.place.path, entry.name, native_style),
                               entry.size, entry.mtime, entry.id, use == EntryUse::not_local,
                               entry.changed});
        } else {
            add_record(folder, entry, use);
        }
        ++kept_;
        if (options_.progress && kept_ % PROGRESS_EVERY == 0) {
            options_.progress(kept_, folder.place.path);
        }
    }

    // Its folder's text is kept once, with the folder's first file.
    void add_record(const Pending& folder, const Entry& entry, EntryUse use) {
        if (!folder_number_) {
            folder_number_ = result_.add_folder(
                join_path<path_char>(folder.place.path, path_text(), native_style));
        }
        FileRecord kept{entry.size, entry.mtime, entry.id, entry.changed};
        kept.folder = *folder_number_;
        kept.offline = use == EntryUse::not_local;
        if (entry.name.size() <= FileRecords::MAX_NAME) {
            result_.add(kept, entry.name);
        } else {
            // No file system names a file this long; its head goes with the folder's text.
            const std::size_t cut = entry.name.size() - FileRecords::MAX_NAME;
            kept.folder =
                result_.add_folder(result_.folder(*folder_number_) + entry.name.substr(0, cut));
            result_.add(kept, std::basic_string_view<path_char>(entry.name).substr(cut));
        }
    }

    // The subfolders are opened from this folder, held open, or else from the folder this one
    // was reached from.
    void hand_base(const Pending& folder, const FolderHold& hold, std::size_t first_child) {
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

    void count_unread(const Pending& folder) {
        if (options_.unread) {
            ++*options_.unread;
        }
        if (options_.unread_paths && options_.unread_paths->size() < UNREAD_PATHS_KEPT) {
            options_.unread_paths->push_back(folder.place.path);
        }
    }

    const WalkOptions& options_;
    const FolderSet skipped_;
    std::unordered_set<FileId, FileIdHash> excluded_ids_; // the folders the marks lead to
    std::optional<FileId> trash_;
    std::vector<Pending> stack_;
    std::unordered_set<FileId, FileIdHash> claimed_;
    std::unordered_map<FileId, path_text, FileIdHash> root_keys_; // of the roots claimed
    // Where aliases are asked for: the roots, and the path each root's folder was first walked
    // under; the roots walked under their own paths.
    std::vector<std::pair<path_text, FileId>> root_paths_;
    std::unordered_map<FileId, std::optional<path_text>, FileIdHash> root_walks_;
    std::unordered_set<path_text> walked_roots_;
    Records result_;
    std::optional<std::uint32_t> folder_number_; // of the folder being listed, once it has a file
    std::int64_t kept_ = 0;
    // Last, so that its threads have stopped before anything they were handed goes.
    std::unique_ptr<ListingAhead> ahead_;
    std::size_t in_flight_ = 0; // listings handed out and not yet taken or dropped
};

// The walk into records of either kind: the same records in the same order.
template <class Records>
Records walk(const std::vector<path_text>& roots, const WalkOptions& options) {
    if (options.unread) {
        *options.unread = 0;
    }
    if (options.aliases) {
        options.aliases->clear();
    }
    std::vector<Pending> accepted = accepted_roots(roots);
    const std::vector<RootPlace> places = root_places(accepted);
    return without_repeats(Walk<Records>(options).run(std::move(accepted)), places);
}

} // namespace

FileRecords scan_records(const std::vector<path_text>& roots, const WalkOptions& options) {
    return walk<FileRecords>(roots, options);
}

// Made directly rather than from the compact records: the caller keeps FileInfo anyway, and
// making them as the walk goes costs no second pass.
std::vector<FileInfo> scan(const std::vector<path_text>& roots, const WalkOptions& options) {
    return walk<std::vector<FileInfo>>(roots, options);
}

std::vector<FileInfo> scan(const std::vector<path_text>& roots, std::int64_t min_size,
                           const WalkProgress& progress, const CancelCheck& cancel,
                           std::int64_t* unread, const std::vector<path_text>& excluded) {
    return scan(roots, WalkOptions{min_size, progress, cancel, unread, excluded, {}});
}

} // namespace ostrel

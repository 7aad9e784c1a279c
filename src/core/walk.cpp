#include "core/folders.h"
#include "core/listing.h"
#include "core/paths.h"
#include "core/scan.h"

#include <unordered_map>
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

std::vector<path_text> accepted_roots(const std::vector<path_text>& roots) {
    std::vector<path_text> accepted;
    std::optional<path_text> cwd;
    for (const path_text& root : roots) {
        path_text absolute;
        if (is_absolute<path_char>(root, native_style)) {
            absolute = normalise<path_char>(root, native_style);
        } else {
            if (!cwd)
                cwd = current_folder();
            if (cwd->empty())
                continue; // no working folder to resolve it against
            absolute = make_absolute<path_char>(root, *cwd, native_style);
        }
        bool seen = false;
        for (const path_text& a : accepted)
            seen = seen || a == absolute;
        if (seen || !folder_exists(absolute))
            continue;
        accepted.push_back(std::move(absolute));
    }
    return accepted;
}

// One record per case key: at the place of the key's first record, holding its last record.
std::vector<FileInfo> without_repeats(std::vector<FileInfo> records) {
    std::unordered_map<path_text, std::size_t> position;
    position.reserve(records.size());
    std::vector<FileInfo> out;
    out.reserve(records.size());
    for (FileInfo& record : records) {
        auto [it, fresh] = position.try_emplace(native_case_key(record.path), out.size());
        if (fresh)
            out.push_back(std::move(record));
        else
            out[it->second] = std::move(record);
    }
    return out;
}

} // namespace

bool _is_reparse(const Entry& entry) {
    return entry.attributes.has_value() && (*entry.attributes & REPARSE_POINT) != 0;
}

EntryUse classify_entry(std::uint32_t attributes, std::uint32_t reparse_tag) {
    if ((attributes & REPARSE_POINT) != 0 &&
        (reparse_tag == 0 || (reparse_tag & NAME_SURROGATE) != 0))
        return EntryUse::skip;
    const std::uint32_t elsewhere = (attributes & DIRECTORY) != 0
                                        ? RECALL_ON_OPEN
                                        : RECALL_ON_OPEN | RECALL_ON_DATA_ACCESS | OFFLINE;
    return (attributes & elsewhere) != 0 ? EntryUse::not_local : EntryUse::ordinary;
}

EntryUse entry_use(const Entry& entry) {
    return entry.attributes ? classify_entry(*entry.attributes, entry.reparse_tag)
                            : EntryUse::ordinary;
}

std::vector<FileInfo> scan(const std::vector<path_text>& roots, std::int64_t min_size,
                           const WalkProgress& progress, const CancelCheck& cancel,
                           std::int64_t* unread, const std::vector<path_text>& excluded) {
    const FolderSet skipped(excluded);
    std::vector<path_text> stack = accepted_roots(roots);
    std::erase_if(stack, [&](const path_text& root) { return skipped.contains(root); });
    if (unread)
        *unread = 0;
    std::vector<FileInfo> result;
    std::int64_t kept = 0;
    while (!stack.empty()) {
        if (cancel && cancel())
            throw Cancelled();
        const path_text folder = std::move(stack.back());
        stack.pop_back();
        auto listing = Listing::open(folder);
        if (!listing) {
            if (unread)
                ++*unread;
            continue;
        }
        while (auto entry = listing->next()) {
            const EntryUse use = entry_use(*entry);
            if (entry->kind == EntryKind::symlink || use == EntryUse::skip)
                continue;
            if (entry->kind == EntryKind::directory) {
                path_text sub = join_path<path_char>(folder, entry->name, native_style);
                if (use == EntryUse::ordinary && !skipped.contains(sub))
                    stack.push_back(std::move(sub));
            } else if (entry->kind == EntryKind::regular && entry->size >= min_size) {
                result.push_back({join_path<path_char>(folder, entry->name, native_style),
                                  entry->size, entry->mtime, entry->id,
                                  use == EntryUse::not_local});
                ++kept;
                if (progress && kept % PROGRESS_EVERY == 0)
                    progress(kept, folder);
            }
            // other kinds (devices, pipes, sockets) and unreadable entries are passed over
        }
    }
    return without_repeats(std::move(result));
}

} // namespace ostrel

#include "core/duplicates.h"

#include "core/reading.h"
#include "core/sha256.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace ostrel {

namespace {

// One CHUNK-sized buffer serves every file of a search.
using Buffer = std::unique_ptr<unsigned char[]>;

Buffer make_buffer() {
    return Buffer(new unsigned char[CHUNK]);
}

std::optional<std::string> hash_file(const path_text& path, std::optional<std::int64_t> limit,
                                     unsigned char* buffer) {
    Sha256 sha;
    InputFile file(path);
    if (!file.is_open())
        return std::nullopt;
    if (limit) {
        std::int64_t left = std::max<std::int64_t>(*limit, 0);
        while (left > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, CHUNK));
            const std::ptrdiff_t got = file.read(buffer, want);
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                break;
            sha.update(buffer, static_cast<std::size_t>(got));
            left -= got;
        }
    } else {
        for (;;) {
            const std::ptrdiff_t got = file.read(buffer, CHUNK);
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                break;
            sha.update(buffer, static_cast<std::size_t>(got));
        }
    }
    file.close();
    return sha.final_hex();
}

// Keys in order of first appearance, each with its members in input order.
template <class Key> class Buckets {
public:
    void add(const Key& key, const FileInfo* member) {
        auto [it, fresh] = index_.try_emplace(key, lists_.size());
        if (fresh)
            lists_.emplace_back();
        lists_[it->second].push_back(member);
    }
    const std::vector<std::vector<const FileInfo*>>& lists() const { return lists_; }

private:
    std::unordered_map<Key, std::size_t> index_;
    std::vector<std::vector<const FileInfo*>> lists_;
};

} // namespace

std::optional<std::string> _hash(const path_text& path, std::optional<std::int64_t> limit) {
    const Buffer buffer = make_buffer();
    return hash_file(path, limit, buffer.get());
}

std::vector<Group> find_duplicates(const std::vector<FileInfo>& files, const HashProgress& progress,
                                   const CancelCheck& cancel) {
    Buckets<std::int64_t> by_size;
    for (const FileInfo& f : files) {
        if (f.size != 0)
            by_size.add(f.size, &f);
    }
    std::int64_t total = 0;
    for (const auto& bucket : by_size.lists()) {
        if (bucket.size() >= 2)
            total += 2 * static_cast<std::int64_t>(bucket.size());
    }

    std::vector<Group> result;
    if (total == 0)
        return result;
    const Buffer buffer = make_buffer();
    std::int64_t done = 0;
    auto poll = [&] {
        if (cancel && cancel())
            throw Cancelled();
    };

    for (const auto& bucket : by_size.lists()) {
        if (bucket.size() < 2)
            continue;
        Buckets<std::string> by_head;
        for (const FileInfo* member : bucket) {
            poll();
            const auto digest =
                hash_file(member->path, static_cast<std::int64_t>(HEAD), buffer.get());
            ++done;
            if (digest)
                by_head.add(*digest, member);
        }
        for (const auto& head : by_head.lists()) {
            if (head.size() < 2) {
                ++done;
                continue;
            }
            Buckets<std::string> by_content;
            for (const FileInfo* member : head) {
                poll();
                const auto digest = hash_file(member->path, std::nullopt, buffer.get());
                ++done;
                if (progress)
                    progress(done, total);
                if (digest)
                    by_content.add(*digest, member);
            }
            for (const auto& same : by_content.lists()) {
                if (same.size() < 2)
                    continue;
                Group group;
                group.reserve(same.size());
                for (const FileInfo* member : same)
                    group.push_back(*member);
                result.push_back(std::move(group));
            }
        }
    }

    auto waste = [](const Group& g) {
        return g.front().size * static_cast<std::int64_t>(g.size() - 1);
    };
    std::stable_sort(result.begin(), result.end(),
                     [&](const Group& a, const Group& b) { return waste(a) > waste(b); });
    return result;
}

std::int64_t wasted(const std::vector<Group>& groups) {
    std::int64_t sum = 0;
    for (const Group& g : groups) {
        if (!g.empty())
            sum += g.front().size * static_cast<std::int64_t>(g.size() - 1);
    }
    return sum;
}

} // namespace ostrel

// The search narrows the field in stages of rising cost, each a function below:
//
//   1. group_by_size     sizes from the walk; no I/O. A file alone in its size is never opened.
//   2. by_head_digest    per size bucket: one open and one read of at most HEAD + 1 bytes per
//                        member, then buckets by a key of the first HEAD bytes: XXH3-128, which
//                        costs next to nothing beside SHA-256. Two heads of one key are only
//                        candidates; the next stage tells them apart. The byte past the head
//                        tells a file that the head read took whole, and such a file of at most
//                        SHA_WHOLE bytes is keyed by its SHA-256 at once, its whole digest.
//   3. by_full_digest    per head bucket of two or more: each file's SHA-256 from its first byte
//                        in CHUNK reads (a file keyed by its SHA-256 in stage 2 costs only a stat
//                        to confirm it is unchanged), then buckets by the whole digest. A head
//                        bucket of exactly two files compares their bytes from the first
//                        instead (compare_all): the same reads, no hashing, and it stops at the
//                        first block that differs. With a cache it hashes as it compares, the two
//                        files as one while their bytes agree, and reads both to the end. A
//                        bucket of up to COMPARED files is compared the same way (compare_many):
//                        read together block by block, split into classes of equal blocks, a
//                        class of one dropped; with a cache each class is hashed once, and a
//                        class of one read on to its end.
//   4. report            in the order one thread would take them: the progress steps, the
//                        groups of each head bucket, and at the end order_by_waste.
//
// With a cache, a size bucket whose every member it knows (and the whole digest of every member
// that shares its head key with another) is settled before the search, on many threads, into
// the groups the stages would give (Settled); the search then only makes that bucket's polls
// and progress calls and takes its groups, with no job.
//
// Stages 2 and 3 run on a ReaderPool: heads of one size bucket are read in parallel and waited
// for before their head buckets are formed, while the heads of the next buckets are already
// handed out (up to HEADS_AHEAD); full hashes stay in flight across buckets, up to WINDOW of
// them, while stage 4 reports them in order as they finish. What the caller sees is what the
// search on one thread shows: the cancel callback is asked on the calling thread before each
// file, in the order and at the places among the progress calls that one thread gives, and the
// progress callback is called on that thread with the same values in the same order. Only a
// head may be read before its poll; once a poll answers true nothing more is opened.
#include "core/duplicates.h"

#include "core/disk.h"
#include "core/reader_pool.h"
#include "core/reading.h"
#include "core/sha256.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <xxhash.h>

namespace ostrel {

namespace {

// More readers than this stop paying off: the walk's order, the calling thread's bookkeeping
// and the disk become the limit.
constexpr unsigned MAX_READERS = 8;
// Reads waiting on a disk that doesn't seek, whatever the processors.
constexpr unsigned MIN_READERS = 4;

// Where readers can't spin, a size group whose heads come from the system's cache and hold no
// more than this many bytes together is hashed on the calling thread: waking a reader costs
// more than the reads.
constexpr std::int64_t INLINE_HEAD_BYTES = 256 * 1024;
constexpr std::size_t INLINE_MEMBERS = 8;

// How many full hashes may be handed out before the oldest of them is reported. It bounds the
// jobs held at once, and with them the head states they carry (a few hundred bytes each).
constexpr std::size_t WINDOW = 512;
// Steps waiting behind an unfinished full hash, each a few dozen bytes.
constexpr std::size_t MAX_STEPS = 65536;
// A file the head read took whole and of at most this many bytes is keyed by its SHA-256, which
// is then its whole digest: for a file this small the hash costs less than the second open and
// read that its full stage would take, wherever a good part of such files have a twin (1,000,000
// small files, a third of them copies). Past it, the second open costs less than hashing every
// such file, most of which are alone in their head bucket.
constexpr std::size_t SHA_WHOLE = 4096;
// The most files of one head bucket that are compared byte by byte instead of hashed, each with
// a CHUNK buffer of the reader's while they are read together. Comparing up to six or eight was
// no faster on the trees measured, whose buckets are mostly smaller, and each file more is
// another buffer per reader.
constexpr std::size_t COMPARED = MAX_LARGE_BUFFERS;

// Once heads come from the disk, the heads of the files to be hashed next are asked for ahead of
// time: each size group's heads must be in before its full hashes can be handed out, and
// without the hint every group would wait for the disk.
constexpr std::size_t LOOKAHEAD = 256; // files whose heads are asked for ahead of the hashing

// With a cache, the versions of this many files are announced to it together before they are
// looked up one by one (DigestCache::expect).
constexpr std::size_t EXPECT = 32;

std::optional<std::string> hash_file(const path_text& path, std::optional<std::int64_t> limit,
                                     unsigned char* buffer) {
    Sha256 sha;
    InputFile file(path);
    if (!file.is_open()) {
        return std::nullopt;
    }
    // Without a limit, until a read returns no bytes.
    std::int64_t left =
        limit ? std::max<std::int64_t>(*limit, 0) : std::numeric_limits<std::int64_t>::max();
    while (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, CHUNK));
        const std::ptrdiff_t got = file.read(buffer, want);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        sha.update(buffer, static_cast<std::size_t>(got));
        left -= got;
    }
    file.close();
    return sha.final_hex();
}

// The bytes one job read, also added as they come to the search's running count, which the
// calling thread reads for its byte reports while the readers add to it.
struct Meter {
    std::atomic<std::int64_t>* all = nullptr;
    std::int64_t own = 0;

    void add(std::ptrdiff_t bytes) {
        own += bytes;
        if (all != nullptr) {
            all->fetch_add(bytes, std::memory_order_relaxed);
        }
    }
};

// Keys in order of first appearance, each with its members in input order.
template <class Key, class Member, class Hash = std::hash<Key>> class Buckets {
public:
    void add(const Key& key, Member member) {
        auto [it, fresh] = index_.try_emplace(key, lists_.size());
        if (fresh) {
            lists_.emplace_back();
        }
        lists_[it->second].push_back(member);
    }
    const std::vector<std::vector<Member>>& lists() const { return lists_; }
    void clear() {
        index_.clear();
        lists_.clear();
    }

private:
    std::unordered_map<Key, std::size_t, Hash> index_;
    std::vector<std::vector<Member>> lists_;
};

// The head stage's outcome for one file.
struct Head {
    bool ok = false;
    // The read reached the end of the file, so the digest is also that of the whole file. This
    // is judged by the reads alone: the file may have grown or shrunk since the walk.
    bool whole = false;
    // The key the head bucket is formed by: the head's XXH3-128, or where `sha` the SHA-256 of
    // the whole file.
    Digest digest;
    bool sha = false;
    // Taken before the head was read, so that a change made after it shows in the full stage
    // where that takes `digest` as it is.
    std::optional<FileStamp> stamp;
    // The identity of the file the head was read from.
    std::optional<FileId> id;
    // With a cache: the version the head stands for, which the cache is told about; and the
    // whole file's digest where the cache knew it (or the head took the whole file), in which
    // case nothing was read.
    std::optional<FileVersion> version;
    bool cached = false;
    Digest known_full;
};

Head from_cache(const FileInfo& f, const FileVersion& version, KnownDigests known) {
    Head head;
    head.ok = true;
    head.cached = true;
    head.whole = f.size <= static_cast<std::int64_t>(HEAD);
    head.sha = f.size <= static_cast<std::int64_t>(SHA_WHOLE);
    head.known_full = head.sha ? known.head : known.full;
    head.digest = known.head;
    head.id = version.id;
    head.version = version;
    return head;
}

// The version of the open file, as the cache knows versions: none where the open contradicts the
// walk (another file now, another size or change time), since what is read then belongs to
// neither.
std::optional<FileVersion> version_at_open(const FileInfo& f, const InputFile& file,
                                           const std::optional<FileStamp>& stamp) {
    const std::optional<FileId> id = file.identity();
    const std::optional<std::int64_t> changed = file.change_time();
    if (!id || !changed || !stamp || stamp->size != f.size || (f.id && *f.id != *id) ||
        (f.changed != 0 && *changed != f.changed)) {
        return std::nullopt;
    }
    return FileVersion{*id, f.size, f.mtime, *changed};
}

// The key of a head that is not a whole digest, its 16 bytes: never equal to a SHA-256's 32, so
// that the two kinds of key can't meet in one bucket.
Digest head_key(const unsigned char* bytes, std::size_t size) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes, size));
    return Digest::of(canonical.digest, sizeof canonical.digest);
}

Digest sha_digest(Sha256& sha) {
    const std::array<unsigned char, 32> bytes = sha.final_bytes();
    return Digest::of(bytes.data(), bytes.size());
}

Head read_head(const FileInfo& f, unsigned char* buffer, const SearchOptions& options,
               Meter& meter) {
    DigestCache* const cache = options.cache;
    Head head;
    if (options.on_hash_start) {
        options.on_hash_start(f.path, false);
    }
    InputFile file(f.path);
    if (!file.is_open()) {
        return head;
    }
    head.id = file.identity();
    head.stamp = file.stamp();
    if (cache != nullptr) {
        head.version = version_at_open(f, file, head.stamp);
        // Where the walk had no change time (Windows), the open gives it; where it had one, the
        // cache was asked before the head was handed out.
        if (head.version && f.changed == 0) {
            if (std::optional<KnownDigests> known = cache->find(*head.version)) {
                return from_cache(f, *head.version, std::move(*known));
            }
        }
    }
    // One byte past the head tells whether there is more; a read of no bytes is the end, and so
    // is having read the size the file had when it was opened: a change since then shows in
    // its stamp before the digest is used for the whole file.
    const auto opened_size = head.stamp ? head.stamp->size : std::int64_t{-1};
    std::size_t have = 0;
    bool end = false;
    while (have < HEAD + 1) {
        const std::ptrdiff_t got = file.read(buffer + have, HEAD + 1 - have);
        if (got < 0) {
            return head;
        }
        if (got == 0) {
            end = true;
            break;
        }
        meter.add(got);
        have += static_cast<std::size_t>(got);
        if (static_cast<std::int64_t>(have) == opened_size && have <= HEAD) {
            end = true;
            break;
        }
    }
    file.close();
    head.whole = end;
    if (end && have <= SHA_WHOLE) {
        Sha256 sha;
        sha.update(buffer, have);
        head.digest = sha_digest(sha);
        head.sha = true;
    } else {
        head.digest = head_key(buffer, std::min(have, HEAD));
    }
    head.ok = true;
    return head;
}

// The whole file's digest: the head's when that is the whole file's SHA-256 and the file is
// unchanged since, else read from its start. `between` is called after each CHUNK, before the next
// read, and answers whether to go on. No value when the file can't be read or the hash was given
// up. `id` gets the identity of the file that was read, and `read` its stamp as it was read.
std::optional<Digest> hash_rest(InputFile& file, unsigned char* buffer,
                                const SearchOptions& options, const std::function<bool()>& between,
                                Meter& meter);

std::optional<Digest> read_full(const FileInfo& f, Head& head, unsigned char* buffer,
                                std::optional<FileId>& id, std::optional<FileStamp>& read,
                                const SearchOptions& options, const std::function<bool()>& between,
                                Meter& meter) {
    if (!head.known_full.empty()) {
        id = head.id;
        return head.known_full;
    }
    if (head.sha) {
        if (head.stamp && stamp_of(f.path) == head.stamp) {
            id = head.id;
            read = head.stamp;
            return head.digest;
        }
        // Rewritten since its head was read: its head digest says nothing about it now.
    }
    if (options.on_hash_start) {
        options.on_hash_start(f.path, true);
    }
    InputFile file(f.path);
    if (!file.is_open()) {
        return std::nullopt;
    }
    id = file.identity();
    read = file.stamp();
    return hash_rest(file, buffer, options, between, meter);
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 when a read fails.
std::ptrdiff_t read_up_to(InputFile& file, unsigned char* buffer, std::size_t size) {
    std::size_t have = 0;
    while (have < size) {
        const std::ptrdiff_t got = file.read(buffer + have, size - have);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(have);
}

// The whole digest of a file just opened, from where it stands: its start. The head's key says
// nothing of its SHA-256, so the head's bytes are read again.
std::optional<Digest> hash_rest(InputFile& file, unsigned char* buffer,
                                const SearchOptions& options, const std::function<bool()>& between,
                                Meter& meter) {
    Sha256 sha;
    file.advise_sequential();
    std::size_t since = 0; // bytes hashed since `between` was last called
    for (;;) {
        if (since >= CHUNK) {
            since -= CHUNK;
            if (options.on_block) {
                options.on_block();
            }
            if (!between()) {
                return std::nullopt;
            }
        }
        const std::ptrdiff_t got = file.read(buffer, CHUNK);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        meter.add(got);
        sha.update(buffer, static_cast<std::size_t>(got));
        since += static_cast<std::size_t>(got);
    }
    file.close();
    return sha_digest(sha);
}

// A key that stands in for a whole digest where files were compared rather than hashed: its
// size, 9, is no digest's, so it never meets one; `n` tells keys of one kind apart.
enum class Mark : std::uint8_t { first_of_two = 1, second_of_two, one_of_two, apart, equal };
Digest mark(Mark kind, std::uint64_t n = 0) {
    Digest d;
    std::memcpy(d.bytes.data(), &n, sizeof n);
    d.bytes[sizeof n] = static_cast<std::uint8_t>(kind);
    d.size = sizeof n + 1;
    return d;
}

// One hash handed out: a head hash, or a full hash going on from a head.
struct HashJob final : PoolJob {
    // The job reads record number `n`, whose FileInfo it keeps while it lives.
    HashJob(std::uint32_t n, FileInfo f, bool is_full, const SearchOptions& opts,
            std::atomic<std::int64_t>& read)
        : PoolJob(is_full), record(n), own(std::move(f)), file(&own), options(&opts) {
        meter.all = &read;
    }
    // The job reads record number `n` from a FileInfo that outlives it.
    HashJob(std::uint32_t n, const FileInfo* f, bool is_full, const SearchOptions& opts,
            std::atomic<std::int64_t>& read)
        : PoolJob(is_full), record(n), file(f), options(&opts) {
        meter.all = &read;
    }

    void run(ReaderBuffers& buffers, const std::function<bool()>& between) override {
        if (long_read && others.size() == 1) {
            compare(buffers, between);
            others.front()->finished.store(true);
        } else if (long_read && !others.empty()) {
            compare_many(buffers, between);
            for (HashJob* other : others) {
                other->finished.store(true);
            }
        } else if (long_read) {
            digest = read_full(*file, head, buffers.large(), id, read, *options, between, meter);
        } else {
            head = read_head(*file, buffers.small(), *options, meter);
        }
    }

    // Two files of one size whose head keys are equal: whether their bytes are equal, from the
    // first (equal keys don't make equal heads), tells what their two whole digests would,
    // without them. The outcome is a digest-like key for each, equal for both only when their
    // contents are.
    void compare(ReaderBuffers& buffers, const std::function<bool()>& between) {
        HashJob& other = *others.front();
        auto open = [this](HashJob& job, std::optional<InputFile>& into) {
            if (options->on_hash_start) {
                options->on_hash_start(job.file->path, true);
            }
            into.emplace(job.file->path);
            if (!into->is_open()) {
                return false;
            }
            job.id = into->identity();
            job.read = into->stamp();
            return true;
        };
        std::optional<InputFile> a, b;
        const bool opened = open(*this, a);
        if (!open(other, b) || !opened) {
            return; // neither can form a group without the other
        }
        const auto unchanged = [](HashJob& job, InputFile& f) {
            return job.head.stamp && f.stamp() == job.head.stamp;
        };
        if (!unchanged(*this, *a) || !unchanged(other, *b)) {
            // Rewritten since the heads were read: hashed whole, each on its own.
            digest = hash_rest(*a, buffers.large(), *options, between, meter);
            other.digest = hash_rest(*b, buffers.large(), *options, between, meter);
            return;
        }
        // With a cache the two whole digests are wanted. While the bytes agree they are one
        // computation, fed once; from the first block that differs on, each file has its own.
        std::unique_ptr<Sha256> mine, theirs;
        if (options->cache != nullptr) {
            mine = std::make_unique<Sha256>();
        }
        a->advise_sequential();
        b->advise_sequential();
        unsigned char* const x = buffers.large(0);
        unsigned char* const y = buffers.large(1);
        for (bool first = true;; first = false) {
            // Between blocks as the two hashes would come there, once for each file.
            for (int i = 0; i < 2 && !first; ++i) {
                if (options->on_block) {
                    options->on_block();
                }
                if (!between()) {
                    return;
                }
            }
            const std::ptrdiff_t got_x = read_up_to(*a, x, CHUNK);
            const std::ptrdiff_t got_y = read_up_to(*b, y, CHUNK);
            meter.add(std::max<std::ptrdiff_t>(got_x, 0) + std::max<std::ptrdiff_t>(got_y, 0));
            if (got_x < 0 || got_y < 0) {
                return;
            }
            const bool apart =
                theirs || got_x != got_y || std::memcmp(x, y, static_cast<std::size_t>(got_x)) != 0;
            if (apart && !mine) {
                digest = mark(Mark::first_of_two);
                other.digest = mark(Mark::second_of_two);
                return;
            }
            if (apart && !theirs) {
                theirs = std::make_unique<Sha256>(*mine);
            }
            if (mine) {
                mine->update(x, static_cast<std::size_t>(got_x));
            }
            if (theirs) {
                theirs->update(y, static_cast<std::size_t>(got_y));
            }
            const bool end_x = got_x < static_cast<std::ptrdiff_t>(CHUNK);
            const bool end_y = got_y < static_cast<std::ptrdiff_t>(CHUNK);
            if (end_x && end_y) {
                if (!mine) {
                    digest = other.digest = mark(Mark::one_of_two);
                } else if (!theirs) {
                    digest = sha_digest(*mine);
                    other.digest = digest;
                } else {
                    digest = sha_digest(*mine);
                    other.digest = sha_digest(*theirs);
                }
                return;
            }
            if (end_x != end_y && !mine) {
                digest = mark(Mark::first_of_two);
                other.digest = mark(Mark::second_of_two);
                return;
            }
        }
    }

    // More than two files of one size whose head keys are equal: read together block by block
    // from the first and split into classes of equal blocks as they go. Files that reach their
    // ends in one class are byte-identical, so they share a key, as they would their digests;
    // without a cache a class of one leaves with a key of its own, and the keys are unique
    // within the bucket, a class's named after its first member, so the groups come in the
    // order of hashing. With a cache the whole digests are wanted: each class is hashed once as
    // it is read, a class that splits handing its computation so far to each part, and a class
    // of one is read on to its end. A file that can't be read drops out as its hash would.
    void compare_many(ReaderBuffers& buffers, const std::function<bool()>& between) {
        std::vector<HashJob*> jobs{this};
        jobs.insert(jobs.end(), others.begin(), others.end());
        std::vector<std::optional<InputFile>> files(jobs.size());
        std::vector<std::size_t> open; // the members that opened, in input order
        bool changed = false;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            HashJob& job = *jobs[i];
            if (options->on_hash_start) {
                options->on_hash_start(job.file->path, true);
            }
            files[i].emplace(job.file->path);
            if (!files[i]->is_open()) {
                files[i].reset();
                continue;
            }
            job.id = files[i]->identity();
            job.read = files[i]->stamp();
            changed = changed || !job.head.stamp || job.read != job.head.stamp;
            open.push_back(i);
        }
        if (changed) {
            // Rewritten since the heads were read: the keys would say nothing, so each is hashed.
            for (const std::size_t i : open) {
                jobs[i]->digest = hash_rest(*files[i], buffers.large(), *options, between, meter);
            }
            return;
        }
        const bool hashed = options->cache != nullptr;
        std::vector<unsigned char*> block(jobs.size(), nullptr);
        for (std::size_t k = 0; k < open.size(); ++k) {
            files[open[k]]->advise_sequential();
            block[open[k]] = buffers.large(k);
        }
        std::vector<std::ptrdiff_t> got(jobs.size(), 0);
        struct Class {
            std::vector<std::size_t> members;
            std::unique_ptr<Sha256> sha; // with a cache: the members' bytes so far
        };
        std::vector<Class> classes;
        classes.push_back(Class{open, hashed ? std::make_unique<Sha256>() : nullptr});
        std::vector<Class> next;
        for (bool first = true; !classes.empty(); first = false) {
            // Between blocks as the hashes would come there, once for each file still read.
            for (const Class& same : classes) {
                for (std::size_t n = 0; n < same.members.size() && !first; ++n) {
                    if (options->on_block) {
                        options->on_block();
                    }
                    if (!between()) {
                        return;
                    }
                }
            }
            next.clear();
            for (Class& same : classes) {
                std::vector<std::size_t> readable;
                for (const std::size_t i : same.members) {
                    got[i] = read_up_to(*files[i], block[i], CHUNK);
                    if (got[i] < 0) {
                        continue; // its hash would have failed: no key
                    }
                    meter.add(got[i]);
                    readable.push_back(i);
                }
                // The classes within, each led by its first member, in input order; the first
                // takes the computation over, the others a copy of it.
                const std::size_t from = next.size();
                for (const std::size_t i : readable) {
                    auto it =
                        std::find_if(next.begin() + static_cast<std::ptrdiff_t>(from), next.end(),
                                     [&](const Class& c) {
                                         const std::size_t lead = c.members.front();
                                         return got[lead] == got[i] &&
                                                std::memcmp(block[lead], block[i],
                                                            static_cast<std::size_t>(got[i])) == 0;
                                     });
                    if (it != next.end()) {
                        it->members.push_back(i);
                        continue;
                    }
                    std::unique_ptr<Sha256> sha;
                    if (hashed) {
                        sha = next.size() == from ? std::move(same.sha)
                                                  : std::make_unique<Sha256>(*next[from].sha);
                    }
                    next.push_back(Class{{i}, std::move(sha)});
                }
                // Copies are made before any part is fed its block.
                for (std::size_t c = from; c < next.size(); ++c) {
                    if (next[c].sha) {
                        const std::size_t lead = next[c].members.front();
                        next[c].sha->update(block[lead], static_cast<std::size_t>(got[lead]));
                    }
                }
            }
            classes.clear();
            for (Class& same : next) {
                const std::size_t lead = same.members.front();
                if (got[lead] < static_cast<std::ptrdiff_t>(CHUNK)) {
                    const Digest key = same.sha                   ? sha_digest(*same.sha)
                                       : same.members.size() == 1 ? mark(Mark::apart, lead)
                                                                  : mark(Mark::equal, lead);
                    for (const std::size_t i : same.members) {
                        jobs[i]->digest = key;
                    }
                } else if (same.members.size() == 1 && !same.sha) {
                    jobs[lead]->digest = mark(Mark::apart, lead);
                } else {
                    classes.push_back(std::move(same));
                }
            }
        }
    }

    std::uint32_t record;
    FileInfo own; // the record, with its path made for the job
    const FileInfo* file;
    // Settled from the cache by the calling thread before any reader could have it. Asked in
    // place of head.cached, which a reader may be writing while the job runs ahead.
    bool known_to_cache = false;
    const SearchOptions* options;  // outlives the job
    std::vector<HashJob*> others;  // a full job: the others of the bucket it compares with
    Head head;                     // a head job's outcome; a full job's starting point
    std::optional<Digest> digest;  // a full job's outcome
    std::optional<FileId> id;      // a full job's: the identity of the file it read
    std::optional<FileStamp> read; // a full job's: that file's stamp as it was read
    Meter meter;                   // what the job read, of both files when it compares two
    std::int64_t planned = 0;      // a full job's: the bytes it was expected to read
};

// A record's path, of either kind of records.
path_text path_of(const FileRecords& records, std::uint32_t n) {
    return records.path(n);
}
const path_text& path_of(const std::vector<FileInfo>& records, std::uint32_t n) {
    return records[n].path;
}

// The groups as FileInfo: copies of the records with the identities the search read, or with
// `taken`, which holds the records, with their paths moved out of them.
std::vector<Group> groups_of(const std::vector<FileInfo>& files, const RecordGroups& groups,
                             std::vector<FileInfo>* taken = nullptr) {
    return groups_of(groups, [&](std::uint32_t n) {
        if (!taken) {
            return files[n];
        }
        const FileInfo& f = files[n];
        return FileInfo{std::move((*taken)[n].path), f.size, f.mtime, f.id, f.offline, f.changed};
    });
}

// Runs `work(thread, chunk)` for every chunk below `chunks` on `threads` threads, the calling one
// among them and the others borrowed from `workers` (or a set of its own), each taking the next
// chunk as it is done with one; the first failure is thrown here once all have returned.
void in_parallel(unsigned threads, std::size_t chunks, WorkerThreads* workers,
                 const std::function<void(unsigned, std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto loop = [&](unsigned thread) {
        for (std::size_t c; !failed.load() && (c = next.fetch_add(1)) < chunks;) {
            try {
                work(thread, c);
            } catch (...) {
                const std::lock_guard lock(failure_mutex);
                failure = std::current_exception();
                failed.store(true);
            }
        }
    };
    if (threads <= 1) {
        loop(0);
    } else {
        std::unique_ptr<WorkerThreads> own;
        const std::unique_ptr<WorkerThreads::Crew> crew =
            WorkerThreads::given_or_own(workers, own)
                .lend(threads - 1, loop, WorkerThreads::Files::kept);
        loop(threads - 1);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// As groups_of above without `taken`, the copies made on several threads where there are many:
// each copies a path, and a million of them take longer than a rescan's search.
std::vector<Group> copied_groups(const std::vector<FileInfo>& files, const RecordGroups& groups,
                                 const SearchOptions& options) {
    constexpr std::size_t PARALLEL_MEMBERS = 16384; // fewer are copied faster than threads wake
    constexpr std::size_t CHUNK_GROUPS = 2048;      // groups a thread takes at once
    if (options.readers == 1 || groups.members.size() < PARALLEL_MEMBERS) {
        return groups_of(files, groups);
    }
    std::vector<Group> out(groups.size());
    in_parallel(std::min<unsigned>(usable_processors(), MAX_READERS),
                (groups.size() + CHUNK_GROUPS - 1) / CHUNK_GROUPS, options.workers,
                [&](unsigned, std::size_t c) {
                    const std::size_t first = c * CHUNK_GROUPS;
                    const std::size_t end = std::min(groups.size(), first + CHUNK_GROUPS);
                    auto read_id = std::lower_bound(groups.read_ids.begin(), groups.read_ids.end(),
                                                    groups.begin_of(first),
                                                    [](const std::pair<std::size_t, MaybeFileId>& r,
                                                       std::size_t at) { return r.first < at; });
                    // Each copy waits on memory twice, for the record and then for its path:
                    // both are asked for a little ahead, the path once its record is in.
                    constexpr std::size_t RECORD_AHEAD = 16, PATH_AHEAD = 8;
                    const std::size_t last = groups.ends[end - 1];
                    for (std::size_t g = first; g < end; ++g) {
                        Group& group = out[g];
                        group.reserve(groups.ends[g] - groups.begin_of(g));
                        for (std::size_t m = groups.begin_of(g); m < groups.ends[g]; ++m) {
                            if (m + RECORD_AHEAD < last) {
                                __builtin_prefetch(&files[groups.members[m + RECORD_AHEAD]]);
                            }
                            if (m + PATH_AHEAD < last) {
                                __builtin_prefetch(
                                    files[groups.members[m + PATH_AHEAD]].path.data());
                            }
                            group.push_back(files[groups.members[m]]);
                            if (read_id != groups.read_ids.end() && read_id->first == m) {
                                group.back().id = read_id->second;
                                ++read_id;
                            }
                        }
                    }
                });
    return out;
}

// What the calling thread reports, in the order in which a search on one thread would do it.
struct Step {
    enum Kind { advance, full, end };

    static Step by(std::int64_t n, std::int64_t settling) {
        Step s(advance);
        s.count = n;
        s.settles = settling;
        return s;
    }
    static Step hash(std::uint32_t n) {
        Step s(full);
        s.record = n;
        return s;
    }
    explicit Step(Kind k) : kind(k) {}

    Kind kind;
    std::int64_t count = 0;       // advance: what done advances by
    std::int64_t settles = 0;     // advance: the files whose comparison it ends
    std::uint32_t record = 0;     // full
    std::unique_ptr<HashJob> job; // full, unless the head digest served
    std::optional<Digest> digest; // full
    std::optional<FileId> id;     // full: the identity of the file the digest was read from
    // full: another name of a file named earlier in its head group (a hard link), whose digest
    // serves when this name still leads to that file unchanged; `job` is then not handed out.
    bool linked = false;
    bool shared = false; // full: the earlier name, whose outcome a later one takes
    // full, with a cache: the version its head stood for and the head's digest, to tell the cache
    std::optional<FileVersion> version;
    Digest head_digest;
};

// The outcome of a file's full hash, kept for its other names in the head group.
struct Named {
    std::optional<Digest> digest;
    std::optional<FileId> id;
    std::optional<FileStamp> stamp;
};

// A member of a content bucket: the walk's record and the identity read where it was hashed.
struct Hashed {
    std::uint32_t record;
    std::optional<FileId> id;
};

using Bucket = std::vector<std::uint32_t>; // the members' record numbers

// Stage 1: the records by size, in order of each size's first appearance.
struct BySize {
    std::vector<Bucket> buckets; // the sizes that two or more files share
    std::int64_t total = 0;      // the progress total: two steps per member of a shared size
    std::int64_t bytes = 0;      // what reading every member whole would take (whole_read)
};

// The bytes a file of `size` costs when its head and then the rest are read: the head read takes
// one byte past the head to tell whether there is more.
std::int64_t whole_read(std::int64_t size) {
    return size > static_cast<std::int64_t>(HEAD) ? size + 1 : size;
}

// A file whose contents are elsewhere is never opened: reading it would download it.
template <class Record> bool searched(const Record& f) {
    return f.size != 0 && !f.offline;
}

// Held for the whole search, so the members of each size are counted first: a size of one file
// gets no list, and every other list is made at its final length.
template <class Records> BySize group_by_size(const Records& files) {
    // By open addressing over sizes, no file's size being 0: a node per size, as a standard map
    // makes, would cost an allocation for each of what may be a million sizes. The table grows
    // as the sizes come, to keep at least a quarter of its slots free.
    struct Seen {
        std::int64_t size = 0; // 0 for a free slot
        std::uint32_t count = 0;
        std::uint32_t list = 0; // one past where its list stands in buckets; 0 before it has one
    };
    unsigned bits = 10;
    std::vector<Seen> sizes(std::size_t{1} << bits);
    std::size_t used = 0;
    auto home = [&](std::int64_t size) {
        return static_cast<std::size_t>(
            (static_cast<std::uint64_t>(size) * 0x9e3779b97f4a7c15ULL) >> (64 - bits));
    };
    auto slot = [&](std::int64_t size) -> Seen& {
        const std::size_t mask = sizes.size() - 1;
        for (std::size_t at = home(size);; at = (at + 1) & mask) {
            if (sizes[at].size == size) {
                return sizes[at];
            }
            if (sizes[at].size == 0) {
                sizes[at].size = size;
                ++used;
                return sizes[at];
            }
        }
    };
    auto grow = [&] {
        std::vector<Seen> old(std::size_t{1} << ++bits);
        old.swap(sizes);
        used = 0;
        for (const Seen& seen : old) {
            if (seen.size != 0) {
                slot(seen.size) = seen;
            }
        }
    };
    // The slots of the files a little ahead are asked for meanwhile: each lies anywhere in a
    // table too large for the processor's caches.
    constexpr std::size_t AHEAD = 16;
    auto ask = [&](std::size_t i) {
        if (i + AHEAD < files.size()) {
            __builtin_prefetch(&sizes[home(files[i + AHEAD].size)]);
        }
    };
    std::size_t shared = 0; // sizes of two files or more
    for (std::size_t i = 0; i < files.size(); ++i) {
        ask(i);
        if (searched(files[i])) {
            if (++slot(files[i].size).count == 2) {
                ++shared;
            }
            if (4 * used > 3 * sizes.size()) {
                grow();
            }
        }
    }
    BySize out;
    out.buckets.reserve(shared);
    for (std::size_t i = 0; i < files.size(); ++i) {
        ask(i);
        const auto& f = files[i];
        if (!searched(f)) {
            continue;
        }
        Seen& seen = slot(f.size);
        if (seen.count < 2) {
            continue;
        }
        if (seen.list == 0) {
            out.buckets.emplace_back().reserve(seen.count);
            seen.list = static_cast<std::uint32_t>(out.buckets.size());
            out.total += 2 * static_cast<std::int64_t>(seen.count);
        }
        out.bytes += whole_read(f.size);
        out.buckets[seen.list - 1].push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

// Numbers `keys` by their first appearance: `class_of[i]` is the number of keys[i]'s class, the
// classes counted in `count`, which is as long as there are classes.
class FirstAppearance {
public:
    void number(const std::vector<const Digest*>& keys) {
        class_of.assign(keys.size(), 0);
        count.clear();
        firsts_.clear();
        index_.clear();
        // Few keys are compared with each class first met; a map pays only past a few dozen.
        const bool small = keys.size() <= 32;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::uint32_t c;
            if (small) {
                c = 0;
                while (c < firsts_.size() && !(*firsts_[c] == *keys[i])) {
                    ++c;
                }
            } else {
                c = index_.try_emplace(*keys[i], static_cast<std::uint32_t>(firsts_.size()))
                        .first->second;
            }
            if (c == firsts_.size()) {
                firsts_.push_back(keys[i]);
                count.push_back(0);
            }
            class_of[i] = c;
            ++count[c];
        }
        // The positions class by class, each class's in their order: a counting sort.
        start.assign(count.size() + 1, 0);
        for (std::size_t c = 0; c < count.size(); ++c) {
            start[c + 1] = start[c] + count[c];
        }
        by_class.resize(keys.size());
        fill_ = start;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            by_class[fill_[class_of[i]]++] = static_cast<std::uint32_t>(i);
        }
    }

    std::vector<std::uint32_t> class_of;
    std::vector<std::uint32_t> count;
    // Class c's positions are by_class[start[c]] to by_class[start[c + 1]], in order.
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> by_class;

private:
    std::vector<std::uint32_t> fill_;
    std::vector<const Digest*> firsts_;
    std::unordered_map<Digest, std::uint32_t, DigestHash> index_;
};

// With a cache, the size buckets whose whole outcome it holds: every member's version is known
// to it, and so is the whole digest of every member whose head it shares with another. A rescan
// of a tree that hardly changed is little more than these look-ups, each a wait on memory, so
// they are made for all buckets at once before the search, on as many threads as there are
// processors; the search then only goes through the polls and the progress such a bucket gives
// and takes its groups (Search::take_settled).
class Settled {
public:
    // Whether the cache settled the bucket, and then its outcome: the number of its head buckets
    // and each one's size, in order of first appearance; then the number of its groups and each
    // one's size followed by its members' record numbers, in the order the stages find them.
    const std::uint32_t* of(std::size_t bucket) const {
        if (bucket >= where_.size() || where_[bucket].chunk == NONE) {
            return nullptr;
        }
        return chunks_[where_[bucket].chunk].data() + where_[bucket].at;
    }

    template <class Records>
    static Settled find(const Records& records, const std::vector<Bucket>& buckets,
                        const SearchOptions& options) {
        Settled out;
        if (options.cache == nullptr || buckets.empty()) {
            return out;
        }
        std::size_t members = 0;
        for (const Bucket& b : buckets) {
            members += b.size();
        }
        out.where_.assign(buckets.size(), Where{});
        const std::size_t chunks = (buckets.size() + CHUNK_BUCKETS - 1) / CHUNK_BUCKETS;
        out.chunks_.resize(chunks);
        const unsigned threads = options.readers == 1 || members < PARALLEL_MEMBERS
                                     ? 1
                                     : std::min<unsigned>(usable_processors(), MAX_READERS);
        std::vector<Scratch> scratch(threads);
        in_parallel(threads, chunks, options.workers, [&](unsigned thread, std::size_t c) {
            Scratch& s = scratch[thread];
            const std::size_t first = c * CHUNK_BUCKETS;
            const std::size_t end = std::min(buckets.size(), first + CHUNK_BUCKETS);
            // The versions of the members of the chunk's buckets that may be settled, those whose
            // every member the walk gave a version, all looked up at once.
            s.versions.clear();
            s.from.assign(end - first + 1, 0);
            for (std::size_t b = first; b < end; ++b) {
                s.from[b - first] = s.versions.size();
                const Bucket& bucket = buckets[b];
                for (std::size_t i = 0; i < bucket.size(); ++i) {
                    const auto& r = records[bucket[i]];
                    if (!r.id || r.changed == 0) {
                        s.versions.resize(s.from[b - first]);
                        break;
                    }
                    s.versions.push_back(FileVersion{*r.id, r.size, r.mtime, r.changed});
                }
            }
            s.from[end - first] = s.versions.size();
            s.known.resize(s.versions.size());
            options.cache->find_many(s.versions.data(), s.versions.size(), s.known.data());
            for (std::size_t b = first; b < end; ++b) {
                const std::size_t from = s.from[b - first];
                if (s.from[b - first + 1] - from != buckets[b].size()) {
                    continue; // a member without a version
                }
                const std::size_t at = out.chunks_[c].size();
                if (settle(records, buckets[b], &s.known[from], options, s, out.chunks_[c])) {
                    out.where_[b] =
                        Where{static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(at)};
                }
            }
        });
        return out;
    }

private:
    static constexpr std::uint32_t NONE = ~std::uint32_t{0};
    // Buckets handed to a thread at once, and the fewest members worth more than one thread.
    static constexpr std::size_t CHUNK_BUCKETS = 256;
    static constexpr std::size_t PARALLEL_MEMBERS = 8192;

    struct Where {
        std::uint32_t chunk = NONE;
        std::uint32_t at = 0;
    };
    struct Scratch {
        std::vector<FileVersion> versions;
        std::vector<std::size_t> from; // by bucket of the chunk: where its versions begin
        std::vector<std::optional<KnownDigests>> known;
        std::vector<const Digest*> keys;
        std::vector<std::uint32_t> members;
        FirstAppearance heads, contents;
    };

    // Appends the bucket's outcome to `out` where the cache settles it, as the stages would give
    // it for files whose digests the cache gave: grouped by head key (every one the same under
    // same_head_keys), then each head bucket of two or more by whole digest.
    template <class Records>
    static bool settle(const Records& records, const Bucket& bucket,
                       const std::optional<KnownDigests>* known, const SearchOptions& options,
                       Scratch& s, std::vector<std::uint32_t>& out) {
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            if (!known[i]) {
                return false;
            }
        }
        // As from_cache has it: a file keyed by its SHA-256 is known whole by its head.
        const bool sha = records[bucket.front()].size <= static_cast<std::int64_t>(SHA_WHOLE);
        static const Digest same;
        s.keys.clear();
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            s.keys.push_back(options.same_head_keys ? &same : &known[i]->head);
        }
        s.heads.number(s.keys);
        const std::size_t start = out.size();
        out.push_back(static_cast<std::uint32_t>(s.heads.count.size()));
        out.insert(out.end(), s.heads.count.begin(), s.heads.count.end());
        const std::size_t groups_at = out.size();
        out.push_back(0);
        for (std::uint32_t h = 0; h < s.heads.count.size(); ++h) {
            if (s.heads.count[h] < 2) {
                continue;
            }
            s.members.clear();
            s.keys.clear();
            for (std::uint32_t k = s.heads.start[h]; k < s.heads.start[h + 1]; ++k) {
                const std::uint32_t i = s.heads.by_class[k];
                const Digest& full = sha ? known[i]->head : known[i]->full;
                if (full.size == 0) {
                    out.resize(start); // a twin turned up for a file known only by its head
                    return false;
                }
                s.members.push_back(bucket[i]);
                s.keys.push_back(&full);
            }
            s.contents.number(s.keys);
            for (std::uint32_t c = 0; c < s.contents.count.size(); ++c) {
                if (s.contents.count[c] < 2) {
                    continue;
                }
                ++out[groups_at];
                out.push_back(s.contents.count[c]);
                for (std::uint32_t k = s.contents.start[c]; k < s.contents.start[c + 1]; ++k) {
                    out.push_back(s.members[s.contents.by_class[k]]);
                }
            }
        }
        return true;
    }

    std::vector<Where> where_;                       // by bucket
    std::vector<std::vector<std::uint32_t>> chunks_; // the outcomes, CHUNK_BUCKETS buckets each
};

// Readers follow the disk, not the processors: a disk that doesn't seek is read faster with
// several reads waiting on it, even with one processor, while on a disk that seeks parallel reads
// make it seek back and forth between the files.
// Only the buckets that the cache did not settle are read.
template <class Records>
unsigned choose_readers(const std::vector<Bucket>& buckets, const Settled& settled,
                        const Records& records, const SearchOptions& options) {
    if (options.readers != 0) {
        return options.readers;
    }
    DiskProbe probe;
    std::vector<std::uint64_t> devices; // asked already; the walk names few devices
    bool any = false;
    for (std::size_t b = 0; b < buckets.size(); ++b) {
        const Bucket& bucket = buckets[b];
        if (bucket.size() < 2 || settled.of(b) != nullptr) {
            continue;
        }
        any = true;
        for (const std::uint32_t n : bucket) {
            const auto& f = records[n];
            if (f.id) {
                if (std::find(devices.begin(), devices.end(), f.id->device) != devices.end()) {
                    continue;
                }
                devices.push_back(f.id->device);
            }
            if (probe.seeks(path_of(records, n))) {
                return 1;
            }
        }
    }
    // Nothing to read: no reader is needed.
    return any ? std::clamp(usable_processors(), MIN_READERS, MAX_READERS) : 1;
}

// Stages 2 to 4 over the size buckets, fed one bucket at a time, reading the records of either
// kind: the walk's compact ones, or the FileInfo a caller hands in.
template <class Records> class Search {
public:
    Search(const Records& records, const BySize& sizes, const Settled& settled,
           const HashProgress& progress, const CancelCheck& cancel, const SearchOptions& options)
        : progress_(progress), cancel_(cancel), options_(options), total_(sizes.total),
          records_(records), threads_(choose_readers(sizes.buckets, settled, records, options)),
          expected_(sizes.bytes), buckets_(sizes.buckets), cache_settled_(settled),
          pool_(
              threads_ > 1 ? threads_ : 0, usable_processors(),
              PoolShape{HEAD + 1, CHUNK, static_cast<std::int64_t>(HEAD + 1)}, [this] { poll(); },
              options.workers) {
        if (options_.on_read) {
            report_read(std::chrono::steady_clock::now());
        }
    }

    // Stage 2: the bucket's members by the digest of their heads, in order of each digest's
    // first appearance; a member whose head can't be read drops out.
    std::vector<std::vector<HashJob*>> by_head_digest(const Bucket& bucket) {
        read_heads(bucket);
        Buckets<Digest, HashJob*, DigestHash> by_head;
        std::int64_t unread = 0;
        for (const auto& job : heads_) {
            if (job->head.ok) {
                by_head.add(options_.same_head_keys ? Digest() : job->head.digest, job.get());
            } else {
                ++unread;
            }
        }
        steps_.push_back(Step::by(static_cast<std::int64_t>(bucket.size()), unread));
        plan_full_reads(bucket, by_head.lists());
        if (options_.cache != nullptr) {
            for (const auto& same : by_head.lists()) {
                const Head& head = same.front()->head;
                if (same.size() == 1 && head.version && !head.cached) {
                    options_.cache->keep(
                        *head.version,
                        KnownDigests{head.digest, head.sha ? head.digest : head.known_full});
                }
            }
        }
        return by_head.lists();
    }

    // Stages 2 to 4 for a bucket the cache settled whole: the polls, the progress calls and the
    // groups the stages would give, in their order, without a job. False, and nothing done, while
    // reports of earlier buckets wait behind hashes still under way: those come first, so the
    // bucket then goes through the stages.
    bool take_settled(const Bucket& bucket) {
        const auto index = static_cast<std::size_t>(&bucket - buckets_.data());
        const std::uint32_t* outcome = cache_settled_.of(index);
        if (outcome == nullptr || !steps_.empty() || !heads_ahead_.empty()) {
            return false;
        }
        // The head stage's polls, one a member, and its step.
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            poll_unread();
        }
        next_head_ += bucket.size();
        next_bucket_ = index + 1;
        done_ += static_cast<std::int64_t>(bucket.size());
        expected_ -=
            whole_read(records_[bucket.front()].size) * static_cast<std::int64_t>(bucket.size());
        // The full stage's, head bucket by head bucket: a lone head settles its file; the
        // members of a larger one are polled for and reported one by one.
        const std::uint32_t heads = *outcome++;
        for (std::uint32_t h = 0; h < heads; ++h) {
            const std::uint32_t members = *outcome++;
            if (members < 2) {
                ++done_;
                ++settled_;
                continue;
            }
            for (std::uint32_t i = 0; i < members; ++i) {
                poll_unread();
                ++done_;
                ++settled_;
                if (progress_) {
                    progress_(done_, total_);
                }
            }
        }
        const std::uint32_t groups = *outcome++;
        for (std::uint32_t g = 0; g < groups; ++g) {
            const std::uint32_t members = *outcome++;
            result_.members.insert(result_.members.end(), outcome, outcome + members);
            result_.ends.push_back(result_.members.size());
            outcome += members;
        }
        return true;
    }

    // Stage 3: hands out the full hashes of one head bucket; stage 4 sorts them into groups.
    void by_full_digest(const std::vector<HashJob*>& same_head) {
        if (same_head.size() < 2) {
            steps_.push_back(Step::by(1, 1));
            return;
        }
        // Names of one file in this group, as the head reads found them.
        first_name_.clear();
        std::vector<std::size_t> link_of(same_head.size(), same_head.size());
        std::vector<bool> shared(same_head.size(), false);
        for (std::size_t i = 0; i < same_head.size(); ++i) {
            const HashJob* h = same_head[i];
            // A name whose digest the cache gave takes it whatever its other names do.
            if (!h->file->id || !h->head.id || *h->head.id != *h->file->id ||
                !by_identity(h->record) || !h->head.known_full.empty()) {
                continue;
            }
            const auto [it, fresh] = first_name_.try_emplace(*h->file->id, i);
            if (!fresh) {
                link_of[i] = it->second;
                shared[it->second] = true;
            }
        }
        if (same_head.size() <= COMPARED &&
            std::none_of(shared.begin(), shared.end(), [](bool b) { return b; }) &&
            by_bytes(same_head)) {
            compare_all(same_head);
            return;
        }
        for (std::size_t i = 0; i < same_head.size(); ++i) {
            HashJob* h = same_head[i];
            poll();
            Step s = Step::hash(h->record);
            // What the cache gave whole it knows already.
            if (options_.cache != nullptr && h->head.version &&
                !(h->head.cached && !h->head.known_full.empty())) {
                s.version = h->head.version;
                s.head_digest = h->head.digest;
            }
            if (!h->head.known_full.empty()) {
                // Known already: nothing to read.
                s.digest = h->head.known_full;
                s.id = h->head.id;
                steps_.push_back(std::move(s));
                report(WINDOW);
                continue;
            }
            s.job = full_job(*h);
            s.job->head = std::move(h->head);
            s.job->planned = h->planned;
            s.shared = shared[i];
            s.linked = link_of[i] != same_head.size();
            if (!s.linked) {
                s.job->brief = s.job->head.whole;
                pool_.submit(*s.job);
                ++pending_;
            }
            steps_.push_back(std::move(s));
            report(WINDOW);
        }
        steps_.emplace_back(Step::end);
    }

    // Whether the files are compared byte by byte: all keyed by their heads (a file keyed by its
    // whole digest is only checked to be unchanged) and all with their state when it was read.
    static bool by_bytes(const std::vector<HashJob*>& same) {
        return std::all_of(same.begin(), same.end(), [](const HashJob* h) {
            return !h->head.sha && h->head.stamp.has_value();
        });
    }

    // Stage 3 by bytes: one job reads all the files once all their full stages have been polled
    // for.
    void compare_all(const std::vector<HashJob*>& same) {
        std::vector<Step> steps;
        steps.reserve(same.size());
        std::int64_t planned = 0;
        for (HashJob* h : same) {
            Step& s = steps.emplace_back(Step::hash(h->record));
            poll();
            if (options_.cache != nullptr && h->head.version) {
                s.version = h->head.version;
                s.head_digest = h->head.digest;
            }
            s.job = full_job(*h);
            s.job->head = std::move(h->head);
            planned += h->planned;
        }
        for (std::size_t i = 1; i < steps.size(); ++i) {
            steps[0].job->others.push_back(steps[i].job.get());
        }
        // The first job reads them all.
        steps[0].job->planned = planned;
        pool_.submit(*steps[0].job);
        pending_ += steps.size();
        for (Step& s : steps) {
            steps_.push_back(std::move(s));
        }
        report(WINDOW);
        steps_.emplace_back(Step::end);
    }

    // Stage 4: reports the steps at the front that are ready, waiting for unfinished full
    // hashes only while more than `allowed` are outstanding.
    void report(std::size_t allowed) {
        while (!steps_.empty()) {
            Step& s = steps_.front();
            if (s.kind == Step::full && !take_outcome(s, allowed)) {
                return;
            }
            switch (s.kind) {
            case Step::advance:
                done_ += s.count;
                settled_ += s.settles;
                break;
            case Step::full:
                ++done_;
                ++settled_;
                if (progress_) {
                    progress_(done_, total_);
                }
                if (s.digest) {
                    if (s.version) {
                        // A key of a comparison is no digest to keep.
                        options_.cache->keep(
                            *s.version, KnownDigests{s.head_digest,
                                                     s.digest->size == 32 ? *s.digest : Digest()});
                    }
                    by_content_.add(*s.digest, Hashed{s.record, s.id});
                }
                break;
            case Step::end:
                close_head_group();
                break;
            }
            steps_.pop_front();
        }
    }

    // Everything reported; the groups in the order they were found.
    RecordGroups finish() {
        report(0);
        if (options_.on_read) {
            report_read(std::chrono::steady_clock::now());
        }
        return std::move(result_);
    }

private:
    // A head job for record number `n`; a compact record is made a FileInfo for it. Where the
    // walk read the file's version and the cache knows it, the job is settled at once and the
    // file not even opened, so a compact record's FileInfo goes without its path, made only if
    // the full stage reads the file after all (full_job). Asked here, since handing a reader a
    // look-up costs more than the look-up.
    std::unique_ptr<HashJob> head_job(std::uint32_t n) {
        const auto& r = records_[n];
        if (options_.cache != nullptr && r.id && r.changed != 0) {
            const FileVersion version{*r.id, r.size, r.mtime, r.changed};
            if (std::optional<KnownDigests> known = options_.cache->find(version)) {
                std::unique_ptr<HashJob> job;
                if constexpr (std::is_same_v<Records, FileRecords>) {
                    job = std::make_unique<HashJob>(
                        n, FileInfo{path_text(), r.size, r.mtime, r.id, r.offline, r.changed},
                        false, options_, read_);
                } else {
                    job = std::make_unique<HashJob>(n, &r, false, options_, read_);
                }
                job->head = from_cache(*job->file, version, std::move(*known));
                job->known_to_cache = true;
                job->finished.store(true);
                return job;
            }
        }
        if constexpr (std::is_same_v<Records, FileRecords>) {
            return std::make_unique<HashJob>(n, records_.info(n), false, options_, read_);
        } else {
            return std::make_unique<HashJob>(n, &r, false, options_, read_);
        }
    }

    // The full job of the file whose head `h` read: the head job is done with its FileInfo,
    // which the full one takes over, with its path made where the cache settled the head.
    std::unique_ptr<HashJob> full_job(HashJob& h) {
        if (h.file != &h.own) {
            return std::make_unique<HashJob>(h.record, h.file, true, options_, read_);
        }
        if constexpr (std::is_same_v<Records, FileRecords>) {
            if (h.known_to_cache) {
                h.own.path = records_.path(h.record);
            }
        }
        return std::make_unique<HashJob>(h.record, std::move(h.own), true, options_, read_);
    }

    void poll() {
        ask_cancel();
        if (options_.on_read) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_read_report_ >= std::chrono::milliseconds(READ_REPORT_MS)) {
                report_read(now);
            }
        }
    }

    void ask_cancel() {
        if (cancel_ && cancel_()) {
            // Nothing handed out ahead is opened now; the reads under way end at their next block.
            pool_.abandon();
            throw Cancelled();
        }
    }

    // A poll of a file that costs no read: the clock, for the byte reports, is looked at only
    // every so often, since where nothing is read it would cost more than all the rest.
    void poll_unread() {
        if (++unread_polls_ % UNREAD_POLLS_PER_CLOCK == 0) {
            poll();
        } else {
            ask_cancel();
        }
    }
    static constexpr unsigned UNREAD_POLLS_PER_CLOCK = 64;
    unsigned unread_polls_ = 0;

    void report_read(std::chrono::steady_clock::time_point now) {
        last_read_report_ = now;
        ReadProgress p;
        p.read = read_.load(std::memory_order_relaxed);
        p.expected = std::max(expected_, p.read);
        p.settled = settled_;
        p.files = total_ / 2;
        options_.on_read(p);
    }

    // Once a size bucket's heads are in, its part of the expected bytes is known better: what
    // its heads took, and for each member of a head bucket of two or more what its full stage
    // is expected to read; the others are read no further.
    void plan_full_reads(const Bucket& bucket, const std::vector<std::vector<HashJob*>>& heads) {
        for (const std::uint32_t n : bucket) {
            expected_ -= whole_read(records_[n].size);
        }
        for (const auto& job : heads_) {
            expected_ += job->meter.own;
        }
        for (const auto& same : heads) {
            if (same.size() < 2) {
                continue;
            }
            for (HashJob* h : same) {
                h->planned = full_read(*h);
                expected_ += h->planned;
            }
        }
    }

    // A file keyed by its whole digest is only checked; any other is read from the start. A
    // later name of a file named earlier is planned as read too, and its plan dropped when its
    // first name's digest serves.
    static std::int64_t full_read(const HashJob& h) {
        if (h.head.sha || !h.head.known_full.empty()) {
            return 0;
        }
        return h.head.stamp ? h.head.stamp->size : h.file->size;
    }

    // A full step's job is done: what it read replaces what it was expected to.
    void settle_bytes(const HashJob& job) { expected_ += job.meter.own - job.planned; }

    // Reads the heads of the bucket's members into heads_, in parallel where it pays, and waits
    // for all of them.
    void read_heads(const Bucket& bucket) {
        heads_.clear();
        const std::int64_t head_bytes =
            std::min<std::int64_t>(records_[bucket.front()].size, HEAD + 1);
        const bool here = threads_ <= 1 || (bucket.size() <= INLINE_MEMBERS &&
                                            head_bytes * static_cast<std::int64_t>(bucket.size()) <=
                                                INLINE_HEAD_BYTES &&
                                            !pool_.spins() && !pool_.slow());
        // Hard links: the walk saw these names lead to one file, so its head is read once and
        // the other names are only checked to lead there still, unchanged.
        first_name_.clear();
        linked_.clear();
        std::size_t at = 0;
        for (const std::uint32_t n : bucket) {
            const auto* const member = &records_[n];
            expect_versions(bucket, at++);
            poll();
            if (!heads_ahead_.empty() && heads_ahead_.front()->record == n) {
                // Handed out ahead of this poll; a later name of it is still told as one.
                heads_.push_back(std::move(heads_ahead_.front()));
                heads_ahead_.pop_front();
                if (!heads_.back()->known_to_cache && member->id && by_identity(n)) {
                    first_name_.try_emplace(*member->id, heads_.size() - 1);
                }
                continue;
            }
            heads_.push_back(head_job(n));
            if (heads_.back()->known_to_cache) {
                continue;
            }
            if (member->id && by_identity(n)) {
                const auto [it, fresh] = first_name_.try_emplace(*member->id, heads_.size() - 1);
                if (!fresh) {
                    linked_.emplace_back(heads_.size() - 1, it->second);
                    heads_.back()->finished.store(true);
                    continue;
                }
            }
            if (here) {
                pool_.run_now(*heads_.back());
            } else {
                pool_.submit(*heads_.back());
            }
        }
        next_head_ += bucket.size();
        next_bucket_ = static_cast<std::size_t>(&bucket - buckets_.data()) + 1;
        read_ahead();
        ask_ahead();
        // Readers take the jobs in the order they were handed out, so once the first unfinished
        // one is done most of those after it are too; those seen finished are not looked at again.
        std::size_t done = 0;
        pool_.finish_short([&]() -> const PoolJob* {
            while (done < heads_.size() && heads_[done]->finished.load()) {
                ++done;
            }
            return done < heads_.size() ? heads_[done].get() : nullptr;
        });
        take_linked_heads();
    }

    // While heads come from the system's cache, hands out the heads of the next size buckets
    // before their polls, up to HEADS_AHEAD of them, so that the readers go on from one bucket
    // into the next instead of waiting at the end of each for the calling thread. A later name of a
    // file named before in its bucket is left for its turn, which tells it as that file's; a file
    // the cache knows is settled here.
    void read_ahead() {
        // From the disk the heads to come are asked for ahead instead (ask_ahead): queued reads
        // of later buckets would only stand in the way of the current one's.
        // Nor where no reader takes heads (one processor): this thread would only read them
        // itself, sooner and further from their full reads.
        if (threads_ <= 1 || pool_.slow() || !pool_.shares_heads()) {
            return;
        }
        if (ahead_next_.bucket < next_bucket_) {
            ahead_next_ = Cursor{next_bucket_, 0};
            ahead_ids_.clear();
        }
        // A bucket the cache settled whole has nothing to read, and taking it whole needs no
        // head of it handed out.
        while (heads_ahead_.size() < HEADS_AHEAD && ahead_next_.bucket < buckets_.size() &&
               cache_settled_.of(ahead_next_.bucket) == nullptr) {
            const Bucket& bucket = buckets_[ahead_next_.bucket];
            expect_versions(bucket, ahead_next_.member);
            const std::uint32_t n = bucket[ahead_next_.member];
            const auto* const member = &records_[n];
            if (++ahead_next_.member == bucket.size()) {
                ++ahead_next_.bucket;
                ahead_next_.member = 0;
            }
            std::unique_ptr<HashJob> job = head_job(n);
            const bool known = job->known_to_cache;
            const bool later_name =
                !known && member->id && by_identity(n) && !ahead_ids_.insert(*member->id).second;
            if (ahead_next_.member == 0) {
                ahead_ids_.clear();
            }
            if (later_name) {
                continue;
            }
            if (!known) {
                pool_.submit(*job);
            }
            heads_ahead_.push_back(std::move(job));
        }
    }

    // At every EXPECT-th member of a bucket, tells the cache of the versions of the next EXPECT,
    // where the walk read them.
    void expect_versions(const Bucket& bucket, std::size_t at) {
        if (options_.cache == nullptr || at % EXPECT != 0) {
            return;
        }
        const std::size_t end = std::min(bucket.size(), at + EXPECT);
        for (std::size_t i = at; i < end; ++i) {
            const auto& f = records_[bucket[i]];
            if (f.id && f.changed != 0) {
                options_.cache->expect(FileVersion{*f.id, f.size, f.mtime, f.changed});
            }
        }
    }

    // Once heads come from the disk, asks for the heads to be hashed next.
    void ask_ahead() {
        if (!pool_.slow()) {
            return;
        }
        if (asked_ < next_head_) {
            ahead_ = Cursor{next_bucket_, 0};
            asked_ = next_head_;
        }
        while (ahead_.bucket < buckets_.size() && asked_ < next_head_ + LOOKAHEAD) {
            if (ahead_.member == 0 && cache_settled_.of(ahead_.bucket) != nullptr) {
                asked_ += buckets_[ahead_.bucket].size(); // nothing of it will be read
                ++ahead_.bucket;
                continue;
            }
            if (!pool_.prefetch(path_of(records_, buckets_[ahead_.bucket][ahead_.member]))) {
                break;
            }
            if (++ahead_.member == buckets_[ahead_.bucket].size()) {
                ++ahead_.bucket;
                ahead_.member = 0;
            }
            ++asked_;
        }
    }

    // A later name of a file takes the head of its first name while it still leads to that file
    // unchanged, else is read itself.
    void take_linked_heads() {
        for (const auto& [at, first] : linked_) {
            HashJob& job = *heads_[at];
            const Head& known = heads_[first]->head;
            if (known.ok && known.stamp && stamp_of(job.file->path) == known.stamp) {
                job.head.ok = true;
                job.head.whole = known.whole;
                job.head.sha = known.sha;
                job.head.digest = known.digest;
                job.head.stamp = known.stamp;
                job.head.id = known.id;
            } else {
                pool_.run_now(job);
            }
        }
    }

    // Puts a full step's digest in place; false when its hash is still running and may stay
    // outstanding.
    bool take_outcome(Step& s, std::size_t allowed) {
        if (s.linked) {
            const auto it = names_.find(*s.job->file->id);
            if (it != names_.end() && it->second.digest && it->second.stamp &&
                stamp_of(s.job->file->path) == it->second.stamp) {
                s.digest = it->second.digest;
                s.id = it->second.id;
            } else {
                // Its name leads elsewhere now, or the first name couldn't be read.
                pool_.run_now(*s.job);
                s.digest = std::move(s.job->digest);
                s.id = s.job->id;
            }
            settle_bytes(*s.job);
            s.job.reset();
            return true;
        }
        if (!s.job) {
            return true;
        }
        if (!pool_.finished(*s.job)) {
            if (pending_ <= allowed && steps_.size() <= MAX_STEPS) {
                return false;
            }
            pool_.wait(*s.job);
        }
        if (s.shared) {
            names_[*s.job->file->id] = Named{s.job->digest, s.job->id, s.job->read};
        }
        s.digest = std::move(s.job->digest);
        s.id = s.job->id;
        settle_bytes(*s.job);
        s.job.reset();
        --pending_;
        return true;
    }

    // The head group's content buckets of two or more become groups, in bucket order.
    void close_head_group() {
        for (const auto& same : by_content_.lists()) {
            if (same.size() < 2) {
                continue;
            }
            for (const Hashed& member : same) {
                const auto& r = records_[member.record];
                if (MaybeFileId(member.id) != r.id) {
                    result_.read_ids.emplace_back(result_.members.size(), member.id);
                }
                result_.members.push_back(member.record);
            }
            result_.ends.push_back(result_.members.size());
        }
        by_content_.clear();
        names_.clear();
    }

    const HashProgress& progress_;
    const CancelCheck& cancel_;
    const SearchOptions& options_;
    const std::int64_t total_;
    const Records& records_;
    std::int64_t done_ = 0;
    const unsigned threads_;

    // The byte reports: what the jobs read, added to on any thread; what is expected in all and
    // the files settled, both kept on the calling thread.
    std::atomic<std::int64_t> read_{0};
    std::int64_t expected_;
    std::int64_t settled_ = 0;
    std::chrono::steady_clock::time_point last_read_report_;

    // Jobs live in heads_ and steps_ until reported; both outlive pool_, whose end joins every
    // thread that might still touch them.
    std::vector<std::unique_ptr<HashJob>> heads_;      // of the current size bucket
    std::deque<std::unique_ptr<HashJob>> heads_ahead_; // heads of later buckets, in their order
    std::deque<Step> steps_;
    std::size_t pending_ = 0; // full jobs among the steps

    // The heads in the order they will be handed out, the size buckets' members one after
    // another, and how far the system has been asked for them ahead. The buckets already read
    // are let go as the search goes on, so only those from next_bucket_ on are looked at.
    const std::vector<Bucket>& buckets_;
    const Settled& cache_settled_;
    struct Cursor {
        std::size_t bucket = 0, member = 0;
    };
    Cursor ahead_;      // at head number asked_
    Cursor ahead_next_; // the next member whose head read_ahead() looks at
    std::unordered_set<FileId, FileIdHash> ahead_ids_; // of ahead_next_'s bucket, handed out
    std::size_t next_head_ = 0, asked_ = 0, next_bucket_ = 0;

    // Whether the file's identity may stand for its contents: two names of one identity share
    // one read. Not on a network drive, whose server may give two files one identity; each name
    // there is read.
    bool by_identity(std::uint32_t n) {
        if constexpr (!std::is_same_v<Records, FileRecords>) {
            return !disks_.remote(records_[n].path);
        } else {
            // Asked once per folder, with the path of its first file asked about.
            const std::uint32_t folder = records_[n].folder;
            if (remote_.size() <= folder) {
                remote_.resize(records_.folders(), UNKNOWN);
            }
            if (remote_[folder] == UNKNOWN) {
                remote_[folder] = disks_.remote(records_.path(n)) ? 1 : 0;
            }
            return remote_[folder] == 0;
        }
    }
    static constexpr std::int8_t UNKNOWN = -1;
    std::vector<std::int8_t> remote_; // by the records' folders: 1 on a network drive

    DiskProbe disks_;
    std::unordered_map<FileId, std::size_t, FileIdHash> first_name_;
    std::vector<std::pair<std::size_t, std::size_t>> linked_; // (a later name, its first)
    Buckets<Digest, Hashed, DigestHash> by_content_;          // of the head group reported
    std::unordered_map<FileId, Named, FileIdHash> names_;     // of the head group reported
    RecordGroups result_;

    ReaderPool pool_;
};

// Stage 4's end: by wasted bytes, largest first; a stable sort, so that groups with equal
// amounts keep the order in which they were found.
template <class Records> RecordGroups order_by_waste(const Records& records, RecordGroups found) {
    // Each group's waste once: the records lie all over memory, and a sort that looked them up
    // would wait on it at every step.
    std::vector<std::uint64_t> waste(found.size());
    constexpr std::size_t AHEAD = 16; // groups whose first record is asked for meanwhile
    std::uint64_t differ = 0;         // the bits in which any two wastes differ
    for (std::size_t g = 0; g < waste.size(); ++g) {
        if (g + AHEAD < waste.size()) {
            __builtin_prefetch(&records[found.members[found.begin_of(g + AHEAD)]]);
        }
        const std::size_t first = found.begin_of(g);
        waste[g] = static_cast<std::uint64_t>(records[found.members[first]].size *
                                              static_cast<std::int64_t>(found.ends[g] - first - 1));
        differ |= waste[g] ^ waste[0];
    }
    // Largest waste first, groups of equal waste in their order: a stable radix sort of the
    // group numbers by waste, a byte at a time from the lowest, over the bytes in which the
    // wastes differ at all. A comparison sort of a few hundred thousand groups would take
    // several times as long.
    std::vector<std::uint32_t> order(found.size());
    for (std::size_t g = 0; g < order.size(); ++g) {
        order[g] = static_cast<std::uint32_t>(g);
    }
    std::vector<std::uint32_t> other(order.size());
    for (unsigned shift = 0; shift < 64; shift += 8) {
        if (((differ >> shift) & 0xff) == 0) {
            continue;
        }
        // Descending: the digits counted from the top.
        auto digit = [&](std::uint32_t g) { return 255 - ((waste[g] >> shift) & 0xff); };
        std::array<std::size_t, 257> at{};
        for (const std::uint32_t g : order) {
            ++at[digit(g) + 1];
        }
        for (std::size_t d = 1; d < at.size(); ++d) {
            at[d] += at[d - 1];
        }
        for (const std::uint32_t g : order) {
            other[at[digit(g)]++] = g;
        }
        order.swap(other);
    }
    std::vector<std::uint32_t>().swap(other);
    std::vector<std::uint64_t>().swap(waste);
    RecordGroups out;
    out.members.reserve(found.members.size());
    out.ends.reserve(found.ends.size());
    // The identities read stay with their members: looked up by a member's place in `found`.
    auto read_id = [&](std::size_t m) -> const MaybeFileId* {
        const auto it = std::lower_bound(found.read_ids.begin(), found.read_ids.end(), m,
                                         [](const std::pair<std::size_t, MaybeFileId>& r,
                                            std::size_t at) { return r.first < at; });
        return it != found.read_ids.end() && it->first == m ? &it->second : nullptr;
    };
    for (const std::size_t g : order) {
        const std::size_t first = found.begin_of(g);
        if (found.read_ids.empty()) {
            out.members.insert(out.members.end(),
                               found.members.begin() + static_cast<std::ptrdiff_t>(first),
                               found.members.begin() + static_cast<std::ptrdiff_t>(found.ends[g]));
        } else {
            for (std::size_t m = first; m < found.ends[g]; ++m) {
                if (const MaybeFileId* id = read_id(m)) {
                    out.read_ids.emplace_back(out.members.size(), *id);
                }
                out.members.push_back(found.members[m]);
            }
        }
        out.ends.push_back(out.members.size());
    }
    return out;
}

// The groups in the order they were found.
template <class Records>
RecordGroups search_groups(const Records& files, const SearchOptions& options,
                           const HashProgress& progress, const CancelCheck& cancel) {
    BySize sizes = group_by_size(files);
    if (sizes.total == 0) {
        return {};
    }
    const Settled settled = Settled::find(files, sizes.buckets, options);
    Search<Records> search(files, sizes, settled, progress, cancel, options);
    for (Bucket& bucket : sizes.buckets) {
        if (!search.take_settled(bucket)) {
            for (const auto& same_head : search.by_head_digest(bucket)) {
                search.by_full_digest(same_head);
            }
        }
        // Its members are in the hands of their jobs now; the groups grow into its room.
        Bucket().swap(bucket);
        search.report(WINDOW);
    }
    return search.finish();
}

} // namespace

std::string Digest::hex() const {
    return to_hex(bytes.data(), size);
}

Digest Digest::from_hex(std::string_view hex) {
    const auto nibble = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    Digest d;
    if (hex.size() != 32 && hex.size() != 64) {
        return d;
    }
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
        const int hi = nibble(hex[2 * i]);
        const int lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return Digest();
        }
        d.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    d.size = static_cast<std::uint8_t>(hex.size() / 2);
    return d;
}

Digest Digest::of(const std::uint8_t* bytes, std::size_t size) {
    Digest d;
    size = std::min(size, d.bytes.size());
    std::memcpy(d.bytes.data(), bytes, size);
    d.size = static_cast<std::uint8_t>(size);
    return d;
}

std::optional<std::string> _hash(const path_text& path, std::optional<std::int64_t> limit) {
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[CHUNK]);
    return hash_file(path, limit, buffer.get());
}

RecordGroups find_duplicate_records(const FileRecords& files, const SearchOptions& options,
                                    const HashProgress& progress, const CancelCheck& cancel) {
    return order_by_waste(files, search_groups(files, options, progress, cancel));
}

std::vector<Group> find_duplicates(const std::vector<FileInfo>& files, const HashProgress& progress,
                                   const CancelCheck& cancel) {
    return find_duplicates(files, SearchOptions{}, progress, cancel);
}

std::vector<Group> find_duplicates(const std::vector<FileInfo>& files, const SearchOptions& options,
                                   const HashProgress& progress, const CancelCheck& cancel) {
    return copied_groups(
        files, order_by_waste(files, search_groups(files, options, progress, cancel)), options);
}

std::vector<Group> find_duplicates(std::vector<FileInfo>&& files, const HashProgress& progress,
                                   const CancelCheck& cancel) {
    // Every reader has ended when the search returns, so no thread reads a path any more.
    const RecordGroups groups =
        order_by_waste(files, search_groups(files, SearchOptions{}, progress, cancel));
    return groups_of(files, groups, &files);
}

std::int64_t wasted(const std::vector<Group>& groups) {
    std::int64_t sum = 0;
    for (const Group& g : groups) {
        if (!g.empty()) {
            sum += g.front().size * static_cast<std::int64_t>(g.size() - 1);
        }
    }
    return sum;
}

} // namespace ostrel

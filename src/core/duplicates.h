#pragma once

#include "core/records.h"
#include "core/types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class WorkerThreads;

inline constexpr std::size_t CHUNK = 1048576; // block size of whole-file reads
inline constexpr std::size_t HEAD = 65536;    // prefix hashed in the head stage

// SHA-256 of the file (or of its first `limit` bytes) as 64 lower-case hex characters; no value
// when the file can't be opened or read.
std::optional<std::string> _hash(const path_text& path,
                                 std::optional<std::int64_t> limit = std::nullopt);

// Groups of identical files, ordered by wasted bytes, largest first (stable).
std::vector<Group> find_duplicates(const std::vector<FileInfo>& files,
                                   const HashProgress& progress = {},
                                   const CancelCheck& cancel = {});

// How far the search has read, for a bar by bytes and a time left.
struct ReadProgress {
    std::int64_t read = 0; // bytes read from the files so far
    // The bytes read so far and still to be read, as far as the search knows now: at first as
    // if every file that shares its size were read whole, then less as the stages drop files
    // and stop early (more only where a file grew since the walk). Never below `read`.
    std::int64_t expected = 0;
    std::int64_t settled = 0; // of `files`, those whose comparison is over
    std::int64_t files = 0;   // the files compared: those that share their size with another
};

// One version of one file, as far as the system tells versions apart: a file whose identity,
// size, modification time and change time are all unchanged still holds the bytes it held.
struct FileVersion {
    FileId id;
    std::int64_t size = 0;
    double mtime = 0.0;       // as the walk gives it
    std::int64_t changed = 0; // nanoseconds since 1970

    bool operator==(const FileVersion&) const = default;
};

// A digest as its bytes: a SHA-256's 32 or a head key's 16, none where `size` is 0. Kept as a
// value, since a rescan handles one or two per file and text would cost an allocation each.
struct Digest {
    std::array<std::uint8_t, 32> bytes{}; // past `size`, zeros
    std::uint8_t size = 0;

    bool empty() const { return size == 0; }
    // Lower-case hex characters, two per byte.
    std::string hex() const;
    // The digest that `hex` spells: 32 or 64 lower-case hex characters; none for anything else.
    static Digest from_hex(std::string_view hex);
    static Digest of(const std::uint8_t* bytes, std::size_t size);

    bool operator==(const Digest&) const = default;
};

struct DigestHash {
    // The bytes are a hash already; their first eight spread well enough.
    std::size_t operator()(const Digest& d) const noexcept {
        std::uint64_t v;
        std::memcpy(&v, d.bytes.data(), sizeof v);
        return static_cast<std::size_t>(v ^ d.size);
    }
};

// What an earlier scan read of one version of a file.
struct KnownDigests {
    Digest head; // of the first HEAD bytes, which is the whole file when it is no longer
    Digest full; // of the whole file; empty where the search did not hash it whole
};

// Digests kept from earlier scans. A file whose version the cache knows is not read: where the
// walk gave its change time (POSIX) it is not even opened, else (Windows) it is opened for its
// change time and closed unread.
class DigestCache {
public:
    virtual ~DigestCache() = default;
    // Called on any of the search's threads, several at once.
    virtual std::optional<KnownDigests> find(const FileVersion& version) = 0;
    // A hint, on the calling thread, that find() will soon be asked for this version: a cache
    // held in memory may fetch where it lies meanwhile, so that the look-ups of many files wait
    // on memory together rather than one after another. It answers nothing and may do nothing.
    virtual void expect(const FileVersion& version) { (void)version; }
    // find() for each of `count` versions at once, the answers into `out`: the same answers, for
    // a cache that can make many look-ups wait on memory together. Called on any of the search's
    // threads, several at once.
    virtual void find_many(const FileVersion* versions, std::size_t count,
                           std::optional<KnownDigests>* out) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = find(versions[i]);
        }
    }
    // Called on the calling thread for each file it read, with all it learned of it: not for a
    // file whose digests find() gave and that the search read no further (the cache marks it
    // seen itself). The cache must not make the search wait (it writes elsewhere, later).
    virtual void keep(const FileVersion& version, const KnownDigests& digests) = 0;
};

// How the search reads, and its test seams; find_duplicates above takes the defaults.
struct SearchOptions {
    // The number of reader threads: 0 lets the search choose from the disk (one where the files
    // lie on a disk that seeks, else the processors but at least 4); 1 hashes on the calling
    // thread alone. While heads come from the system's cache, no more readers work than there
    // are processors, and where they are that many, one of them on full hashes only, since the
    // calling thread reads heads too; none work on one processor.
    unsigned readers = 0;
    // Called on whichever thread starts a hash, just before the file is opened: `full` is false
    // for a head hash. The full stage of a file that its head read took whole only checks that
    // the file is unchanged, and calls this only when it has changed and is read again.
    std::function<void(const path_text& path, bool full)> on_hash_start;
    // Called on the reading thread after each CHUNK of a full hash has been hashed, before the
    // reader looks for a stop request and reads on.
    std::function<void()> on_block;
    // Called on the calling thread, beside the progress callback: once before the first read,
    // then whenever READ_REPORT_MS have passed since the last call at a point where the search
    // asks the cancel callback (which it does after each block a reader finishes, also while it
    // waits), and once at the end, where `read` equals `expected` and `settled` equals `files`.
    // The readers only add to a shared count, so a report costs them nothing. `read` and
    // `settled` never go down. Not called when no two files share a size.
    std::function<void(const ReadProgress&)> on_read;
    // Digests of earlier scans, asked before a file is read and told what was read; none when
    // null. The full stage of two files then hashes them while it compares their bytes, as one
    // while they agree, and reads both to the end where they differ, so that the cache learns
    // both digests.
    DigestCache* cache = nullptr;
    // A test seam: every file of a size bucket lands in one head bucket whatever its head, as if
    // all head keys collided, so that only the full stage tells the files apart.
    bool same_head_keys = false;
    // The threads the readers are borrowed from, such as those the walk before listed with, so
    // that a scan starts its threads once; the search makes threads of its own where null.
    WorkerThreads* workers = nullptr;
};
inline constexpr int READ_REPORT_MS = 50;
// With readers, the heads of later size groups may be read before the cancel callback is asked
// for them, this many at most; the callback is still asked before each file in the same order
// and places among the progress calls, and once it answers true no file is opened any more.
// Enough that the readers of small cached files seldom run out of heads and sleep while the
// calling thread sorts a group; a stop leaves only the heads being read to finish.
inline constexpr std::size_t HEADS_AHEAD = 512;
std::vector<Group> find_duplicates(const std::vector<FileInfo>& files, const SearchOptions& options,
                                   const HashProgress& progress = {},
                                   const CancelCheck& cancel = {});

// As find_duplicates above, for a caller that has no more use for the records: the groups'
// members take their paths from them instead of copies, which leaves those records' paths empty.
std::vector<Group> find_duplicates(std::vector<FileInfo>&& files, const HashProgress& progress = {},
                                   const CancelCheck& cancel = {});

// The same search over the walk's compact records, the same groups in the same order, as the
// numbers of their members' records (groups_of() makes them the groups above).
RecordGroups find_duplicate_records(const FileRecords& files, const SearchOptions& options = {},
                                    const HashProgress& progress = {},
                                    const CancelCheck& cancel = {});

// Bytes freed if every group kept one copy.
std::int64_t wasted(const std::vector<Group>& groups);

} // namespace ostrel

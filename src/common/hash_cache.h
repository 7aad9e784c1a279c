// The digests of earlier scans, kept in `cache.sqlite` in the data folder so that a rescan reads
// only the files that changed since. It holds, for each file the search hashed, the file's
// identity, size, modification time and change time with its head and whole digests: the one
// place where the program keeps digests. Nothing in it is ever shown; a lost or damaged cache
// only costs a scan its speed.
#pragma once

#include "common/sqlite_db.h"
#include "core/duplicates.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ostrel {

// Rows no scan has seen for this many days are dropped.
inline constexpr int CACHE_KEEP_DAYS = 60;

class HashCache final : public DigestCache {
public:
    struct Settings {
        // A file whose change time lies this close to the moment its digests would be kept is not
        // kept: a write within the same tick of the file system's clock would leave its change
        // time as it was, and the cache would answer for bytes it never read.
        std::chrono::nanoseconds settle{std::chrono::seconds(3)};
        // Today, in days since 1970, for the rows' last sighting (a test seam); 0 takes the clock.
        std::int64_t today = 0;
        // Rows held before they are handed to the writing thread. Written while the search runs,
        // they would take a processor from it, so a scan that keeps no more than this many writes
        // them once its result is out; a larger one hands them over in parts of this size, which
        // bounds the memory they hold. All of a scan's rows are one transaction either way.
        std::size_t held = 131072;
    };

    // Opens the cache in `file`, making it where there is none, on a thread of its own that then
    // reads every row and writes what the scan keeps; the calling thread goes on at once (the
    // walk runs meanwhile). A file that is not a sound database is set aside as `<file>.bad` and
    // a fresh one started; where none can be made, the scan runs without a cache.
    explicit HashCache(path_text file);
    HashCache(path_text file, Settings settings);
    // Writes what is left (see finish).
    ~HashCache() override;
    HashCache(const HashCache&) = delete;
    HashCache& operator=(const HashCache&) = delete;

    // Waits for the rows to be read the first time it is asked.
    std::optional<KnownDigests> find(const FileVersion& version) override;
    // Does nothing until the rows are in; never waits for them.
    void expect(const FileVersion& version) override;
    void find_many(const FileVersion* versions, std::size_t count,
                   std::optional<KnownDigests>* out) override;
    void keep(const FileVersion& version, const KnownDigests& digests) override;

    // Writes every row kept, drops those not seen for CACHE_KEEP_DAYS and closes the file;
    // find and keep answer nothing and keep nothing after it.
    void finish();

    // Whether the cache serves at all: false where no file could be opened or read. Waits for
    // the rows to be read.
    bool usable();
    // The same, asking `stop` while it waits: false as soon as that answers true, for a scan
    // that is not to wait for the rows once the user has stopped it.
    bool usable(const CancelCheck& stop);
    // How the file came to be open; waits likewise.
    sqlite::Opened opened();

    // Whether the file looked, when the cache was made, to hold enough rows that reading them
    // keeps a processor busy for a while: the walk beside it then leaves that one free.
    bool reads_rows() const { return reads_rows_; }

    // Deletes the cache file and its journals, for a user who turned the cache off; false when
    // any of them is still there.
    static bool remove(const path_text& file);

    // A SHA-256's 32 bytes; a head key takes the first HEAD_KEY_BYTES of it.
    using Bytes = std::array<std::uint8_t, 32>;
    static constexpr int HEAD_KEY_BYTES = 16;
    struct Row {
        std::uint64_t device = 0, index = 0, index_high = 0;
        std::int64_t size = 0;
        double mtime = 0.0;
        std::int64_t changed = 0;
        Bytes head{};
        Bytes full{};
        std::uint8_t head_bytes = 32; // the head's: a whole file's SHA-256 or a head key
        bool has_full = false;
        std::int32_t seen = 0; // days since 1970
    };

private:
    void serve();
    bool load();
    // False where the file turned out damaged or unreadable; room is made for the rows that a
    // file of `file_bytes` may hold.
    bool read_rows(std::uintmax_t file_bytes);
    const Row* lookup(std::uint64_t device, std::uint64_t index, std::uint64_t index_high) const;
    std::size_t home(const FileVersion& version) const; // its first slot; slots_ not empty
    std::optional<KnownDigests> answer(const FileVersion& version); // once loaded and usable
    void write(std::vector<Row>& rows, std::optional<sqlite::Transaction>& transaction);
    void write_sightings();
    void hand_over(bool last);
    void wait_loaded();

    const path_text file_;
    const Settings settings_;
    const std::int64_t today_;
    const std::int64_t opened_at_;    // nanoseconds since 1970
    const std::uintmax_t file_bytes_; // the file's size when the cache was made; 0 where none
    const bool reads_rows_;

    sqlite::Db db_;         // the thread's alone
    sqlite::Statement put_; // likewise: one insert for every batch
    sqlite::Opened opened_ = sqlite::Opened::in_memory;
    std::vector<Row> rows_; // not changed once loaded
    // Open addressing over rows_ by identity: a row's position, or EMPTY; a power of two long.
    std::vector<std::uint32_t> slots_;
    // Per row: found by a scan today and seen last on an earlier day, so its sighting is written
    // at the end; set by any thread.
    std::unique_ptr<std::atomic<std::uint8_t>[]> found_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool loaded_ = false;            // guarded by mutex_; rows_ may be read once it is set
    std::atomic<bool> ready_{false}; // loaded_, read without the lock
    std::atomic<bool> usable_{true};
    std::vector<Row> pending_; // the calling thread's, until handed over
    std::vector<Row> handed_;  // guarded by mutex_: for the thread to write
    bool last_ = false;        // guarded by mutex_: nothing more will be handed over
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace ostrel

// One thread owns the database: it opens the file, reads every row into a hashed table that the
// search's threads look into without a lock, and then writes the rows the scan keeps in
// batches, all of a scan in one transaction, so that neither the walk nor the search ever waits for
// SQLite. The table in memory is not changed after it is read; what a scan learns lands in the file
// only.
#include "common/hash_cache.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <sqlite3.h>
#include <system_error>
#include <tuple>

namespace ostrel {

namespace {

constexpr const char* SCHEMA = "CREATE TABLE IF NOT EXISTS digests("
                               " device INTEGER NOT NULL, inode INTEGER NOT NULL,"
                               " inode_high INTEGER NOT NULL, size INTEGER NOT NULL,"
                               " mtime REAL NOT NULL, changed INTEGER NOT NULL,"
                               " head BLOB NOT NULL, full BLOB, seen INTEGER NOT NULL,"
                               " PRIMARY KEY (device, inode, inode_high)) WITHOUT ROWID";
// The table's layout and what its digests are digests of, kept in the file's user_version. A file
// of another version is not damaged, only of no use: its table is dropped and started afresh.
// 0, what a file that never said is: heads keyed by SHA-256. 1: heads longer than a whole digest
// keyed by XXH3-128.
constexpr int SCHEMA_VERSION = 1;

// Makes the table where there is none, or replaces one of another version; false where the file
// can't be read or written.
bool fit_schema(sqlite::Db& db) {
    sqlite3_stmt* ask = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA user_version", -1, &ask, nullptr) != SQLITE_OK ||
        sqlite3_step(ask) != SQLITE_ROW) {
        sqlite3_finalize(ask);
        return false;
    }
    const int version = sqlite3_column_int(ask, 0);
    sqlite3_finalize(ask);
    if (version == SCHEMA_VERSION) {
        return db.exec(SCHEMA).ok();
    }
    sqlite::Transaction transaction(db);
    return transaction.begun().ok() && db.exec("DROP TABLE IF EXISTS digests").ok() &&
           db.exec(SCHEMA).ok() &&
           db.exec("PRAGMA user_version=" + std::to_string(SCHEMA_VERSION)).ok() &&
           transaction.commit().ok();
}

std::int64_t signed_of(std::uint64_t v) {
    std::int64_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

std::uint64_t unsigned_of(std::int64_t v) {
    std::uint64_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

std::uint64_t high_of(const FileId& id) {
#ifdef _WIN32
    return id.index_high;
#else
    (void)id;
    return 0;
#endif
}

constexpr std::uint32_t EMPTY = ~std::uint32_t{0};
// More rows than this are left in the file unread: the table would outgrow its 32-bit positions.
constexpr std::size_t MAX_ROWS = std::size_t{1} << 30;
// What a row takes in the file at the least, for a guess of the rows a file holds, and the most
// rows made room for from that guess.
constexpr std::uintmax_t ROW_BYTES_ON_DISK = 64;
constexpr std::uintmax_t RESERVE_ROWS = std::uintmax_t{1} << 24;

std::size_t slot_of(std::uint64_t device, std::uint64_t index, std::uint64_t index_high) {
    std::uint64_t h = index * 0x9e3779b97f4a7c15ULL ^ device * 0xc2b2ae3d27d4eb4fULL ^ index_high;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t days_now() {
    return std::chrono::duration_cast<std::chrono::hours>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() /
           24;
}

// Below this a file's rows are read in a millisecond or two, less than a listing thread is worth.
constexpr std::uintmax_t BUSY_BYTES = 256 * 1024;

std::uintmax_t size_of(const path_text& file) {
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(std::filesystem::path(file), ec);
    return ec ? 0 : bytes;
}

} // namespace

HashCache::HashCache(path_text file) : HashCache(std::move(file), Settings{}) {}

HashCache::HashCache(path_text file, Settings settings)
    : file_(std::move(file)), settings_(settings),
      today_(settings.today != 0 ? settings.today : days_now()), opened_at_(now_ns()),
      file_bytes_(size_of(file_)), reads_rows_(file_bytes_ >= BUSY_BYTES),
      thread_([this] { serve(); }) {}

HashCache::~HashCache() {
    finish();
}

void HashCache::serve() {
    const bool ok = load();
    {
        const std::lock_guard lock(mutex_);
        loaded_ = true;
        ready_.store(true);
        usable_.store(ok);
    }
    changed_.notify_all();
    if (!ok) {
        db_.close();
        return;
    }
    // One transaction for all the batches of a scan: a commit writes every page its rows touched
    // to the journal, and rows kept in the order of the files' sizes fall all over the table, so
    // a commit per batch would write most of the table again each time. A crash loses the
    // scan's rows, which only costs the next scan its speed.
    std::optional<sqlite::Transaction> transaction;
    for (;;) {
        std::vector<Row> rows;
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !handed_.empty() || last_; });
            rows.swap(handed_);
            last = last_;
        }
        write(rows, transaction);
        if (last) {
            break;
        }
    }
    if (transaction) {
        transaction->commit();
        transaction.reset(); // rolls back what a failed commit left open
    }
    put_ = sqlite::Statement();
    write_sightings();
    sqlite::Statement drop;
    if (db_.prepare("DELETE FROM digests WHERE seen < ?", drop).ok()) {
        drop.bind(1, today_ - CACHE_KEEP_DAYS).run();
    }
    db_.close();
}

// A sound file is opened and read at once: a full check of a large cache before every scan
// would read it twice more. A file that fails on the way is handed to open_kept, which checks
// it, sets it aside when it is damaged and starts a fresh one.
bool HashCache::load() {
    std::error_code ec;
    const bool was_there =
        std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(file_), ec));
    if (was_there && sqlite::Db::open(file_, db_, false, true).ok() && db_.use_wal().ok() &&
        fit_schema(db_) && read_rows(file_bytes_)) {
        opened_ = sqlite::Opened::as_it_was;
    } else {
        db_.close();
        rows_.clear();
        opened_ = sqlite::open_kept(file_, db_);
        if (opened_ == sqlite::Opened::in_memory || !fit_schema(db_) || !read_rows(0)) {
            rows_.clear();
            return false;
        }
    }
    // It is a cache: a crash that loses its last rows, or damages it (it is then set aside and
    // started afresh), costs only speed, so its writes wait for no disk and no checkpoint of
    // the scan's time. The pages of a whole scan's rows stay in memory meanwhile.
    db_.exec("PRAGMA synchronous=OFF");
    db_.exec("PRAGMA cache_size=-65536");
    db_.exec("PRAGMA wal_autocheckpoint=16384");
    std::size_t size = 16;
    while (size < 2 * rows_.size()) {
        size *= 2;
    }
    slots_.assign(size, EMPTY);
    found_.reset(new std::atomic<std::uint8_t>[rows_.size()]);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        found_[i].store(0, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::size_t at = slot_of(rows_[i].device, rows_[i].index, rows_[i].index_high) & (size - 1);
        while (slots_[at] != EMPTY) {
            at = (at + 1) & (size - 1);
        }
        slots_[at] = static_cast<std::uint32_t>(i);
    }
    return true;
}

bool HashCache::read_rows(std::uintmax_t file_bytes) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db_.handle(),
                           "SELECT device, inode, inode_high, size, mtime, changed, head, full, "
                           "seen FROM digests",
                           -1, &select, nullptr) != SQLITE_OK) {
        sqlite3_finalize(select);
        return false;
    }
    // Room for about as many rows as the file holds, so that the table is not moved as it grows:
    // each move copies it whole and faults in fresh pages while the walk, on the other threads,
    // faults in its own, and both wait on the process's memory map. Pages never written cost
    // nothing; a file too large to guess from is simply read without.
    try {
        rows_.reserve(static_cast<std::size_t>(
            std::min<std::uintmax_t>(file_bytes / ROW_BYTES_ON_DISK, RESERVE_ROWS)));
    } catch (const std::bad_alloc&) {
    }
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW && rows_.size() < MAX_ROWS) {
        Row r;
        r.device = unsigned_of(sqlite3_column_int64(select, 0));
        r.index = unsigned_of(sqlite3_column_int64(select, 1));
        r.index_high = unsigned_of(sqlite3_column_int64(select, 2));
        r.size = sqlite3_column_int64(select, 3);
        r.mtime = sqlite3_column_double(select, 4);
        r.changed = sqlite3_column_int64(select, 5);
        const void* head = sqlite3_column_blob(select, 6);
        const int head_bytes = sqlite3_column_bytes(select, 6);
        if (head == nullptr || (head_bytes != HEAD_KEY_BYTES && head_bytes != 32)) {
            continue; // not a row this program wrote
        }
        r.head_bytes = static_cast<std::uint8_t>(head_bytes);
        std::memcpy(r.head.data(), head, r.head_bytes);
        const void* full = sqlite3_column_blob(select, 7);
        const int full_bytes = sqlite3_column_bytes(select, 7);
        if (full != nullptr && full_bytes == static_cast<int>(r.full.size())) {
            std::memcpy(r.full.data(), full, r.full.size());
            r.has_full = true;
        } else if (full_bytes == 0 && sqlite3_column_type(select, 7) == SQLITE_BLOB &&
                   r.head_bytes == r.full.size()) {
            r.full = r.head; // a file the head took whole: the same digest, not written twice
            r.has_full = true;
        }
        r.seen = static_cast<std::int32_t>(sqlite3_column_int64(select, 8));
        rows_.push_back(r);
    }
    sqlite3_finalize(select);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

const HashCache::Row* HashCache::lookup(std::uint64_t device, std::uint64_t index,
                                        std::uint64_t index_high) const {
    if (slots_.empty()) {
        return nullptr;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = slot_of(device, index, index_high) & mask;; at = (at + 1) & mask) {
        const std::uint32_t i = slots_[at];
        if (i == EMPTY) {
            return nullptr;
        }
        const Row& r = rows_[i];
        if (r.device == device && r.index == index && r.index_high == index_high) {
            return &r;
        }
    }
}

void HashCache::write(std::vector<Row>& rows, std::optional<sqlite::Transaction>& transaction) {
    if (rows.empty()) {
        return;
    }
    // In key order the rows land on the table's pages one after another, each page visited once
    // per batch instead of once per row that falls on it.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.device, a.index, a.index_high) <
               std::tie(b.device, b.index, b.index_high);
    });
    if (!transaction) {
        transaction.emplace(db_);
        if (!transaction->begun().ok()) {
            transaction.reset();
            return; // another window holds the file: these rows are simply not kept
        }
    }
    if (!put_.is_ready() &&
        !db_.prepare("INSERT OR REPLACE INTO digests VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", put_)
             .ok()) {
        return;
    }
    sqlite::Statement& put = put_;
    for (const Row& r : rows) {
        put.bind(1, signed_of(r.device))
            .bind(2, signed_of(r.index))
            .bind(3, signed_of(r.index_high))
            .bind(4, r.size)
            .bind(5, r.mtime)
            .bind(6, r.changed)
            .bind_blob(7, r.head.data(), r.head_bytes);
        if (r.has_full && r.head_bytes == r.full.size() && r.full == r.head) {
            put.bind_blob(8, r.full.data(), 0);
        } else if (r.has_full) {
            put.bind_blob(8, r.full.data(), r.full.size());
        } else {
            put.bind_null(8);
        }
        put.bind(9, static_cast<std::int64_t>(r.seen));
        if (!put.run().ok()) {
            // A full disk, say: what this scan kept is given up, and the next batch tries anew.
            put.reset();
            transaction.reset();
            return;
        }
        put.reset();
    }
}

void HashCache::wait_loaded() {
    if (!ready_.load()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return loaded_; });
    }
}

bool HashCache::usable() {
    wait_loaded();
    return usable_.load();
}

bool HashCache::usable(const CancelCheck& stop) {
    // How often a wait for the rows asks whether to go on.
    constexpr std::chrono::milliseconds ASK_EVERY(10);
    if (!ready_.load()) {
        std::unique_lock lock(mutex_);
        while (!changed_.wait_for(lock, ASK_EVERY, [&] { return loaded_; })) {
            lock.unlock();
            const bool stopped = stop && stop();
            lock.lock();
            if (stopped && !loaded_) {
                return false;
            }
        }
    }
    return usable_.load();
}

sqlite::Opened HashCache::opened() {
    wait_loaded();
    return opened_;
}

// The rows found today whose last sighting was an earlier day, in one transaction.
void HashCache::write_sightings() {
    sqlite::Transaction transaction(db_);
    sqlite::Statement seen;
    if (!transaction.begun().ok() ||
        !db_.prepare("UPDATE digests SET seen = ? WHERE device = ? AND inode = ? AND "
                     "inode_high = ? AND seen < ?",
                     seen)
             .ok()) {
        return;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (found_[i].load(std::memory_order_relaxed) == 0) {
            continue;
        }
        const Row& r = rows_[i];
        seen.bind(1, today_)
            .bind(2, signed_of(r.device))
            .bind(3, signed_of(r.index))
            .bind(4, signed_of(r.index_high))
            .bind(5, today_);
        if (!seen.run().ok()) {
            return;
        }
        seen.reset();
    }
    transaction.commit();
}

std::optional<KnownDigests> HashCache::find(const FileVersion& version) {
    wait_loaded();
    if (!usable_.load() || finished_) {
        return std::nullopt;
    }
    return answer(version);
}

std::optional<KnownDigests> HashCache::answer(const FileVersion& version) {
    const Row* it = lookup(version.id.device, version.id.index, high_of(version.id));
    if (it == nullptr || it->size != version.size || it->mtime != version.mtime ||
        it->changed != version.changed) {
        return std::nullopt;
    }
    if (it->seen < today_) {
        found_[static_cast<std::size_t>(it - rows_.data())].store(1, std::memory_order_relaxed);
    }
    KnownDigests out;
    std::memcpy(out.head.bytes.data(), it->head.data(), it->head_bytes);
    out.head.size = it->head_bytes;
    if (it->has_full) {
        out.full.bytes = it->full;
        out.full.size = static_cast<std::uint8_t>(it->full.size());
    }
    return out;
}

std::size_t HashCache::home(const FileVersion& version) const {
    return slot_of(version.id.device, version.id.index, high_of(version.id)) & (slots_.size() - 1);
}

// A rescan asks for rows in the order of the files' sizes, all over the table: each look-up would
// wait on memory twice, for its slot and then its row. Reading the slot here and asking for the
// row lets the look-ups that follow overlap those waits.
void HashCache::expect(const FileVersion& version) {
    if (!ready_.load() || finished_ || slots_.empty()) {
        return;
    }
    const std::uint32_t i = slots_[home(version)];
    if (i != EMPTY) {
        __builtin_prefetch(&rows_[i]);
    }
}

// Each look-up waits on memory for its slot and then for its row. Here the slot of a look-up a
// little way ahead is asked for, and the row of one nearer, whose slot has come in meanwhile, so
// that every wait overlaps many others.
void HashCache::find_many(const FileVersion* versions, std::size_t count,
                          std::optional<KnownDigests>* out) {
    wait_loaded();
    if (!usable_.load() || finished_ || slots_.empty()) {
        std::fill(out, out + count, std::nullopt);
        return;
    }
    constexpr std::size_t ROW_AHEAD = 8, SLOT_AHEAD = 2 * ROW_AHEAD;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + SLOT_AHEAD < count) {
            __builtin_prefetch(&slots_[home(versions[i + SLOT_AHEAD])]);
        }
        if (i + ROW_AHEAD < count) {
            const std::uint32_t r = slots_[home(versions[i + ROW_AHEAD])];
            if (r != EMPTY) {
                const auto* row = reinterpret_cast<const char*>(&rows_[r]);
                __builtin_prefetch(row);
                __builtin_prefetch(row + sizeof(Row) - 1);
            }
        }
        out[i] = answer(versions[i]);
    }
}

void HashCache::keep(const FileVersion& version, const KnownDigests& digests) {
    if (finished_ || !usable_.load() || version.changed > opened_at_ - settings_.settle.count()) {
        return;
    }
    Row r;
    r.device = version.id.device;
    r.index = version.id.index;
    r.index_high = high_of(version.id);
    r.size = version.size;
    r.mtime = version.mtime;
    r.changed = version.changed;
    r.seen = static_cast<std::int32_t>(today_);
    r.head_bytes = digests.head.size;
    if (r.head_bytes != HEAD_KEY_BYTES && r.head_bytes != r.head.size()) {
        return;
    }
    std::memcpy(r.head.data(), digests.head.bytes.data(), r.head_bytes);
    r.has_full = digests.full.size == r.full.size();
    if (r.has_full) {
        r.full = digests.full.bytes;
    }
    // A row the file holds already as it is, and seen today, needs no write.
    if (ready_.load()) {
        const Row* it = lookup(r.device, r.index, r.index_high);
        if (it != nullptr && it->size == r.size && it->mtime == r.mtime &&
            it->changed == r.changed && it->head_bytes == r.head_bytes && it->head == r.head &&
            it->has_full == r.has_full && (!r.has_full || it->full == r.full) &&
            it->seen == r.seen) {
            return;
        }
    }
    pending_.push_back(r);
    if (pending_.size() >= settings_.held) {
        hand_over(false);
    }
}

void HashCache::hand_over(bool last) {
    {
        const std::lock_guard lock(mutex_);
        if (handed_.empty()) {
            handed_.swap(pending_);
        } else {
            handed_.insert(handed_.end(), pending_.begin(), pending_.end());
        }
        last_ = last_ || last;
    }
    pending_.clear();
    changed_.notify_all();
}

void HashCache::finish() {
    if (finished_) {
        return;
    }
    hand_over(true);
    finished_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool HashCache::remove(const path_text& file) {
    bool gone = true;
    for (const path_text& name :
         {file, file + path_text{'-', 'w', 'a', 'l'}, file + path_text{'-', 's', 'h', 'm'}}) {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(name), ec);
        gone = gone && !std::filesystem::exists(std::filesystem::symlink_status(name, ec));
    }
    return gone;
}

} // namespace ostrel

// Which listed entries the walk follows, lists without opening, or skips: a function of the
// Windows attributes and the reparse tag alone, so the same table holds on every platform.
#include "core/listing.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

constexpr std::uint32_t READONLY = 0x1, HIDDEN = 0x2, SYSTEM = 0x4, DIRECTORY = 0x10,
                        ARCHIVE = 0x20, SPARSE = 0x200, REPARSE = 0x400, OFFLINE = 0x1000,
                        RECALL_ON_OPEN = 0x40000, PINNED = 0x80000, UNPINNED = 0x100000,
                        RECALL_ON_DATA_ACCESS = 0x400000;

// Tags as winnt.h defines them.
constexpr std::uint32_t TAG_MOUNT_POINT = 0xA0000003, TAG_SYMLINK = 0xA000000C,
                        TAG_DEDUP = 0x80000013, TAG_WOF = 0x80000017, TAG_CLOUD = 0x9000001A,
                        TAG_CLOUD_6 = 0x9000601A, TAG_APPEXECLINK = 0x8000001B,
                        TAG_LX_SYMLINK = 0xA000001D, TAG_PROJFS = 0x9000001C,
                        TAG_AF_UNIX = 0x80000023, TAG_NFS = 0x80000014;

struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    EntryUse use;
};

TEST(EntryUse, TableOfAttributesAndTags) {
    const Case cases[] = {
        {"plain file", ARCHIVE, 0, EntryUse::ordinary},
        {"plain folder", DIRECTORY, 0, EntryUse::ordinary},
        {"hidden system read-only file", READONLY | HIDDEN | SYSTEM, 0, EntryUse::ordinary},
        {"tag without the attribute is not looked at", ARCHIVE, TAG_SYMLINK, EntryUse::ordinary},
        // Name surrogates lead elsewhere: never followed, files or folders.
        {"junction", DIRECTORY | REPARSE, TAG_MOUNT_POINT, EntryUse::skip},
        {"symbolic link to a folder", DIRECTORY | REPARSE, TAG_SYMLINK, EntryUse::skip},
        {"symbolic link to a file", ARCHIVE | REPARSE, TAG_SYMLINK, EntryUse::skip},
        {"WSL symbolic link", REPARSE, TAG_LX_SYMLINK, EntryUse::skip},
        {"link that also says recall", REPARSE | RECALL_ON_DATA_ACCESS, TAG_SYMLINK,
         EntryUse::skip},
        {"reparse point without a tag", DIRECTORY | REPARSE, 0, EntryUse::skip},
        // Other reparse points are ordinary files and folders.
        {"deduplicated file", ARCHIVE | REPARSE | SPARSE, TAG_DEDUP, EntryUse::ordinary},
        {"WOF-compressed file", ARCHIVE | REPARSE, TAG_WOF, EntryUse::ordinary},
        {"app execution alias", ARCHIVE | REPARSE, TAG_APPEXECLINK, EntryUse::ordinary},
        {"socket file", ARCHIVE | REPARSE, TAG_AF_UNIX, EntryUse::ordinary},
        {"NFS special file", ARCHIVE | REPARSE, TAG_NFS, EntryUse::ordinary},
        {"cloud file kept on this disk", ARCHIVE | REPARSE | PINNED, TAG_CLOUD, EntryUse::ordinary},
        {"cloud folder, synced", DIRECTORY | REPARSE, TAG_CLOUD_6, EntryUse::ordinary},
        {"cloud folder with some files online only", DIRECTORY | REPARSE | RECALL_ON_DATA_ACCESS,
         TAG_CLOUD, EntryUse::ordinary},
        {"offline folder", DIRECTORY | OFFLINE, 0, EntryUse::ordinary},
        // Contents elsewhere: files are listed but never opened; a wholly virtual folder is not
        // entered.
        {"cloud file online only", ARCHIVE | REPARSE | SPARSE | UNPINNED | RECALL_ON_DATA_ACCESS,
         TAG_CLOUD, EntryUse::not_local},
        {"cloud file online only, old style", ARCHIVE | REPARSE | OFFLINE, TAG_CLOUD,
         EntryUse::not_local},
        {"projected file", REPARSE | RECALL_ON_OPEN, TAG_PROJFS, EntryUse::not_local},
        {"offline file without a reparse point", ARCHIVE | OFFLINE, 0, EntryUse::not_local},
        {"recall on open without a reparse point", RECALL_ON_OPEN, 0, EntryUse::not_local},
        {"virtual cloud folder", DIRECTORY | REPARSE | RECALL_ON_OPEN, TAG_CLOUD,
         EntryUse::not_local},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(classify_entry(c.attributes, c.tag), c.use);
    }
}

TEST(EntryUse, EntriesWithoutAttributesAreOrdinary) {
    Entry e; // as POSIX lists them
    e.reparse_tag = TAG_SYMLINK;
    EXPECT_EQ(entry_use(e), EntryUse::ordinary);
    e.attributes = DIRECTORY | REPARSE;
    EXPECT_EQ(entry_use(e), EntryUse::skip);
    e.attributes = ARCHIVE | OFFLINE;
    e.reparse_tag = 0;
    EXPECT_EQ(entry_use(e), EntryUse::not_local);
}

} // namespace
} // namespace ostrel

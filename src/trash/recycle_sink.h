// The decisions of the Windows move's progress sink, apart from COM: the shell calls the sink's
// PreDeleteItem and PostDeleteItem for each item, and this says what to answer and what became of
// the file. Kept portable so that it can be played against the shell's documented order of calls
// where the shell's file operation does not exist (Wine) and on every system.
#pragma once

#include "core/types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// TRANSFER_SOURCE_FLAGS' TSF_DELETE_RECYCLE_IF_POSSIBLE (shobjidl_core.h): the shell means to
// recycle the item. Without it the delete would be for good.
constexpr std::uint32_t RECYCLE_IF_POSSIBLE = 0x80;

class RecycleSink {
public:
    // PreDeleteItem: true to let the delete go on (S_OK), false to abort it (E_ABORT). A delete
    // that would not recycle is always refused, and so is any after a refusal.
    bool pre_delete(std::uint32_t flags);

    // PostDeleteItem: the delete's own result and the path of the item now in the Recycle Bin
    // (empty when the shell created none: the file was deleted for good, or not at all).
    void post_delete(long result, const path_text& newly_created);

    // After PerformOperations: its result, whether the shell says operations were aborted, and
    // whether the file is still in its place. Nothing when it moved into the bin, which `landed`
    // then names; else why it did not.
    std::optional<std::string> outcome(long performed, bool aborted, bool still_in_place,
                                       path_text& landed) const;

private:
    bool asked_ = false;
    bool refused_ = false;
    bool posted_ = false;
    long result_ = 0;
    path_text created_;
};

} // namespace ostrel

// On Windows Qt moves the file with IFileOperation and the "recycle on delete" flags, and its
// progress sink aborts the operation in PreDeleteItem whenever the shell announces a delete that
// would not go to the Recycle Bin (a volume without one, a file too large for it). A shell delete
// with "allow undo" alone would delete such a file permanently without saying so; Qt's call
// fails instead and the file stays. Qt needs COM, which the GUI thread has initialised.
#include "trash.h"
#include "ui/qpath.h"

namespace ostrel {

std::optional<std::string> move_to_trash(const path_text& path) {
    QString landed;
    return _qt_move_to_trash(to_qstring(path), landed);
}

} // namespace ostrel

#include "gui/trash.h"

#include <QFile>

namespace ostrel {

namespace {
TrashReachHook reach_hook; // GUI thread only
} // namespace

std::vector<TrashReach> trash_reach(const std::vector<path_text>& paths) {
    if (!reach_hook) {
        return _native_trash_reach(paths);
    }
    std::vector<TrashReach> out;
    out.reserve(paths.size());
    for (const path_text& path : paths) {
        out.push_back(reach_hook(path));
    }
    return out;
}

void set_trash_reach_hook(TrashReachHook hook) {
    reach_hook = std::move(hook);
}

std::optional<std::string> _qt_move_to_trash(const QString& path, QString& landed) {
    QFile file(path);
    if (!file.moveToTrash()) {
        QString message = file.errorString();
        if (message.isEmpty() || file.error() == QFileDevice::NoError) {
            message = QStringLiteral("The file could not be moved to the trash.");
        }
        return message.toStdString();
    }
    // After a successful move QFile names the file at its new place.
    landed = file.fileName();
    return std::nullopt;
}

} // namespace ostrel

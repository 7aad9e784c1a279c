#include "gui/trash.h"

#include "gui/trash_p.h"

#include <QFile>

namespace ostrel {

std::vector<TrashReach> trash_reach(const std::vector<path_text>& paths,
                                    const std::vector<path_text>& roots) {
    return platform::trash_reach(paths, roots);
}

std::vector<TrashReach> trash_reach(const std::vector<path_text>& paths,
                                    const TrashReachHook& answer,
                                    const std::vector<path_text>& roots) {
    if (!answer) {
        return platform::trash_reach(paths, roots);
    }
    std::vector<TrashReach> out;
    out.reserve(paths.size());
    for (const path_text& path : paths) {
        out.push_back(answer(path));
    }
    return out;
}

std::optional<std::string> platform::qt_move_to_trash(const QString& path, QString& landed) {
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

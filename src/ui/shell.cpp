#include "ui/shell.h"

namespace ostrel::shell {

namespace {
Launcher launcher; // GUI thread only
} // namespace

void show_file(const QString& file, const Failed& failed) {
    if (!launcher) {
        detail::native_show_file(file, failed);
    } else if (!launcher(QStringLiteral("show"), file) && failed) {
        failed();
    }
}

void open_folder(const QString& folder, const Failed& failed) {
    if (!launcher) {
        detail::native_open_folder(folder, failed);
    } else if (!launcher(QStringLiteral("open"), folder) && failed) {
        failed();
    }
}

void open_item(const QString& path, const Failed& failed) {
    if (!launcher) {
        // The default open action takes files as well as folders.
        detail::native_open_folder(path, failed);
    } else if (!launcher(QStringLiteral("open_item"), path) && failed) {
        failed();
    }
}

void set_launcher(Launcher replacement) {
    launcher = std::move(replacement);
}

} // namespace ostrel::shell

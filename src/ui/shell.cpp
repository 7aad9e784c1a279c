#include "ui/shell.h"

namespace ostrel::shell {

namespace {
Launcher launcher; // GUI thread only
} // namespace

void show_file(const QString& file) {
    if (launcher) {
        launcher(QStringLiteral("show"), file);
    } else {
        detail::native_show_file(file);
    }
}

void open_folder(const QString& folder) {
    if (launcher) {
        launcher(QStringLiteral("open"), folder);
    } else {
        detail::native_open_folder(folder);
    }
}

void set_launcher(Launcher replacement) {
    launcher = std::move(replacement);
}

} // namespace ostrel::shell

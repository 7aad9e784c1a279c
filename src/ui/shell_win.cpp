#include "ui/shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace ostrel::shell::detail {

// Explorer takes "/select," and the path as two arguments; the list form passes them without a
// command line for a shell to interpret.
void native_show_file(const QString& file, const Failed& failed) {
    if (!QProcess::startDetached(QStringLiteral("explorer"), {QStringLiteral("/select,"), file}) &&
        failed) {
        failed();
    }
}

// The shell's default open action on the folder (Explorer opens it).
void native_open_folder(const QString& folder, const Failed& failed) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) && failed) {
        failed();
    }
}

} // namespace ostrel::shell::detail

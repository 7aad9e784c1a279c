#include "ui/shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace ostrel::shell::detail {

// Explorer takes "/select," and the path as two arguments; the list form passes them without a
// command line for a shell to interpret.
void native_show_file(const QString& file) {
    QProcess::startDetached(QStringLiteral("explorer"), {QStringLiteral("/select,"), file});
}

// The shell's default open action on the folder (Explorer opens it).
void native_open_folder(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace ostrel::shell::detail

// The path arrives already checked and spelled for the shell (shell.cpp, shell_paths.h).
#include "common/shell_paths.h"
#include "gui/qpath.h"
#include "gui/shell.h"
#include "gui/shell_p.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace ostrel::platform {

using shell::Failed;
using shell::Launch;

// Explorer reads its command line itself and splits an unquoted path at commas, so the
// arguments are written out whole (explorer_select_arguments) instead of being quoted the way
// QProcess quotes them for a C runtime, which leaves a comma bare.
void shell_show(const QString& file, const Failed& failed) {
    QProcess explorer;
    explorer.setProgram(QStringLiteral("explorer"));
    explorer.setNativeArguments(
        to_qstring(explorer_select_arguments(std::wstring_view(from_qstring(file)))));
    if (!explorer.startDetached() && failed) {
        failed(Launch::failed);
    }
}

// The shell's default open action on the folder (Explorer opens it).
void shell_open(const QString& folder, const Failed& failed) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) && failed) {
        failed(Launch::failed);
    }
}

} // namespace ostrel::platform

#include "gui/shell.h"

#include "common/shell_paths.h"
#include "gui/qpath.h"
#include "gui/shell_p.h"

namespace ostrel::shell {

namespace {

Launcher launcher; // GUI thread only

using Native = void (*)(const QString&, const Failed&);

void launch(const QString& action, const QString& path, Native native, const Failed& failed) {
    const ShellPath sp = shell_path(from_qstring(path));
    Launch refused = Launch::started;
    if (sp.form == ShellForm::too_long) {
        refused = Launch::too_long;
    } else if (sp.form == ShellForm::other_file) {
        refused = Launch::other_name;
    }
    if (refused != Launch::started) {
        if (failed) {
            failed(refused);
        }
        return;
    }
    const QString text = to_qstring(sp.text);
    if (!launcher) {
        native(text, failed);
        return;
    }
    const Launch answer = launcher(action, text);
    if (answer != Launch::started && failed) {
        failed(answer);
    }
}

} // namespace

const char* failure_key(Launch why) {
    switch (why) {
    case Launch::too_long:
        return "shell_too_long";
    case Launch::other_name:
        return "shell_other_name";
    default:
        return "open_failed";
    }
}

void show_file(const QString& file, const Failed& failed) {
    launch(QStringLiteral("show"), file, platform::shell_show, failed);
}

void open_folder(const QString& folder, const Failed& failed) {
    launch(QStringLiteral("open"), folder, platform::shell_open, failed);
}

void open_item(const QString& path, const Failed& failed) {
    // The default open action takes files as well as folders.
    launch(QStringLiteral("open_item"), path, platform::shell_open, failed);
}

void set_launcher(Launcher replacement) {
    launcher = std::move(replacement);
}

} // namespace ostrel::shell

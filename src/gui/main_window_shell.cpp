// Actions that lead outside the window: the file manager, the CSV file and the About dialog.
#include "common/csv.h"
#include "common/format.h"
#include "common/product.h"
#include "common/settings.h"
#include "common/shell_paths.h"
#include "common/theme.h"
#include "common/why.h"
#include "core/paths.h"
#include "gui/bidi.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/qpath.h"
#include "gui/shell.h"
#include "gui/text.h"

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

namespace ostrel {

namespace fs = std::filesystem;

void MainWindow::open_folder(const QString& path, bool select) {
    if (path.isEmpty()) {
        return;
    }
    // Said in the status line, which may be another one by the time a slow answer comes. A
    // path the shell would misread or can't take is refused before anything starts; saying so
    // beats a window that opens somewhere else or not at all.
    QPointer<MainWindow> self(this);
    const shell::Failed failed = [self, path](shell::Launch why) {
        if (!self || !self->status) {
            return;
        }
        self->status->setText(T(shell::failure_key(why), {{"p", ltr_path(path).toStdString()}}));
    };
    try {
        path_text native = normalise<path_char>(from_qstring(path), native_style);
        // Looked up as itself: on Windows a long path or a name ending in a dot is not
        // rewritten first.
        const PathKind kind = path_kind(native);
        if (kind == PathKind::file && select) {
            shell::show_file(to_qstring(native), failed);
        } else if (kind == PathKind::folder) {
            shell::open_folder(to_qstring(native), failed);
        } else {
            // A file shown without selection, or one gone since the scan: the folder it is in.
            path_text parent = fs::path(native).parent_path().native();
            if (!parent.empty()) {
                shell::open_folder(to_qstring(parent), failed);
            }
        }
    } catch (const std::exception&) {
        // The file manager is outside the program; a failed launch changes nothing here.
    }
}

void MainWindow::export_csv() {
    QString name = dialogs::get_save_file_name(this, T("export"), QStringLiteral("duplicates.csv"),
                                               QStringLiteral("CSV (*.csv)"));
    if (name.isEmpty()) {
        return;
    }
    Written result = Written::failed;
    long code = 0;
    try {
        // The groups as they stand now, after the dialog, also if a scan completed meanwhile.
        result = write_file_atomically(from_qstring(name), csv_document(groups), &code);
    } catch (const std::exception&) {
        result = Written::failed;
    }
    if (status) {
        const char* key = result == Written::ok     ? "exported"
                          : result == Written::link ? "link_refused"
                                                    : "export_failed";
        QString text = T(key, {{"p", ltr_path(name).toStdString()}});
        // Why, in the user's language, where the system said.
        if (result == Written::failed && code != 0) {
            text += QLatin1Char('\n') +
                    T(why_key(why_of(code)), {{"code", static_cast<long long>(code)}});
        }
        status->setText(text);
    }
}

void MainWindow::about() {
    QDialog dialog(this);
    dialog.setWindowTitle(T("about"));
    dialog.setMinimumWidth(440);
    auto* layout = new QVBoxLayout(&dialog);

    auto* logo = new QLabel(&dialog);
    QPixmap picture(to_qstring(resource({"assets", "logo.png"}).native()));
    if (!picture.isNull()) {
        logo->setPixmap(picture.scaledToWidth(280, Qt::SmoothTransformation));
    }
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);

    // The accent is too light for text on the light theme's background; its darker form reads.
    const std::string_view heading = settings.theme() == "light" ? ACCENT_TEXT_LIGHT : ACCENT;
    const QString accent =
        QString::fromLatin1(heading.data(), static_cast<qsizetype>(heading.size()));
    const QString publisher = QString::fromUtf8(ostrel::lang() == "ar" ? PUBLISHER : PUBLISHER_EN);
    auto link = [](const char* url, const QString& text) {
        return QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(QString::fromUtf8(url).toHtmlEscaped(), text.toHtmlEscaped());
    };
    const QString separator = QStringLiteral(" &nbsp;\u00B7&nbsp; ");
    const QString texts[] = {
        QStringLiteral("<h2 style='color:%1'>").arg(accent) + publisher.toHtmlEscaped() +
            QStringLiteral("</h2>"),
        T("dev_free"),
        QStringLiteral("<b>") + T("title").toHtmlEscaped() + QStringLiteral("</b> &nbsp; ") +
            T("dev_version", {{"v", std::string(VERSION)}}).toHtmlEscaped(),
        T("about_text"),
        link(OSTREL_SITE_URL, T("dev_site")) + separator + link(OSTREL_APPS_URL, T("dev_apps")) +
            separator + link(OSTREL_FACEBOOK_URL, T("dev_fb")),
    };
    for (const QString& text : texts) {
        auto* label = new QLabel(text, &dialog);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setOpenExternalLinks(true);
        layout->addWidget(label);
    }
    dialog.exec();
}

} // namespace ostrel

#include "gui/qpath.h"
#include "gui/shell.h"
#include "gui/shell_p.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>
#include <filesystem>

namespace ostrel::platform {

using shell::Failed;
using shell::Launch;

namespace {

// A file URL built from the path's bytes, so a name that is not valid UTF-8 survives.
QUrl file_url(const QString& path) {
    std::string bytes = from_qstring(path);
    QByteArray encoded =
        QByteArray("file://") + QByteArray::fromStdString(bytes).toPercentEncoding("/");
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

void open_url(const QString& folder, const Failed& failed) {
    if (!QDesktopServices::openUrl(file_url(folder)) && failed) {
        failed(Launch::failed);
    }
}

QString parent_of(const QString& file) {
    std::filesystem::path p(from_qstring(file));
    return to_qstring(p.parent_path().native());
}

} // namespace

// The freedesktop file-manager interface shows the file selected in its folder. Without a
// session bus or a file manager that offers it, the folder is opened instead. The call is
// asynchronous so the window never waits on the bus.
void shell_show(const QString& file, const Failed& failed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        open_url(parent_of(file), failed);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(file_url(file).toEncoded())} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [parent = parent_of(file), failed](QDBusPendingCallWatcher* done) {
                         if (done->isError()) {
                             open_url(parent, failed);
                         }
                         done->deleteLater();
                     });
}

void shell_open(const QString& folder, const Failed& failed) {
    open_url(folder, failed);
}

} // namespace ostrel::platform

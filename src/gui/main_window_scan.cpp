// The folder list, drag and drop, and the background scan.
#include "common/hash_cache.h"
#include "common/settings.h"
#include "core/duplicates.h"
#include "core/folders.h"
#include "core/links.h"
#include "core/paths.h"
#include "core/scan.h"
#include "core/worker_threads.h"
#include "gui/bidi.h"
#include "gui/compare_progress.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/qpath.h"
#include "gui/status_line.h"
#include "gui/text.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <thread>

namespace ostrel {

namespace {

// The folder's own name for the status line; a root ("/", "C:\", a share) has none, so it is
// named whole.
std::string folder_name(const path_text& folder) {
    std::size_t end = folder.size();
    std::size_t start = end;
    while (start > 0 && folder[start - 1] != separator<path_char>(native_style) &&
           folder[start - 1] != path_char('/')) {
        --start;
    }
    const path_text name = start < end ? folder.substr(start) : folder;
    return to_qstring(name).toStdString();
}

// Sends a progress report in the current language, and keeps how to word it again.
void say(Bridge& bridge, Bridge::Words words) {
    const QString text = words();
    bridge.set_last_words(std::move(words));
    emit bridge.progress(text);
}

// The tool tip of the unread-folders line: the folders, one a line, the first UNREAD_SHOWN of
// them and then an ellipsis when there were more. Each path reads left to right in either
// layout, and rich text keeps a name with markup in it as it is.
constexpr std::size_t UNREAD_SHOWN = 100;

QString unread_tip(const std::vector<path_text>& paths, std::int64_t count) {
    QStringList lines;
    for (std::size_t i = 0; i < paths.size() && i < UNREAD_SHOWN; ++i) {
        lines << ltr_path(to_qstring(paths[i])).toHtmlEscaped();
    }
    if (paths.size() > UNREAD_SHOWN || count > static_cast<std::int64_t>(lines.size())) {
        lines << QString::fromUtf8("\u2026");
    }
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

// Runs on its own thread. It reaches the window only through the flag and the bridge it was
// given, and shares ownership of both, so it may safely outlive the window.
void work(std::vector<path_text> roots, std::int64_t min_size, std::vector<path_text> excluded,
          path_text cache_file, std::shared_ptr<std::atomic<bool>> stop_flag,
          std::shared_ptr<Bridge> bridge, std::function<void()> on_block) {
    const CancelCheck cancel = [&stop_flag] { return stop_flag->load(); };
    // Opened first, so that its rows are read while the walk runs; what it has left to write is
    // written once the result, or the stop, is on its way to the window.
    std::optional<HashCache> cache;
    try {
        if (!cache_file.empty()) {
            cache.emplace(std::move(cache_file));
        }
        std::int64_t unread = 0;
        std::vector<std::pair<path_text, path_text>> aliases;
        // One set of threads lists for the walk and then reads for the search.
        WorkerThreads workers;
        WalkOptions options;
        options.workers = &workers;
        options.min_size = min_size;
        options.busy = cache && cache->reads_rows() ? 1 : 0; // it reads them meanwhile
        options.progress = [&bridge](std::int64_t kept, const path_text& folder) {
            say(*bridge, [n = static_cast<long long>(kept), d = folder_name(folder)] {
                return T("scanning", {{"n", n}, {"d", d}});
            });
        };
        options.cancel = cancel;
        options.unread = &unread;
        std::vector<path_text> unread_paths;
        options.unread_paths = &unread_paths;
        options.excluded = std::move(excluded);
        options.aliases = &aliases;
        std::vector<FileInfo> files = scan(roots, options);
        // The bar goes by bytes, and the status line counts the files settled: the progress
        // callback's steps, two a file, would read as more files than there are.
        SearchOptions search;
        search.workers = &workers;
        search.on_block = std::move(on_block);
        if (cache && cache->usable(cancel)) {
            search.cache = &*cache;
        }
        CompareProgress compare;
        const auto began = std::chrono::steady_clock::now();
        search.on_read = [&bridge, &compare, began](const ReadProgress& report) {
            const std::chrono::duration<double> since = std::chrono::steady_clock::now() - began;
            compare.add(since.count(), report);
            emit bridge->bytes(report.read, report.expected);
            say(*bridge, [compare] { return compare.text(); });
        };
        std::vector<Group> groups = find_duplicates(files, search, {}, cancel);
        auto result = std::make_shared<ScanResult>();
        result->files = std::move(files);
        result->groups = std::move(groups);
        result->roots = std::move(roots);
        result->unread = unread;
        result->unread_paths = std::move(unread_paths);
        result->aliases = std::move(aliases);
        emit bridge->done(std::move(result), ScanError{});
    } catch (const Cancelled&) {
        emit bridge->done(nullptr, ScanError{ScanError::cancelled, {}});
    } catch (const std::exception& e) {
        emit bridge->done(nullptr, ScanError{ScanError::failure, QString::fromStdString(e.what())});
    } catch (...) {
        emit bridge->done(nullptr,
                          ScanError{ScanError::failure, QStringLiteral("Unexpected error")});
    }
}

// Lists each folder not listed yet under its normalised text, in the order given; answers whether
// any was. The texts are compared exactly, through a set, so that a drop of many folders onto a
// long list takes one pass over it.
bool list_new_folders(QListWidget* list, const QStringList& folders) {
    QSet<QString> listed;
    listed.reserve(list->count());
    for (int i = 0; i < list->count(); ++i) {
        listed.insert(list->item(i)->text());
    }
    QStringList added;
    for (const QString& folder : folders) {
        QString text = to_qstring(normalise<path_char>(from_qstring(folder), native_style));
        if (!listed.contains(text)) {
            listed.insert(text);
            added.append(std::move(text));
        }
    }
    list->addItems(added);
    return !added.isEmpty();
}

} // namespace

void MainWindow::show_drop_target(bool on) {
    if (!roots || roots->property("dropping").toBool() == on) {
        return;
    }
    roots->setProperty("dropping", on);
    // A style sheet reads dynamic properties only when the widget is polished again.
    roots->style()->unpolish(roots);
    roots->style()->polish(roots);
    roots->update();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        show_drop_target(true);
    }
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    show_drop_target(false);
    QMainWindow::dragLeaveEvent(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    show_drop_target(false);
    QStringList folders;
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString local = url.toLocalFile();
        if (local.isEmpty()) {
            continue;
        }
        std::error_code ec;
        if (std::filesystem::is_directory(std::filesystem::path(from_qstring(local)), ec)) {
            folders.append(local);
        }
    }
    // One save for the whole drop, however many folders it brings.
    if (list_new_folders(roots, folders)) {
        save_roots();
    }
    event->acceptProposedAction();
}

void MainWindow::add_root(const QString& path) {
    if (list_new_folders(roots, {path})) {
        save_roots();
    }
}

void MainWindow::add_folder() {
    const QString answer = dialogs::get_existing_directory(this, T("add_folder"));
    if (!answer.isEmpty()) {
        add_root(answer);
    }
}

void MainWindow::remove_folder() {
    for (QListWidgetItem* item : roots->selectedItems()) {
        forget_marks(item->text());
        delete item;
    }
    save_roots();
}

void MainWindow::save_roots() {
    json list = json::array();
    for (int i = 0; i < roots->count(); ++i) {
        list.push_back(roots->item(i)->text().toStdString());
    }
    settings["roots"] = std::move(list);
    settings["min_mb"] = minmb->value();
    save_marks();
    save_settings();
}

path_text MainWindow::cache_file() const {
    if (settings.path.empty()) {
        return {};
    }
    return (settings.path.parent_path() / "cache.sqlite").native();
}

void MainWindow::start_scan() {
    std::vector<path_text> folders;
    for (int i = 0; i < roots->count(); ++i) {
        folders.push_back(from_qstring(roots->item(i)->text()));
    }
    if (folders.empty()) {
        status->setText(T("no_folder"));
        return;
    }
    save_roots();
    // A new scan ends what Undo offered; the History tab still has it.
    undo_cleanup = 0;
    moved_files.clear();
    moved_groups.clear();
    show_undo();
    // An excluded folder is not walked, listed or not; one that is listed is no root either.
    std::vector<path_text> excluded = excluded_folders();
    const FolderSet skipped(excluded);
    std::erase_if(folders, [&](const path_text& folder) {
        return skipped.contains(normalise<path_char>(folder, native_style));
    });
    stop_flag->store(false);
    bridge->set_last_words({}); // the last scan's, which a rebuild must not bring back
    scan_btn->setEnabled(false);
    stop_btn->setEnabled(true);
    bar_value = -1;
    show_bar();
    bar->show();
    const auto min_size = static_cast<std::int64_t>(minmb->value() * 1024 * 1024);
    try {
        std::thread(work, std::move(folders), min_size, std::move(excluded),
                    use_cache->isChecked() ? cache_file() : path_text{}, stop_flag, bridge,
                    compare_block_hook)
            .detach();
        ++running_scans;
    } catch (const std::system_error& e) {
        scan_btn->setEnabled(true);
        stop_btn->setEnabled(false);
        bar->hide();
        status->setText(QString::fromStdString(e.what()));
    }
}

void MainWindow::stop() {
    stop_flag->store(true);
}

void MainWindow::show_read(qint64 read, qint64 expected) {
    if (running_scans == 0) {
        return;
    }
    bar_value = bar_parts(read, expected);
    show_bar();
}

void MainWindow::show_bar() {
    if (!bar) {
        return;
    }
    if (bar_value < 0) {
        bar->setRange(0, 0);
    } else {
        bar->setRange(0, CompareProgress::BAR_PARTS);
        bar->setValue(bar_value);
    }
}

void MainWindow::_done(ScanResultPtr result, ScanError error) {
    if (running_scans > 0) {
        --running_scans;
    }
    progress_text.clear();
    bar_value = -1;
    scan_btn->setEnabled(true);
    stop_btn->setEnabled(false);
    bar->hide();
    if (error.kind == ScanError::cancelled) {
        status->setText(T("cancelled"));
        return;
    }
    if (error.kind == ScanError::failure) {
        status->setText(error.message);
        return;
    }
    if (!result) {
        return;
    }
    files = result->files;
    groups = result->groups;
    scan_roots = result->roots;
    root_aliases = result->aliases;
    scan_found_none = groups.empty();
    fill_all();
    const std::int64_t total =
        std::accumulate(files.begin(), files.end(), std::int64_t{0},
                        [](std::int64_t sum, const FileInfo& f) { return sum + f.size; });
    QString line = T("scan_done", {{"n", static_cast<long long>(files.size())},
                                   {"size", human(total)},
                                   {"g", static_cast<long long>(groups.size())},
                                   {"w", human(wasted(groups))}});
    // Hard links among the copies free nothing when moved; say so only when there are any.
    if (const std::int64_t freeable = reclaimable(groups); freeable != wasted(groups)) {
        line += QLatin1Char('\n') + T("reclaimable", {{"w", human(freeable)}});
    }
    QString tip;
    if (result->unread > 0) {
        line += QLatin1Char('\n') + T("unread_n", {{"n", static_cast<long long>(result->unread)}});
        tip = unread_tip(result->unread_paths, result->unread);
    }
    if (auto* line_widget = dynamic_cast<StatusLine*>(status.data())) {
        line_widget->set_text_and_tip(line, tip);
    } else {
        status->setText(line);
    }
}

} // namespace ostrel

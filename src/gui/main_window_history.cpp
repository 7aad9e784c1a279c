// The History tab, Undo and restores: the window's side of the clean-up history.
#include "common/settings.h"
#include "common/why.h"
#include "gui/history_view.h"
#include "gui/main_window.h"
#include "gui/text.h"
#include "trash/recorded.h"

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <unordered_set>

namespace ostrel {

void MainWindow::open_history(bool create) {
    if (history) {
        return;
    }
    if (settings.path.empty()) {
        history = std::make_unique<History>();
    } else {
        // Made by the first move, so that a run that moves nothing leaves the data folder as it
        // was; anything already under the name is opened (or set aside) at once.
        const std::filesystem::path file = settings.path.parent_path() / "history.sqlite";
        std::error_code ec;
        if (!create && !std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
            return;
        }
        history = std::make_unique<History>(file.native());
        if (history->set_aside() && status) {
            status->setText(T("history_unreadable"));
        }
    }
    // The last run may have ended between a rename and its row: the disk says where each is.
    RecordedTrash(*history).settle();
    if (history_view) {
        history_view->set_history(history.get());
    }
}

QWidget* MainWindow::build_history_page() {
    history_view = new HistoryView(
        history.get(), [this](const std::vector<std::int64_t>& rows) { restore_rows(rows); });
    history_view->setObjectName("history_page");
    return history_view;
}

QPushButton* MainWindow::build_undo_button() {
    undo_btn = new QPushButton(T("undo"));
    undo_btn->setObjectName("undo_btn");
    // Only while the button is shown, so Ctrl+Z means nothing when there is nothing to undo.
    undo_btn->setShortcut(QKeySequence::Undo);
    connect(undo_btn, &QPushButton::clicked, this, &MainWindow::undo);
    show_undo();
    return undo_btn;
}

void MainWindow::show_undo() {
    if (undo_btn) {
        undo_btn->setVisible(undo_cleanup != 0);
    }
}

void MainWindow::undo() {
    if (undo_cleanup == 0 || !history) {
        return;
    }
    std::vector<std::int64_t> rows;
    for (const HistoryFile& f : history->files_of(undo_cleanup)) {
        if (f.state == FileState::in_bin) {
            rows.push_back(f.row);
        }
    }
    undo_cleanup = 0;
    show_undo();
    restore_rows(rows);
}

void MainWindow::restore_rows(const std::vector<std::int64_t>& rows) {
    if (!history) {
        return;
    }
    RecordedTrash trash(*history);
    const RestoreSummary summary = trash.restore(rows);
    std::unordered_set<path_text> back;
    for (const HistoryFile& f : history->rows(rows)) {
        if (f.state == FileState::restored) {
            back.insert(f.original);
        }
    }
    // The records of the last move that came back return to the lists, and their groups with
    // them; files of older clean-ups show again after the next scan.
    bool changed = false;
    for (const path_text& path : back) {
        if (const auto it = moved_files.find(path); it != moved_files.end()) {
            files.push_back(it->second);
            moved_files.erase(it);
            changed = true;
        }
    }
    if (changed) {
        std::unordered_set<path_text> listed;
        for (const FileInfo& f : files) {
            listed.insert(f.path);
        }
        for (const Group& before : moved_groups) {
            Group now;
            std::unordered_set<path_text> members;
            for (const FileInfo& member : before) {
                members.insert(member.path);
                if (listed.count(member.path) != 0) {
                    now.push_back(member);
                }
            }
            std::erase_if(groups, [&](const Group& g) {
                return std::any_of(g.begin(), g.end(),
                                   [&](const FileInfo& m) { return members.count(m.path) != 0; });
            });
            if (now.size() >= 2) {
                groups.push_back(std::move(now));
            }
        }
        fill_all();
    }
    QString line = T("restored_n", {{"n", static_cast<long long>(summary.restored)},
                                    {"size", human(summary.restored_bytes)}});
    if (summary.taken > 0) {
        line += QLatin1Char('\n') +
                T("restore_taken_n", {{"n", static_cast<long long>(summary.taken)}});
    }
    if (summary.gone > 0) {
        line +=
            QLatin1Char('\n') + T("restore_gone_n", {{"n", static_cast<long long>(summary.gone)}});
    }
    if (summary.failed > 0) {
        line += QLatin1Char('\n') + T("failed_n", {{"n", static_cast<long long>(summary.failed)}});
    }
    if (status) {
        status->setText(line);
    }
    if (history_view) {
        history_view->refill();
    }
}

} // namespace ostrel

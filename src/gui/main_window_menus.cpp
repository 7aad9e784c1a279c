// Row menus of the result views and the folder list, folder marks and sortable tables.
#include "common/settings.h"
#include "common/shell_paths.h"
#include "core/folders.h"
#include "core/keep.h"
#include "core/paths.h"
#include "gui/bidi.h"
#include "gui/folder_rows.h"
#include "gui/main_window.h"
#include "gui/qpath.h"
#include "gui/shell.h"
#include "gui/sort_item.h"
#include "gui/tag_delegate.h"
#include "gui/text.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTableWidget>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

const QString PROTECTED = QStringLiteral("protected");
const QString EXCLUDED = QStringLiteral("excluded");

// The path a row stores: column 0 under Qt::UserRole, whichever column was clicked.
QString stored_path_of(const QModelIndex& index) {
    return index.sibling(index.row(), 0).data(Qt::UserRole).toString();
}

// Shows a file or folder selected in the folder that holds it; a path gone since the scan opens
// the folder where it was.
void show_in_manager(const QString& path, const shell::Failed& failed) {
    const path_text native = normalise<path_char>(from_qstring(path), native_style);
    // Looked up as itself: on Windows a long path or a name ending in a dot is not rewritten.
    if (path_kind(native) != PathKind::none) {
        shell::show_file(to_qstring(native), failed);
        return;
    }
    const path_text parent = fs::path(native).parent_path().native();
    if (!parent.empty()) {
        shell::open_folder(to_qstring(parent), failed);
    }
}

// Opens a file with its program, or a folder; a path gone since the scan opens nothing.
void open_listed_item(const QString& path, const shell::Failed& failed) {
    const path_text native = normalise<path_char>(from_qstring(path), native_style);
    if (path_kind(native) != PathKind::none) {
        shell::open_item(to_qstring(native), failed);
    }
}

// A slot never lets a failure end the program.
template <class F> void guarded_call(F&& action) {
    try {
        action();
    } catch (const std::exception&) {
    }
}

std::vector<std::string> mark_texts(const QListWidget* list, const QString& mark) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(MARK_ROLE).toString() == mark) {
            out.push_back(list->item(i)->text().toStdString());
        }
    }
    return out;
}

std::unordered_set<std::string> text_set(std::vector<std::string> texts) {
    return {std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end())};
}

void show_mark(QListWidgetItem* item, const QString& mark) {
    item->setData(MARK_ROLE, mark);
    item->setData(TAG_ROLE, mark == PROTECTED  ? T("mark_protected")
                            : mark == EXCLUDED ? T("mark_excluded")
                                               : QString());
}

} // namespace

void MainWindow::install_menus() {
    if (roots) {
        show_saved_marks();
    }
    install_row_menus();
    for (QTableWidget* table : {big.data(), fold.data()}) {
        if (table == nullptr) {
            continue;
        }
        table->horizontalHeader()->setSectionsClickable(true);
        connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this, table](int column) { sort_table(table, column); });
    }
}

void MainWindow::show_saved_marks() {
    // Looked up by text, not searched for row by row: a list of a million folders, each of them
    // marked, would otherwise hold up the first window for many minutes.
    const std::unordered_set<std::string> guarded = text_set(settings.folder_list("protected"));
    const std::unordered_set<std::string> skipped = text_set(settings.folder_list("excluded"));
    for (int i = 0; i < roots->count(); ++i) {
        QListWidgetItem* item = roots->item(i);
        const std::string text = item->text().toStdString();
        show_mark(item, skipped.contains(text)   ? EXCLUDED
                        : guarded.contains(text) ? PROTECTED
                                                 : QString());
    }
}

void MainWindow::install_row_menus() {
    const QList<QAbstractItemView*> views = {tree, big, fold, roots};
    for (QAbstractItemView* view : views) {
        if (view == nullptr) {
            continue;
        }
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->installEventFilter(this);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
            const QModelIndex index = view->indexAt(at);
            if (!index.isValid()) {
                return;
            }
            std::unique_ptr<QMenu> menu(row_menu(view, index));
            if (menu) {
                menu->exec(view->viewport()->mapToGlobal(at));
            }
        });
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    if (view == nullptr) {
        return QMainWindow::eventFilter(watched, event);
    }
    // The menu of the current row, where the keyboard is, not where the mouse happens to be.
    auto open_current = [this, view] {
        const QModelIndex index = view->currentIndex();
        if (!index.isValid()) {
            return;
        }
        std::unique_ptr<QMenu> menu(row_menu(view, index));
        if (menu) {
            const QRect cell = view->visualRect(index);
            menu->exec(view->viewport()->mapToGlobal(cell.center()));
        }
    };
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool menu_key = key->key() == Qt::Key_Menu ||
                              (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        keyboard_menu_shown = false;
        if (menu_key) {
            open_current();
            // Some platforms follow the key with a context-menu request of their own (Windows
            // sends one when the key is not taken); that one must not open the menu again.
            keyboard_menu_shown = true;
            return true;
        }
    } else if (event->type() == QEvent::ContextMenu &&
               static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        if (!keyboard_menu_shown) {
            open_current();
        }
        keyboard_menu_shown = false;
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

QMenu* MainWindow::row_menu(QAbstractItemView* view, const QModelIndex& index) {
    if (view == nullptr || !index.isValid()) {
        return nullptr;
    }
    if (view == roots) {
        return folder_list_menu(index);
    }
    auto menu = std::make_unique<QMenu>(view);
    const QString path = stored_path_of(index);
    auto add = [&](const char* key, auto&& action) {
        QAction* item = menu->addAction(T(key));
        item->setObjectName(QString::fromLatin1(key));
        connect(item, &QAction::triggered, this,
                [action = std::forward<decltype(action)>(action)] { guarded_call(action); });
    };
    // Every group of the tree opened or closed at once, from any of its rows.
    auto add_expansion = [&] {
        add("expand_all", [this] { tree->expandAll(); });
        add("collapse_all", [this] { tree->collapseAll(); });
    };
    if (path.isEmpty()) {
        if (view != tree) {
            return nullptr;
        }
        add_expansion(); // a group header
        return menu.release();
    }
    if (view == tree) {
        const path_text folder = fs::path(from_qstring(path)).parent_path().native();
        add("menu_tick_folder", [this, folder] { folder_action(folder, FolderAction::tick_here); });
        add("menu_keep_folder", [this, folder] { folder_action(folder, FolderAction::keep_here); });
        menu->addSeparator();
    }
    add_path_actions(menu.get(), path);
    if (view == tree) {
        menu->addSeparator();
        add_expansion();
    }
    return menu.release();
}

void MainWindow::add_path_actions(QMenu* menu, const QString& path) {
    auto add = [&](const char* key, auto&& action) {
        QAction* item = menu->addAction(T(key));
        item->setObjectName(QString::fromLatin1(key));
        connect(item, &QAction::triggered, this,
                [action = std::forward<decltype(action)>(action)] { guarded_call(action); });
    };
    // Said in the status line, which may be another one by the time a slow answer comes.
    QPointer<MainWindow> self(this);
    const shell::Failed failed = [self, path](shell::Launch why) {
        if (self && self->status) {
            self->status->setText(
                T(shell::failure_key(why), {{"p", ltr_path(path).toStdString()}}));
        }
    };
    add("menu_show", [path, failed] { show_in_manager(path, failed); });
    add("menu_open", [path, failed] { open_listed_item(path, failed); });
    add("menu_copy_path", [path] { QGuiApplication::clipboard()->setText(path); });
}

QMenu* MainWindow::tile_menu(QWidget* parent, const QString& path) {
    if (path.isEmpty()) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>(parent);
    add_path_actions(menu.get(), path);
    return menu.release();
}

QMenu* MainWindow::folder_list_menu(const QModelIndex& index) {
    auto menu = std::make_unique<QMenu>(roots);
    const int row = index.row();
    const QString mark = index.data(MARK_ROLE).toString();
    for (const auto& [key, name] :
         {std::pair{"menu_protect", PROTECTED}, std::pair{"menu_exclude", EXCLUDED}}) {
        QAction* action = menu->addAction(T(key));
        action->setObjectName(QString::fromLatin1(key));
        action->setCheckable(true);
        action->setChecked(mark == name);
        connect(action, &QAction::triggered, this, [this, row, name = name](bool on) {
            guarded_call([&] { set_mark(row, on ? name : QString()); });
        });
    }
    return menu.release();
}

void MainWindow::folder_action(const path_text& folder, FolderAction action) {
    if (!tree || folder.empty()) {
        return;
    }
    const FolderSet here({folder});
    const FolderSet guarded = protected_folders();
    tick_shown([&](const Group& group) { return folder_ticks(group, here, action, guarded); },
               TickChange::leave);
    update_selected();
}

void MainWindow::set_mark(int row, const QString& mark) {
    if (!roots || row < 0 || row >= roots->count()) {
        return;
    }
    show_mark(roots->item(row), mark);
    save_roots();
    // Protected copies show their note; their ticks start afresh like after any fill.
    fill_dups();
}

FolderSet MainWindow::protected_folders() const {
    std::vector<path_text> folders;
    for (const std::string& text : settings.folder_list("protected")) {
        folders.push_back(from_qstring(QString::fromStdString(text)));
    }
    // The walk keeps one path per folder: a root that a link leads into another root (or that
    // another root reaches through a link) has its files listed under the path the walk took,
    // which the marks, set on the root's own path, would not match. The mark covers that path
    // too, whether it was set before the scan or after.
    const FolderSet marked(folders);
    for (const auto& [root, walked] : root_aliases) {
        if (marked.contains(root)) {
            folders.push_back(walked);
        }
    }
    return FolderSet(folders);
}

std::vector<path_text> MainWindow::excluded_folders() const {
    std::vector<path_text> folders;
    for (const std::string& text : settings.folder_list("excluded")) {
        folders.push_back(from_qstring(QString::fromStdString(text)));
    }
    return folders;
}

void MainWindow::sort_table(QTableWidget* table, int column) {
    if (table == nullptr || column < 0 || column >= table->columnCount()) {
        return;
    }
    QHeaderView* header = table->horizontalHeader();
    // Paths first from A, numbers and dates first from the largest or latest; a second click on
    // the same column turns the order round. The header flips its own indicator on a click
    // before it says so, so the last order is kept on the table, where a fill clears it.
    Qt::SortOrder order = column == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    const QVariant last = table->property(SORTED_BY);
    if (last.isValid() && last.toInt() / 2 == column) {
        order = last.toInt() % 2 == 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    // Opened rows go first: sorted with the others, they would leave the rows they belong to.
    if (table == fold) {
        close_folder_rows(table);
    }
    table->setProperty(SORTED_BY, column * 2 + (order == Qt::AscendingOrder ? 0 : 1));
    header->setSortIndicator(column, order);
    header->setSortIndicatorShown(true);
    table->sortItems(column, order);
}

void MainWindow::save_marks() {
    if (!roots) {
        return;
    }
    std::unordered_set<std::string> listed;
    listed.reserve(static_cast<std::size_t>(roots->count()));
    for (int i = 0; i < roots->count(); ++i) {
        listed.insert(roots->item(i)->text().toStdString());
    }
    // Entries written by hand that name no listed folder are kept as the file had them.
    for (const auto& [key, mark] :
         {std::pair{"protected", PROTECTED}, std::pair{"excluded", EXCLUDED}}) {
        std::vector<std::string> list;
        for (std::string& text : settings.folder_list(key)) {
            if (!listed.contains(text)) {
                list.push_back(std::move(text));
            }
        }
        for (std::string& text : mark_texts(roots, mark)) {
            list.push_back(std::move(text));
        }
        settings.set_folder_list(key, list);
    }
}

void MainWindow::forget_marks(const QString& folder) {
    const std::string text = folder.toStdString();
    for (const char* key : {"protected", "excluded"}) {
        std::vector<std::string> list = settings.folder_list(key);
        if (std::erase(list, text) != 0) {
            settings.set_folder_list(key, list);
        }
    }
}

} // namespace ostrel

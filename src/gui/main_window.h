// The one window. Its slots are spread over main_window_*.cpp by concern:
//   frame   - construction, build, look and language switching
//   scan    - folder list, drag and drop, the background scan
//   views   - the three result views
//   select  - ticks, auto-select and recycling
//   shell   - file manager, CSV export, About
//   menus   - row menus, folder marks, sortable tables
//   history - the History tab, Undo and restores
#pragma once

#include "common/history.h"
#include "core/types.h"
#include "gui/bridge.h"
#include "gui/duplicates_tree.h"
#include "gui/preview.h"
#include "trash/trash.h"

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class QAbstractItemView;
class QApplication;
class QCheckBox;
class QComboBox;
class QMenu;
class QModelIndex;
class QDoubleSpinBox;
class QLabel;
class QLayout;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTranslator;
class QVBoxLayout;
class QLineEdit;

namespace ostrel {

class HistoryView;
class Settings;
class SpaceMapPanel;
class SpaceTree;
struct MapTicks;
class FolderSet;
enum class FolderAction;
enum class TickChange;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(QApplication* app, Settings& settings);
    ~MainWindow() override;

    // frame
    void build();
    void apply_look();
    void change_lang();
    void change_theme();
    // Swaps the translator of Qt's own texts for the one of `code`, when it ships.
    void install_qt_texts(const std::string& code);
    // Saves the settings; a settings file that is a link is left alone, and the status line
    // says so.
    void save_settings();
    // Where the scans keep their digests: cache.sqlite beside the settings; empty where there is
    // no data folder.
    path_text cache_file() const;

    // scan
    void add_root(const QString& path);
    void add_folder();
    void remove_folder();
    void save_roots();
    void start_scan();
    void stop();
    void _done(ScanResultPtr result, ScanError error);
    // A byte report of the content comparison, out of the bytes it expects to read in all.
    void show_read(qint64 read, qint64 expected);
    // The bar as the scan stands: busy, or by bytes once contents are compared.
    void show_bar();

    // views
    void fill_all();
    void fill_dups();
    void fill_big();
    void fill_folders();
    // The space map of the folder-sizes tab, from the same results; its marks follow the groups
    // and, through map_ticks_changed, the ticks.
    void fill_map();
    void map_ticks_changed();
    // The map's tree was made from the results as they are now.
    bool map_is_current() const;
    // Opens or closes a row of the folder table with the subfolders of its folder.
    void toggle_folder_row(int row);

    // filter: shows the rows of both file views whose name or path contains `text`.
    void set_filter(const QString& text);

    // select
    std::vector<path_text> selected_paths() const;
    void update_selected();
    void auto_select(std::optional<std::string> rule);
    // `question_key`: the catalogue text of the question; the largest-files tab asks without the
    // one-copy promise, which it does not keep (`keeps_a_copy` false). Right before the move,
    // each file that goes, and for the duplicates tab a copy of its group that stays, must still
    // be the file the scan saw; what fails that stays in place and in the lists.
    bool _confirm_and_recycle(const std::vector<path_text>& paths, std::int64_t size,
                              const char* question_key = "confirm_msg", bool keeps_a_copy = true);
    void recycle_dups();
    void recycle_big();
    // Ticks and tints the rows of these paths in both file views until the next fill; the
    // reason goes into the tool tip (an empty reason: only ticked, as for a move not tried).
    void mark_rows(const std::vector<std::pair<path_text, QString>>& reasons);

    // shell
    void open_folder(const QString& path, bool select = true);
    void export_csv();
    void about();

    // history
    // Puts back the files of the last move's clean-up (the Undo button, Ctrl+Z).
    void undo();
    // Puts back the files of these history rows, says on the status line how it went, and
    // returns to the lists the records of the last move that came back.
    void restore_rows(const std::vector<std::int64_t>& rows);
    // The Undo button beside the status line, shown while there is a move to undo.
    void show_undo();

    // menus
    // Wires the menus, the folder marks and the sortable headers of the widgets just built.
    void install_menus();
    // The menu of one row of a result view or of the folder list; null for a row without one
    // (a group header). The caller owns it.
    QMenu* row_menu(QAbstractItemView* view, const QModelIndex& index);
    // The same menu for a path of the space map: show in the file manager, open, copy the path.
    QMenu* tile_menu(QWidget* parent, const QString& path);
    // Ticks by the folder of a member, over every group the tree shows (and the groups the filter
    // lets through beyond the tree's cap when "Apply to every group" is on); protected copies
    // are never ticked.
    void folder_action(const path_text& folder, FolderAction action);
    // The folder list's mark of a row: "", "protected" or "excluded"; saved at once.
    void set_mark(int row, const QString& mark);
    // Writes the marks of the listed folders to the settings (saved by the caller), and drops a
    // folder's marks when it leaves the list.
    void save_marks();
    void forget_marks(const QString& folder);
    FolderSet protected_folders() const;
    std::vector<path_text> excluded_folders() const;
    // A header click: sorts by that column, the other way round on a second click.
    void sort_table(QTableWidget* table, int column);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The menu key and Shift+F10 open the current row's menu.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;

private:
    // frame: the areas of the central widget, top to bottom. Each makes its controls, points
    // the widget fields at them and connects them; the buttons that the caller gives Alt
    // shortcuts come back through the arguments, for a page in the order they choose letters.
    QLayout* build_header(QPushButton*& about_btn);
    QLayout* build_folder_row(QPushButton*& add_btn, QPushButton*& remove_btn);
    QLayout* build_options_row();
    // The status line; the busy bar sits in the options row.
    void build_progress_lines(QVBoxLayout* col);
    // The filter's field, in the tabs' corner beside the preview's button.
    void build_filter();
    QWidget* build_dups_page(QList<QPushButton*>& shortcut_order);
    QWidget* build_dups_tree();
    QLayout* build_keep_row(QList<QPushButton*>& buttons);
    QWidget* build_big_page(QList<QPushButton*>& shortcut_order);
    QWidget* build_folders_page();
    QWidget* build_history_page();
    QPushButton* build_undo_button();
    // Opens the history beside the settings and settles what a crash left half done; without
    // `create` only a history already there.
    void open_history(bool create = false);
    // Puts `central` in place of the last build's, then shows the results and a running scan on
    // the fresh controls.
    void replace_central(QWidget* central);

    // select: sets the ticks of each group that the filter shows as `changes_of` answers for
    // it, by member in group order: the groups with rows, and with "Apply to every group" those
    // past the tree's cap too. `others`: what becomes of the ticks past the cap otherwise
    // (TickChange::leave or untick).
    void tick_shown(const std::function<std::vector<TickChange>(const Group&)>& changes_of,
                    TickChange others);
    // The line under the tree: what the ticks would move, and the ticked copies the filter
    // hides.
    QString selection_text() const;
    // mark_rows in the tree and in the largest-files table, by shown path.
    void mark_tree_rows(const std::unordered_map<QString, QString>& by_path);
    void mark_big_rows(const std::unordered_map<QString, QString>& by_path);

    // menus: the folder list's marks as the settings store them; the row menus of the views
    // and the folder list, by mouse (the keyboard's come through eventFilter); the folder
    // list's menu of one row (the caller owns it).
    void show_saved_marks();
    void install_row_menus();
    QMenu* folder_list_menu(const QModelIndex& index);

    // views: the line over the tree that counts the groups past its cap; the filter over the
    // largest-files table's rows.
    void show_groups_left_out();
    void filter_big();

    // Shows the folder list as a drop target while a drag that can land is over the window.
    void show_drop_target(bool on);

    friend struct WindowProbe;

    // Window-lifetime state (a rebuild never touches it).
    QApplication* app;
    Settings& settings;
    std::vector<FileInfo> files;
    std::vector<Group> groups;
    std::vector<path_text> scan_roots;
    // The last finished scan found no duplicate group. The empty state answers that scan only:
    // a view emptied by moves is not one that found nothing.
    bool scan_found_none = false;
    bool apply_every = false;         // the "Apply to every group" box, kept across a rebuild
    bool preview_shown = true;        // the preview pane, kept across a rebuild
    QString filter_text;              // the filter, kept across a rebuild and every fill
    bool keyboard_menu_shown = false; // a menu key just opened a row's menu
    // The clean-up history: opened with the window when there is one, else made by the first
    // move; in memory when it can't be kept on disk.
    std::unique_ptr<History> history;
    // The clean-up Undo puts back: the last move's, until the next scan or move; 0 for none.
    std::int64_t undo_cleanup = 0;
    // What the last move took out of `files` and `groups` (its groups as they were before it),
    // so that the files a restore brings back return to the lists.
    std::unordered_map<path_text, FileInfo> moved_files;
    std::vector<Group> moved_groups;
    // Test seam: where set, answers whether a trash takes each file, in place of the system.
    TrashReachHook trash_reach_answer;
    // Test seam: where set, called on the reading thread after each block the content
    // comparison reads (SearchOptions::on_block); a scan takes the one set when it starts.
    std::function<void()> compare_block_hook;
    // Shared with running workers, which may outlive the window.
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::shared_ptr<Bridge> bridge;
    // Scans started and not yet done, and the last progress text any of them sent: a rebuild
    // shows a running scan's controls and text again.
    int running_scans = 0;
    QString progress_text;
    // The bar's value out of CompareProgress::BAR_PARTS while contents are compared, else -1.
    int bar_value = -1;
    // Qt's own texts (Yes and No, the file dialogs) in the current language.
    QTranslator* qt_texts = nullptr;
    std::string qt_texts_lang;

    // Widget fields, replaced by every build().
    QPointer<QComboBox> lang;
    QPointer<QComboBox> theme;
    QPointer<QListWidget> roots;
    QPointer<QDoubleSpinBox> minmb;
    QPointer<QPushButton> scan_btn;
    QPointer<QPushButton> stop_btn;
    QPointer<QProgressBar> bar;
    QPointer<QLabel> status;
    QPointer<QTabWidget> tabs;
    QPointer<DuplicatesTree> tree;
    QPointer<QLabel> sel_lbl;
    QPointer<QLabel> more_lbl;
    QPointer<QCheckBox> apply_all;
    QPointer<QCheckBox> use_cache; // whether scans keep digests in the data folder
    QPointer<QPushButton> rec_btn;
    QPointer<QTableWidget> big;
    QPointer<QSpinBox> depth;
    QPointer<QTableWidget> fold;
    QPointer<QLabel> no_dups; // the duplicates view's empty state
    QPointer<PreviewPane> preview;
    QPointer<QLineEdit> filter_box;
    QPointer<SpaceMapPanel> map_panel;
    QPointer<QPushButton> undo_btn;
    QPointer<HistoryView> history_view;

    // The last scan's roots whose folders were walked under another path, with that path: the
    // protected marks on those roots follow it.
    std::vector<std::pair<path_text, path_text>> root_aliases;

    // The tree of the results that the space map and the folder table's open rows show, made
    // by each fill; and the ticks the map outlines, gathered when it next asks.
    std::shared_ptr<const SpaceTree> space_tree;
    std::shared_ptr<MapTicks> map_ticks;
    // menus: show, open and copy the path of `path`, for the row menus and the map's.
    void add_path_actions(QMenu* menu, const QString& path);
};

} // namespace ostrel

// The one window. Its slots are spread over main_window_*.cpp by concern:
//   frame   - construction, build, look and language switching
//   scan    - folder list, drag and drop, the background scan
//   views   - the three result views
//   select  - ticks, auto-select and recycling
//   shell   - file manager, CSV export, About
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "core/types.h"
#include "ui/bridge.h"

class QApplication;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

namespace ostrel {

class Settings;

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

    // scan
    void add_root(const QString& path);
    void add_folder();
    void remove_folder();
    void save_roots();
    void start_scan();
    void stop();
    void _done(ScanResultPtr result, ScanError error);

    // views
    void fill_all();
    void fill_dups();
    void fill_big();
    void fill_folders();

    // select
    std::vector<std::pair<const Group*, std::unordered_set<path_text>>> checked_by_group() const;
    std::vector<path_text> selected_paths() const;
    void update_selected();
    void auto_select(std::optional<std::string> rule);
    // `question_key`: the catalogue text of the question; the largest-files tab asks without the
    // one-copy promise, which it does not keep.
    bool _confirm_and_recycle(const std::vector<path_text>& paths, std::int64_t size,
                              const char* question_key = "confirm_msg");
    void recycle_dups();
    void recycle_big();

    // shell
    void open_folder(const QString& path, bool select = true);
    void export_csv();
    void about();

    // Window-lifetime state (a rebuild never touches it).
    QApplication* app;
    Settings& settings;
    std::vector<FileInfo> files;
    std::vector<Group> groups;
    std::vector<path_text> scan_roots;
    // Shared with running workers, which may outlive the window.
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::shared_ptr<Bridge> bridge;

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
    QPointer<QTreeWidget> tree;
    QPointer<QLabel> sel_lbl;
    QPointer<QPushButton> rec_btn;
    QPointer<QTableWidget> big;
    QPointer<QSpinBox> depth;
    QPointer<QTableWidget> fold;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace ostrel

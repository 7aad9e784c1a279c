// The space map of the folder-sizes tab: every file of the last scan as a tile whose area is its
// size, nested in tiles of its folders, coloured by kind; copies striped, ticked copies outlined.
// One folder is shown at a time; a legend under it totals the shown folder by kind.
#pragma once

#include "core/file_kind.h"
#include "core/treemap.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;

namespace ostrel {

// What the map marks on a record's tile.
struct TileMarks {
    bool copy = false;   // the file is in a duplicate group
    bool ticked = false; // and ticked to go
};
using MarksOf = std::function<TileMarks(std::size_t record)>;

class SpaceMap : public QWidget {
    Q_OBJECT
public:
    explicit SpaceMap(QWidget* parent = nullptr);

    // The records and their tree; the folder shown and the selected tile stay where their paths
    // still are. `files` must outlive the tree, until the next call.
    void show_scan(const std::vector<FileInfo>* files, std::shared_ptr<const SpaceTree> tree);
    void set_marks(MarksOf marks);
    // The ticks changed: the marks are asked again.
    void ticks_changed();
    void set_light(bool light);
    // The text of the tool tip's last line: what the map leaves out.
    void set_scope_note(const QString& note);
    // Where set, the menu of a tile's path (the caller's row menu); the map owns what it gets.
    void set_menu_maker(std::function<QMenu*(const QString& path)> maker);

    // Shows a folder (or, for the top, the roots) and selects nothing.
    void open(std::uint32_t node);
    bool open_path(const path_text& folder);
    // One level up; false at the top.
    bool up();
    // Opens the selected folder tile, or the shown level's folder that holds the selection.
    bool open_selected();

    std::uint32_t shown() const { return shown_; }
    const SpaceTree* tree() const { return tree_.get(); }
    const MapLayout& layout();
    std::optional<std::uint32_t> selected_tile() const { return selected_; }
    void select_tile(std::optional<std::uint32_t> tile);
    // A tile's path (the folder's for a small-files tile), its bytes and its text.
    QString tile_path(std::uint32_t tile) const;
    std::int64_t tile_bytes(std::uint32_t tile) const;
    QString tile_text(std::uint32_t tile) const;
    // The tool tip at a point of the map; empty off the tiles.
    QString tip_at(QPoint at);
    // The menu of the tile at a point (selected first), or null; the caller owns it.
    QMenu* menu_at(QPoint at);
    // The centre of a tile in the map's coordinates.
    QPoint tile_centre(std::uint32_t tile) const;
    // The picture as it is painted, selection aside; made if it is out of date.
    const QImage& picture();
    // Bytes by kind in the shown folder, in FileKind order.
    std::array<std::int64_t, FILE_KINDS> kind_bytes() const;

    static QColor kind_colour(FileKind kind);

signals:
    // The shown folder changed (a new scan, a folder opened, one level up).
    void shown_changed();
    void selection_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void relayout();
    // A new layout at the next paint (a new size, direction or font), the selection kept.
    void lay_out_again();
    void redraw();
    void render();
    FileKind kind_of_node(std::uint32_t node) const;
    // The tile of the shown level that holds `tile`.
    std::uint32_t top_of(std::uint32_t tile) const;
    void describe_selection();

    const std::vector<FileInfo>* files_ = nullptr;
    std::shared_ptr<const SpaceTree> tree_;
    std::vector<FileKind> kinds_; // by record
    MarksOf marks_;
    std::function<QMenu*(const QString&)> menu_maker_;
    QString scope_note_;
    bool light_ = false;
    std::uint32_t shown_ = SpaceTree::TOP;
    std::optional<std::uint32_t> selected_;
    // Their paths, taken when they were chosen, to find them again in the next scan's tree.
    path_text shown_path_;
    path_text selected_path_;
    MapLayout layout_;
    bool layout_stale_ = true;
    QImage image_;
    bool image_stale_ = true;
};

// The map with what goes around it: the Up button and the shown folder above, the selected
// tile's path and size and the legend below.
class SpaceMapPanel : public QWidget {
    Q_OBJECT
public:
    explicit SpaceMapPanel(QWidget* parent = nullptr);

    SpaceMap* map() const { return map_; }
    QPushButton* up_button() const { return up_; }
    // The legend's labels, in FileKind order, and the stripes line.
    const std::array<QLabel*, FILE_KINDS>& legend() const { return legend_; }
    QLabel* copies_line() const { return copies_; }
    QLabel* selection_line() const { return selection_; }

private:
    void show_where();
    void show_legend();
    void show_selection();

    SpaceMap* map_ = nullptr;
    QPushButton* up_ = nullptr;
    QLabel* where_ = nullptr;
    QLabel* selection_ = nullptr;
    std::array<QLabel*, FILE_KINDS> legend_{};
    QLabel* copies_ = nullptr;
};

} // namespace ostrel

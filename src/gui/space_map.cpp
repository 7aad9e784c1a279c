#include "gui/space_map.h"

#include "common/theme.h"
#include "core/folder_sizes.h"
#include "gui/bidi.h"
#include "gui/qpath.h"
#include "gui/text.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <charconv>

namespace ostrel {

namespace {

QColor colour(std::string_view hex) {
    return QColor(QString::fromLatin1(hex.data(), static_cast<int>(hex.size())));
}

constexpr const char* KIND_KEYS[FILE_KINDS] = {"kind_video",   "kind_image",    "kind_audio",
                                               "kind_archive", "kind_document", "kind_program",
                                               "kind_other"};

QString kind_name(FileKind kind) {
    return T(KIND_KEYS[static_cast<std::size_t>(kind)]);
}

// U+200E, then the percentage with one decimal, as the folder table writes shares.
QString percent(std::int64_t part, std::int64_t whole) {
    const double share =
        whole > 0 ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, share, std::chars_format::fixed, 1);
    const std::string digits = ec == std::errc() ? std::string(buf, end) : std::string("0.0");
    return QString(QChar(0x200E)) + QString::fromLatin1(digits.c_str()) + QLatin1Char('%');
}

// The stripes of a copy and the small-files tile's dots, drawn over a tile's colour.
QBrush stripes() {
    return QBrush(QColor(11, 13, 16, 150), Qt::BDiagPattern);
}

QBrush dots() {
    return QBrush(QColor(11, 13, 16, 120), Qt::Dense6Pattern);
}

} // namespace

QColor SpaceMap::kind_colour(FileKind kind) {
    return colour(MAP_KIND_COLOURS[static_cast<std::size_t>(kind)]);
}

SpaceMap::SpaceMap(QWidget* parent) : QWidget(parent) {
    setObjectName("space_map");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Small enough that the tab never makes the window taller than a laptop screen.
    setMinimumSize(120, 60);
    setAccessibleName(T("tab_folders"));
}

void SpaceMap::show_scan(const std::vector<FileInfo>* files,
                         std::shared_ptr<const SpaceTree> tree) {
    // The folder and tile by the paths they had when chosen: the records the old tree points
    // into may have changed already (a move takes files out of them).
    const path_text was_shown = shown_path_;
    const path_text was_selected = selected_path_;
    files_ = files;
    tree_ = std::move(tree);
    kinds_.clear();
    if (files_ != nullptr) {
        kinds_.reserve(files_->size());
        for (const FileInfo& file : *files_) {
            kinds_.push_back(ostrel::kind_of(file.path));
        }
    }
    shown_ = SpaceTree::TOP;
    if (tree_ && !was_shown.empty()) {
        if (const std::optional<std::uint32_t> again = tree_->find_folder(was_shown)) {
            shown_ = *again;
        }
    }
    shown_path_ = tree_ ? path_text(tree_->path(shown_)) : path_text();
    selected_.reset();
    selected_path_.clear();
    layout_stale_ = true;
    redraw();
    if (tree_ && !was_selected.empty()) {
        const MapLayout& now = layout();
        for (std::uint32_t t = 0; t < now.tiles.size(); ++t) {
            if ((now.tiles[t].flags & TILE_REST) == 0 &&
                tree_->path(now.tiles[t].node) == was_selected) {
                selected_ = t;
                selected_path_ = was_selected;
                break;
            }
        }
    }
    emit shown_changed();
    describe_selection();
}

void SpaceMap::set_marks(MarksOf marks) {
    marks_ = std::move(marks);
    redraw();
}

void SpaceMap::ticks_changed() {
    redraw();
}

void SpaceMap::set_light(bool light) {
    if (light_ != light) {
        light_ = light;
        redraw();
    }
}

void SpaceMap::set_scope_note(const QString& note) {
    scope_note_ = note;
}

void SpaceMap::set_menu_maker(std::function<QMenu*(const QString&)> maker) {
    menu_maker_ = std::move(maker);
}

void SpaceMap::open(std::uint32_t node) {
    if (!tree_ || node >= tree_->size() || tree_->is_file(node)) {
        return;
    }
    shown_ = node;
    shown_path_ = path_text(tree_->path(node));
    selected_.reset();
    selected_path_.clear();
    layout_stale_ = true;
    redraw();
    emit shown_changed();
    describe_selection();
}

bool SpaceMap::open_path(const path_text& folder) {
    if (!tree_) {
        return false;
    }
    const std::optional<std::uint32_t> node = tree_->find_folder(folder);
    if (!node) {
        return false;
    }
    open(*node);
    return true;
}

bool SpaceMap::up() {
    if (!tree_ || shown_ == SpaceTree::TOP) {
        return false;
    }
    const std::uint32_t from = shown_;
    open(tree_->node(shown_).parent);
    // The folder just left stays selected, so that the keyboard goes on from there.
    if (const std::optional<std::uint32_t> tile = layout().tile_of(from)) {
        select_tile(*tile);
    }
    return true;
}

bool SpaceMap::open_selected() {
    if (!tree_ || !selected_) {
        return false;
    }
    const MapLayout& tiles = layout();
    std::uint32_t tile = *selected_;
    if ((tiles.tiles[tile].flags & TILE_REST) != 0 || tree_->is_file(tiles.tiles[tile].node)) {
        tile = top_of(tile);
    }
    const MapTile& chosen = tiles.tiles[tile];
    if ((chosen.flags & TILE_REST) != 0 || tree_->is_file(chosen.node)) {
        return false;
    }
    open(chosen.node);
    return true;
}

const MapLayout& SpaceMap::layout() {
    if (layout_stale_) {
        relayout();
    }
    return layout_;
}

void SpaceMap::relayout() {
    layout_stale_ = false;
    layout_ = {};
    if (!tree_ || width() <= 0 || height() <= 0) {
        return;
    }
    MapOptions options;
    options.frame = 1.0F;
    options.header = static_cast<float>(fontMetrics().height() + 2);
    options.min_side = 3.0F;
    options.mirrored = layoutDirection() == Qt::RightToLeft;
    layout_ =
        lay_out(*tree_, shown_, static_cast<float>(width()), static_cast<float>(height()), options);
}

void SpaceMap::redraw() {
    image_stale_ = true;
    update();
}

FileKind SpaceMap::kind_of_node(std::uint32_t node) const {
    const std::uint32_t record = tree_->node(node).file;
    return record < kinds_.size() ? kinds_[record] : FileKind::other;
}

std::uint32_t SpaceMap::top_of(std::uint32_t tile) const {
    std::uint32_t at = tile;
    while (const std::optional<std::uint32_t> parent = layout_.parent_of(at)) {
        at = *parent;
    }
    return at;
}

const QImage& SpaceMap::picture() {
    if (image_stale_ || layout_stale_ || image_.size() != size() * devicePixelRatioF()) {
        render();
    }
    return image_;
}

void SpaceMap::render() {
    const MapLayout& tiles = layout();
    image_stale_ = false;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (image_.size() != pixels) {
        image_ = QImage(pixels, QImage::Format_RGB32);
    }
    image_.setDevicePixelRatio(ratio);
    const QColor ground = colour(light_ ? MAP_GROUND_LIGHT : MAP_GROUND_DARK);
    const QColor band = colour(light_ ? MAP_BAND_LIGHT : MAP_BAND_DARK);
    const QColor band_text = colour(light_ ? MAP_BAND_TEXT_LIGHT : MAP_BAND_TEXT_DARK);
    const QColor label = colour(MAP_LABEL);
    const QColor accent = colour(ACCENT);
    image_.fill(ground);
    if (!tree_) {
        return;
    }
    QPainter painter(&image_);
    painter.setFont(font());
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.height();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const Qt::Alignment text_align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    const QColor edge = ground;
    // Parents come before their children, so each folder's band lies under what it holds.
    for (std::uint32_t t = 0; t < tiles.tiles.size(); ++t) {
        const MapTile& tile = tiles.tiles[t];
        const QRectF box(tile.x, tile.y, tile.w, tile.h);
        if ((tile.flags & TILE_REST) != 0) {
            painter.fillRect(box, band.lighter(light_ ? 95 : 140));
            painter.fillRect(box, dots());
            continue;
        }
        if (!tree_->is_file(tile.node)) {
            painter.fillRect(box, band);
            if (tile.count == 0) {
                // Too small to open here: the kind of its largest file, dotted.
                painter.fillRect(box.adjusted(1, 1, -1, -1),
                                 kind_colour(kind_of_node(tile.node)).darker(115));
            }
            if ((tile.flags & TILE_HEADER) != 0) {
                const QRectF name_band(tile.x + 4, tile.y + 1, tile.w - 8, line + 2);
                painter.setPen(band_text);
                const QString name = to_qstring(path_text(tree_->name(tile.node)));
                painter.drawText(
                    name_band, text_align,
                    metrics.elidedText(name, Qt::ElideMiddle, static_cast<int>(name_band.width())));
            }
            continue;
        }
        const FileKind kind = kind_of_node(tile.node);
        painter.fillRect(box, kind_colour(kind));
        const TileMarks marks = marks_ ? marks_(tree_->node(tile.node).file) : TileMarks{};
        // A ticked copy too small for an outline takes its stripes in the accent instead.
        const bool outlined = marks.ticked && tile.w >= 6 && tile.h >= 6;
        if (marks.copy) {
            painter.fillRect(box, marks.ticked && !outlined ? QBrush(accent, Qt::BDiagPattern)
                                                            : stripes());
        }
        // A hairline of the ground between neighbours.
        if (tile.w >= 3 && tile.h >= 3) {
            painter.setPen(QPen(edge, 0));
            painter.drawLine(QPointF(tile.x + tile.w - 0.5, tile.y),
                             QPointF(tile.x + tile.w - 0.5, tile.y + tile.h));
            painter.drawLine(QPointF(tile.x, tile.y + tile.h - 0.5),
                             QPointF(tile.x + tile.w, tile.y + tile.h - 0.5));
        }
        if (outlined) {
            const qreal pen = std::min<qreal>(2.0, std::min(tile.w, tile.h) / 3.0);
            painter.setPen(QPen(accent, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box.adjusted(pen / 2, pen / 2, -pen / 2 - 1, -pen / 2 - 1));
        }
        if (tile.w >= 48 && tile.h >= line + 6) {
            painter.setPen(label);
            const QRectF room = box.adjusted(4, 2, -5, -3);
            const QString name = to_qstring(path_text(tree_->name(tile.node)));
            painter.drawText(
                room, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop,
                metrics.elidedText(name, Qt::ElideMiddle, static_cast<int>(room.width())));
        }
    }
}

void SpaceMap::paintEvent(QPaintEvent*) {
    const QImage& shown = picture();
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), shown);
    // The selection is drawn live over the picture, so a click repaints nothing else.
    if (selected_ && *selected_ < layout_.tiles.size()) {
        const MapTile& tile = layout_.tiles[*selected_];
        const QRectF box(tile.x, tile.y, tile.w, tile.h);
        const QColor outer = colour(light_ ? MAP_BAND_TEXT_LIGHT : MAP_BAND_TEXT_DARK);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(outer, 2));
        painter.drawRect(box.adjusted(1, 1, -1, -1));
        painter.setPen(QPen(colour(light_ ? MAP_GROUND_LIGHT : MAP_GROUND_DARK), 1,
                            hasFocus() ? Qt::DashLine : Qt::SolidLine));
        painter.drawRect(box.adjusted(2.5, 2.5, -2.5, -2.5));
    } else if (hasFocus()) {
        painter.setPen(QPen(colour(ACCENT), 1, Qt::DashLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void SpaceMap::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lay_out_again();
}

void SpaceMap::lay_out_again() {
    // The selected file or folder stays selected where the new layout still shows it.
    std::optional<std::uint32_t> node;
    if (selected_ && *selected_ < layout_.tiles.size() &&
        (layout_.tiles[*selected_].flags & TILE_REST) == 0) {
        node = layout_.tiles[*selected_].node;
    }
    const bool had = selected_.has_value();
    layout_stale_ = true;
    redraw();
    selected_.reset();
    if (node) {
        selected_ = layout().tile_of(*node);
    }
    if (!selected_) {
        selected_path_.clear();
    }
    if (had != selected_.has_value()) {
        describe_selection();
        emit selection_changed();
    }
}

void SpaceMap::select_tile(std::optional<std::uint32_t> tile) {
    if (tile && *tile >= layout().tiles.size()) {
        tile.reset();
    }
    selected_ = tile;
    selected_path_.clear();
    if (tile && tree_ && (layout_.tiles[*tile].flags & TILE_REST) == 0) {
        selected_path_ = path_text(tree_->path(layout_.tiles[*tile].node));
    }
    update();
    describe_selection();
    emit selection_changed();
}

void SpaceMap::describe_selection() {
    const QString text = selected_ ? tile_text(*selected_) : QString();
    if (accessibleDescription() != text) {
        setAccessibleDescription(text);
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

QString SpaceMap::tile_path(std::uint32_t tile) const {
    if (!tree_ || tile >= layout_.tiles.size()) {
        return {};
    }
    return to_qstring(path_text(tree_->path(layout_.tiles[tile].node)));
}

std::int64_t SpaceMap::tile_bytes(std::uint32_t tile) const {
    if (!tree_ || tile >= layout_.tiles.size()) {
        return 0;
    }
    const MapTile& t = layout_.tiles[tile];
    return (t.flags & TILE_REST) != 0 ? layout_.rest_bytes(*tree_, tile)
                                      : tree_->node(t.node).bytes;
}

QString SpaceMap::tile_text(std::uint32_t tile) const {
    if (!tree_ || tile >= layout_.tiles.size()) {
        return {};
    }
    const MapTile& t = layout_.tiles[tile];
    if ((t.flags & TILE_REST) != 0) {
        return T("small_files", {{"n", static_cast<long long>(layout_.rest_files(*tree_, tile))},
                                 {"size", human(layout_.rest_bytes(*tree_, tile))}});
    }
    return to_qstring(path_text(tree_->name(t.node))) + QStringLiteral(" \u2014 ") +
           H(tree_->node(t.node).bytes);
}

QString SpaceMap::tip_at(QPoint at) {
    if (!tree_) {
        return {};
    }
    const std::optional<std::uint32_t> tile =
        layout().hit(static_cast<float>(at.x()), static_cast<float>(at.y()));
    if (!tile) {
        return {};
    }
    const MapTile& t = layout_.tiles[*tile];
    auto escaped = [](const path_text& text) { return to_qstring(text).toHtmlEscaped(); };
    // Rich text, so that the name stands out; paths keep their own direction.
    QStringList lines;
    if ((t.flags & TILE_REST) != 0) {
        lines << QStringLiteral("<b>") + tile_text(*tile).toHtmlEscaped() + QStringLiteral("</b>")
              << T("col_folder") + QStringLiteral(": ") +
                     ltr_path(escaped(path_text(tree_->path(t.node))));
    } else {
        lines << QStringLiteral("<b>") + escaped(path_text(tree_->name(t.node))) +
                     QStringLiteral("</b>")
              << H(tree_->node(t.node).bytes);
        if (tree_->is_file(t.node)) {
            lines << T("preview_kind") + QStringLiteral(": ") + kind_name(kind_of_node(t.node));
            const path_text folder(tree_->path(tree_->node(t.node).parent));
            lines << T("col_folder") + QStringLiteral(": ") + ltr_path(escaped(folder));
        } else {
            lines << ltr_path(escaped(path_text(tree_->path(t.node))));
        }
    }
    if (!scope_note_.isEmpty()) {
        lines << QStringLiteral("<i>") + scope_note_.toHtmlEscaped() + QStringLiteral("</i>");
    }
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

QMenu* SpaceMap::menu_at(QPoint at) {
    if (!tree_ || !menu_maker_) {
        return nullptr;
    }
    const std::optional<std::uint32_t> tile =
        layout().hit(static_cast<float>(at.x()), static_cast<float>(at.y()));
    if (!tile) {
        return nullptr;
    }
    select_tile(*tile);
    return menu_maker_(tile_path(*tile));
}

QPoint SpaceMap::tile_centre(std::uint32_t tile) const {
    if (tile >= layout_.tiles.size()) {
        return {};
    }
    const MapTile& t = layout_.tiles[tile];
    return QPoint(static_cast<int>(t.x + t.w / 2), static_cast<int>(t.y + t.h / 2));
}

std::array<std::int64_t, FILE_KINDS> SpaceMap::kind_bytes() const {
    std::array<std::int64_t, FILE_KINDS> bytes{};
    if (!tree_ || files_ == nullptr || tree_->size() == 0) {
        return bytes;
    }
    // Every file below the shown folder, once: the folder's subtree, depth first.
    std::vector<std::uint32_t> stack{shown_};
    while (!stack.empty()) {
        const std::uint32_t id = stack.back();
        stack.pop_back();
        const SpaceNode& node = tree_->node(id);
        if (tree_->is_file(id)) {
            bytes[static_cast<std::size_t>(kind_of_node(id))] += node.bytes;
            continue;
        }
        for (std::uint32_t c = node.first; c < node.first + node.count; ++c) {
            stack.push_back(c);
        }
    }
    return bytes;
}

void SpaceMap::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        const QPointF at = event->position();
        select_tile(layout().hit(static_cast<float>(at.x()), static_cast<float>(at.y())));
    }
    QWidget::mousePressEvent(event);
}

void SpaceMap::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !tree_) {
        return;
    }
    const QPointF at = event->position();
    const MapLayout& tiles = layout();
    // The deepest folder tile hit on its own frame or band, else the shown level's tile.
    std::optional<std::uint32_t> tile =
        tiles.hit(static_cast<float>(at.x()), static_cast<float>(at.y()));
    if (!tile) {
        return;
    }
    const MapTile& hit = tiles.tiles[*tile];
    if ((hit.flags & TILE_REST) != 0 || tree_->is_file(hit.node)) {
        tile = top_of(*tile);
    }
    const MapTile& chosen = tiles.tiles[*tile];
    if ((chosen.flags & TILE_REST) == 0 && !tree_->is_file(chosen.node)) {
        open(chosen.node);
    }
}

void SpaceMap::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Backspace || (key == Qt::Key_Up && mods == Qt::AltModifier)) {
        up();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        open_selected();
        return;
    }
    // The selected tile's menu, as the menu key and Shift+F10 open a row's.
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
        if (selected_ && menu_maker_) {
            std::unique_ptr<QMenu> menu(menu_maker_(tile_path(*selected_)));
            if (menu) {
                menu->exec(mapToGlobal(tile_centre(*selected_)));
            }
        }
        return;
    }
    int dx = 0;
    int dy = 0;
    switch (key) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    case Qt::Key_Home:
        if (layout().top_count > 0) {
            select_tile(0);
        }
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (mods != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const MapLayout& tiles = layout();
    if (tiles.top_count == 0) {
        return;
    }
    if (!selected_) {
        select_tile(0);
        return;
    }
    // Between the tiles of the shown level, from the one that holds the selection.
    const std::uint32_t from = top_of(*selected_);
    if (from != *selected_) {
        select_tile(from);
        return;
    }
    if (const std::optional<std::uint32_t> next = tiles.step(from, dx, dy)) {
        select_tile(*next);
    }
}

void SpaceMap::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard: the selected tile's menu, beside it.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (selected_ && menu_maker_) {
            std::unique_ptr<QMenu> menu(menu_maker_(tile_path(*selected_)));
            if (menu) {
                menu->exec(mapToGlobal(tile_centre(*selected_)));
            }
        }
        return;
    }
    std::unique_ptr<QMenu> menu(menu_at(event->pos()));
    if (menu) {
        menu->exec(event->globalPos());
    }
}

bool SpaceMap::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = tip_at(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // The map's own keys go to it, not to a shortcut of the window.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Return ||
            key->key() == Qt::Key_Enter ||
            (key->key() == Qt::Key_Up && key->modifiers() == Qt::AltModifier)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void SpaceMap::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::LayoutDirectionChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
        lay_out_again();
        break;
    default:
        break;
    }
}

void SpaceMap::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void SpaceMap::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// The panel: Up and the shown folder, the map, the selection line, the legend.

namespace {

// A line of text cut in the middle (paths) or at its end where it has no room, so that it never
// widens the panel; its text, whole, is what a screen reader reads and the tool tip shows.
class CutLabel : public QLabel {
public:
    explicit CutLabel(Qt::TextElideMode mode) : mode_(mode) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), mode_, room.width());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(room,
                         static_cast<int>(QStyle::visualAlignment(
                             layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)),
                         shown);
        setToolTip(shown == text() ? QString() : text());
    }

private:
    Qt::TextElideMode mode_;
};

// Lays its items out in lines, as many to a line as the width takes, from the leading edge.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing) {
        setSpacing(spacing);
        setContentsMargins(0, 0, 0, 0);
    }
    ~FlowLayout() override {
        while (QLayoutItem* item = takeAt(0)) {
            delete item;
        }
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem* item : items_) {
            size = size.expandedTo(item->minimumSize());
        }
        return size;
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    int arrange(const QRect& rect, bool place) const {
        int x = 0;
        int y = 0;
        int line = 0;
        const bool rtl =
            parentWidget() != nullptr && parentWidget()->layoutDirection() == Qt::RightToLeft;
        for (QLayoutItem* item : items_) {
            const QSize size = item->sizeHint().boundedTo(QSize(rect.width(), QWIDGETSIZE_MAX));
            if (x > 0 && x + size.width() > rect.width()) {
                x = 0;
                y += line + spacing();
                line = 0;
            }
            if (place) {
                const int left = rtl ? rect.right() + 1 - x - size.width() : rect.left() + x;
                item->setGeometry(QRect(QPoint(left, rect.top() + y), size));
            }
            x += size.width() + spacing() * 3;
            line = std::max(line, size.height());
        }
        return y + line;
    }

    QList<QLayoutItem*> items_;
};

} // namespace

SpaceMapPanel::SpaceMapPanel(QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    up_ = new QPushButton(T("map_up"));
    up_->setObjectName("map_up");
    top->addWidget(up_);
    where_ = new CutLabel(Qt::ElideMiddle);
    where_->setObjectName("map_where");
    top->addWidget(where_, 1);
    col->addLayout(top);

    map_ = new SpaceMap;
    col->addWidget(map_, 1);

    selection_ = new CutLabel(Qt::ElideMiddle);
    selection_->setObjectName("map_selection");
    col->addWidget(selection_);

    // The legend: one label per kind beside its swatch, as text a screen reader reads.
    auto* legend = new FlowLayout(4);
    auto entry = [legend](const QBrush& fill, const QColor& under, QLabel* label) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto* swatch = new QLabel;
        QPixmap square(12, 12);
        square.fill(under);
        QPainter painter(&square);
        painter.fillRect(square.rect(), fill);
        painter.end();
        swatch->setPixmap(square);
        swatch->setFixedSize(12, 12);
        row->addWidget(swatch);
        row->addWidget(label, 1);
        legend->addWidget(box);
    };
    for (std::size_t k = 0; k < FILE_KINDS; ++k) {
        const QColor kind = SpaceMap::kind_colour(static_cast<FileKind>(k));
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("legend_item"));
        label->setTextFormat(Qt::PlainText);
        entry(QBrush(kind), kind, label);
        legend_[k] = label;
    }
    copies_ = new QLabel(T("map_copies"));
    copies_->setObjectName("map_copies");
    copies_->setTextFormat(Qt::PlainText);
    entry(QBrush(QColor(11, 13, 16, 150), Qt::BDiagPattern), SpaceMap::kind_colour(FileKind::other),
          copies_);
    col->addLayout(legend);

    connect(up_, &QPushButton::clicked, map_, [this] {
        map_->up();
        map_->setFocus(Qt::OtherFocusReason);
    });
    connect(map_, &SpaceMap::shown_changed, this, [this] {
        show_where();
        show_legend();
        show_selection();
    });
    connect(map_, &SpaceMap::selection_changed, this, &SpaceMapPanel::show_selection);
    show_where();
    show_legend();
}

void SpaceMapPanel::show_where() {
    const SpaceTree* tree = map_->tree();
    const bool top = tree == nullptr || map_->shown() == SpaceTree::TOP;
    up_->setEnabled(!top);
    where_->setText(top ? QString() : ltr_path(to_qstring(path_text(tree->path(map_->shown())))));
}

void SpaceMapPanel::show_legend() {
    const std::array<std::int64_t, FILE_KINDS> bytes = map_->kind_bytes();
    std::int64_t whole = 0;
    for (std::int64_t b : bytes) {
        whole += b;
    }
    for (std::size_t k = 0; k < FILE_KINDS; ++k) {
        legend_[k]->setText(
            T("legend_item", {{"k", kind_name(static_cast<FileKind>(k)).toStdString()},
                              {"size", human(bytes[k])},
                              {"p", percent(bytes[k], whole).toStdString()}}));
    }
}

void SpaceMapPanel::show_selection() {
    const std::optional<std::uint32_t> tile = map_->selected_tile();
    if (!tile) {
        selection_->clear();
        return;
    }
    selection_->setText(ltr_path(map_->tile_path(*tile)) + QStringLiteral("  \u2014  ") +
                        H(map_->tile_bytes(*tile)));
}

} // namespace ostrel

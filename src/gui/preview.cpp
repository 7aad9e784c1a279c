// The preview pane. A row that becomes current is asked for once the rows have settled, so that
// running down a list with the arrow keys reads only the row it stops at; a worker opens the
// file once, reads at most its first 64 KiB and decodes a picture at the size it will be shown,
// and what comes back for a row that is no longer current is dropped.
#include "gui/preview.h"

#include "common/format.h"
#include "common/theme.h"
#include "common/why.h"
#include "gui/bidi.h"
#include "gui/preview_p.h"
#include "gui/qpath.h"
#include "gui/text.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHideEvent>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTableWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <atomic>
#include <functional>
#include <optional>

namespace ostrel {

namespace preview_detail {

namespace {
std::atomic<OpenHook> open_hook{nullptr};
} // namespace

void set_open_hook(OpenHook hook) {
    open_hook.store(hook);
}

Opened open_for_preview(const path_text& path) {
    if (OpenHook hook = open_hook.load()) {
        hook(path);
    }
    return open_native(path);
}

} // namespace preview_detail

namespace {

using preview_detail::Opened;

// No more than this much of a file is read for its text or its kind.
constexpr qint64 HEAD_BYTES = 64 * 1024;
// A file with a NUL byte this near its start is not text (UTF-16 with a byte order mark aside).
constexpr qsizetype TEXT_PROBE = 1024;
// How long the current row must stay put before its file is read.
constexpr int SETTLE_MS = 60;
// How long the pane's size must stay put before a picture is decoded again for more room.
constexpr int REGROW_MS = 200;

// The file as the image reader sees it: it stops giving bytes once the request is dropped, so
// that the decoder of a huge picture nobody waits for any more gives up early.
class DroppableDevice : public QIODevice {
public:
    DroppableDevice(QIODevice* inner, std::function<bool()> dropped)
        : inner_(inner), dropped_(std::move(dropped)) {}

    bool isSequential() const override { return false; }
    qint64 size() const override { return inner_->size(); }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && inner_->seek(pos); }

protected:
    qint64 readData(char* data, qint64 max) override {
        if (dropped_()) {
            return -1;
        }
        return inner_->read(data, max);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* inner_;
    std::function<bool()> dropped_;
};

// The text of a file's first bytes, or nothing when they are not text. `whole`: the bytes are
// the whole file, so the last line is not cut.
std::optional<QString> text_of(const QByteArray& head, bool whole) {
    if (head.isEmpty()) {
        return std::nullopt;
    }
    QString text;
    // The decoders drop the byte order mark.
    if (head.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringConverter::Utf16LE).decode(head);
    } else if (head.startsWith("\xFE\xFF")) {
        text = QStringDecoder(QStringConverter::Utf16BE).decode(head);
    } else if (head.left(TEXT_PROBE).contains('\0')) {
        return std::nullopt;
    } else {
        // Stateful, so that a character cut by the 64 KiB limit is no error.
        QStringDecoder utf8(QStringConverter::Utf8);
        text = utf8.decode(head);
        if (utf8.hasError() && !head.startsWith("\xEF\xBB\xBF")) {
            text = preview_detail::decode_8bit(head);
        }
    }
    if (!whole) {
        const qsizetype end = text.lastIndexOf(QLatin1Char('\n'));
        if (end > 0) {
            text.truncate(end);
        }
    }
    return text;
}

QString file_name(const QString& path) {
    qsizetype at = path.size();
    while (at > 0 && path[at - 1] != QLatin1Char('/') && path[at - 1] != QLatin1Char('\\')) {
        --at;
    }
    return path.mid(at);
}

// Decodes the picture on `file`, if it is one, no larger than `area` (device pixels).
void read_picture(QIODevice* file, QSize area, const std::function<bool()>& dropped,
                  PreviewFacts& out) {
    DroppableDevice device(file, dropped);
    if (!device.open(QIODevice::ReadOnly) || !device.seek(0)) {
        return;
    }
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return;
    }
    const QSize full = reader.size();
    // A picture turned by its orientation tag is decoded the other way round.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize box = turned ? area.transposed() : area;
    if (full.isValid() && (full.width() > box.width() || full.height() > box.height())) {
        // The decoder scales as it reads where it can, so a huge picture never lies whole in
        // memory; Qt's allocation limit stops the decoders that can't.
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull() || dropped()) {
        return;
    }
    out.picture_size = turned ? full.transposed() : full;
    out.picture = std::move(image);
}

// Everything the pane shows of one file, read on a worker.
PreviewFacts read_preview(const QString& path, QSize area, const std::function<bool()>& dropped) {
    PreviewFacts out;
    out.path = path;
    Opened opened = preview_detail::open_for_preview(from_qstring(path));
    out.error = opened.error;
    out.known = opened.facts.known;
    out.regular = opened.facts.regular;
    out.size = opened.facts.size;
    out.mtime = opened.facts.mtime;
    out.links = opened.facts.links;
    if (!opened.file) {
        return out;
    }
    const QByteArray head = opened.file->read(HEAD_BYTES);
    out.head = head;
    if (dropped()) {
        return out;
    }
    read_picture(opened.file.get(), area, dropped, out);
    if (out.picture.isNull() && !dropped()) {
        const bool whole = opened.file->atEnd() || head.size() < HEAD_BYTES;
        if (std::optional<QString> text = text_of(head, whole)) {
            out.is_text = true;
            out.text = std::move(*text);
        }
    }
    return out;
}

// A label whose text never widens the pane: long names wrap, and what can't wrap is cut.
QLabel* value_label(const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QString sentence(QString text) {
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

} // namespace

// The picture, scaled down to fit and centred; never scaled up.
class PictureView : public QWidget {
public:
    PictureView() { setObjectName(QStringLiteral("preview_picture")); }

    void set(const QImage& image) {
        image_ = image;
        update();
    }
    QSize sizeHint() const override { return {1, 1}; }
    QSize minimumSizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        QSizeF shown = QSizeF(image_.size()) / devicePixelRatioF();
        if (shown.width() > width() || shown.height() > height()) {
            shown = shown.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        }
        QRectF place(QPointF(0, 0), shown);
        place.moveCenter(QRectF(rect()).center());
        painter.drawImage(place, image_);
    }

private:
    QImage image_;
};

struct PreviewPane::Shared {
    // The request whose answer the pane waits for; any other is dropped.
    std::atomic<std::uint64_t> latest{0};
    // Read and written on the window's thread only.
    QPointer<PreviewPane> pane;
};

PreviewPane::PreviewPane(QWidget* parent) : QFrame(parent), shared_(std::make_shared<Shared>()) {
    setObjectName(QStringLiteral("preview"));
    setAccessibleName(T("preview"));
    setFrameShape(QFrame::NoFrame);
    shared_->pane = this;
    settle_timer_.setSingleShot(true);
    settle_timer_.setInterval(SETTLE_MS);
    connect(&settle_timer_, &QTimer::timeout, this, &PreviewPane::settle);
    // A dragged splitter resizes the pane many times a second; the picture is read again once.
    regrow_timer_.setSingleShot(true);
    regrow_timer_.setInterval(REGROW_MS);
    connect(&regrow_timer_, &QTimer::timeout, this, &PreviewPane::regrow);

    auto* col = new QVBoxLayout(this);
    title_ = value_label("preview_title");
    title_->setStyleSheet(QStringLiteral("font-weight: 700;"));
    col->addWidget(title_);

    facts_box_ = new QWidget;
    auto* facts = new QVBoxLayout(facts_box_);
    facts->setContentsMargins(0, 0, 0, 0);
    form_box_ = new QWidget;
    auto* form = new QFormLayout(form_box_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    kind_ = value_label("preview_kind");
    size_ = value_label("preview_size");
    modified_ = value_label("preview_modified");
    links_ = value_label("preview_links");
    form->addRow(T("preview_kind"), kind_);
    form->addRow(T("col_size"), size_);
    form->addRow(T("col_modified"), modified_);
    form->addRow(T("preview_links"), links_);
    facts->addWidget(form_box_);
    path_ = value_label("preview_path");
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    facts->addWidget(path_);
    note_ = value_label("preview_note");
    facts->addWidget(note_);
    col->addWidget(facts_box_);

    body_ = new QStackedWidget;
    body_->setObjectName(QStringLiteral("preview_body"));
    body_->addWidget(new QWidget);
    // Said in the muted colour of the window's other hints, so that an empty pane reads as
    // waiting for a row rather than broken.
    none_ = new QLabel(T("preview_none"));
    none_->setObjectName(QStringLiteral("hint"));
    none_->setWordWrap(true);
    none_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    none_->setContentsMargins(0, 24, 0, 0);
    body_->addWidget(none_);
    picture_ = new PictureView;
    body_->addWidget(picture_);
    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("preview_text"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setAccessibleName(T("preview"));
    body_->addWidget(text_);
    col->addWidget(body_, 1);
    align_values();
    clear();
}

PreviewPane::~PreviewPane() {
    // A reader at work sees its request dropped and stops at its next read.
    shared_->latest.store(0);
    pool_.waitForDone();
}

void PreviewPane::wait_for_readers() {
    pool_.waitForDone();
}

void PreviewPane::follow(QTabWidget* tabs, QTreeView* tree, QTableWidget* big) {
    tabs_ = tabs;
    tree_ = tree;
    big_ = big;
    auto later = [this] { settle_timer_.start(); };
    connect(tabs, &QTabWidget::currentChanged, this, later);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(tree), static_cast<QAbstractItemView*>(big)}) {
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, later);
        // A fill or a move changes the rows under a current row that stays where it is.
        QAbstractItemModel* model = view->model();
        connect(model, &QAbstractItemModel::modelReset, this, later);
        connect(model, &QAbstractItemModel::rowsRemoved, this, later);
        connect(model, &QAbstractItemModel::dataChanged, this, later);
        connect(model, &QAbstractItemModel::layoutChanged, this, later);
    }
}

QString PreviewPane::current_path() const {
    if (!tabs_ || tabs_->currentWidget() == nullptr) {
        return {};
    }
    const QWidget* page = tabs_->currentWidget();
    if (tree_ && page->isAncestorOf(tree_)) {
        // A group's header has no path of its own.
        const QModelIndex index = tree_->currentIndex();
        if (!index.isValid() || !index.parent().isValid()) {
            return {};
        }
        return index.siblingAtColumn(0).data(Qt::UserRole).toString();
    }
    if (big_ && page->isAncestorOf(big_)) {
        const QTableWidgetItem* item = big_->item(big_->currentRow(), 0);
        return item != nullptr ? item->data(Qt::UserRole).toString() : QString();
    }
    return {};
}

void PreviewPane::settle() {
    if (isHidden()) {
        return;
    }
    const QString path = current_path();
    if (path == wanted_) {
        return;
    }
    if (path.isEmpty()) {
        drop_request();
        clear();
        return;
    }
    ask(path);
}

void PreviewPane::ask(const QString& path) {
    wanted_ = path;
    const std::uint64_t serial = ++serial_;
    shared_->latest.store(serial);
    // The row's own path goes up at once; the rest waits for the worker. A picture asked for
    // again at a new size stays up meanwhile.
    if (path != shown_.path) {
        clear();
        facts_box_->show();
        form_box_->show();
        path_->setText(ltr_path(path));
        title_->setText(file_name(path));
        // The picture is decoded for the room left once these lines are laid out.
        layout()->activate();
    }
    const QSize area = picture_area();
    std::shared_ptr<Shared> shared = shared_;
    pool_.start([shared, serial, path, area] {
        auto dropped = [&shared, serial] { return shared->latest.load() != serial; };
        if (dropped()) {
            return;
        }
        PreviewFacts facts = read_preview(path, area, dropped);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shared, serial, facts = std::move(facts)]() mutable {
                PreviewPane* pane = shared->pane.data();
                if (pane != nullptr && pane->serial_ == serial && pane->wanted_ == facts.path) {
                    pane->put(std::move(facts));
                }
            },
            Qt::QueuedConnection);
    });
}

void PreviewPane::put(PreviewFacts facts) {
    // The kind is told here: matched on a reader's thread, the MIME database kept the process
    // from exiting under Wine, and a match on at most 64 KiB costs the window nothing.
    if (facts.known && facts.regular) {
        const QMimeDatabase mimes;
        const QString name = file_name(facts.path);
        const QMimeType type = facts.head.isNull()
                                   ? mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension)
                                   : mimes.mimeTypeForFileNameAndData(name, facts.head);
        facts.kind = type.comment();
        facts.mime = type.name();
    }
    facts.head.clear();
    shown_ = std::move(facts);
    const PreviewFacts& f = shown_;
    facts_box_->show();
    title_->setText(file_name(f.path));
    path_->setText(ltr_path(f.path));
    kind_->setText(f.kind);
    kind_->setToolTip(f.mime);
    // A file that could not be looked at has no facts to show, only its path and why.
    form_box_->setVisible(f.known);
    if (f.known) {
        size_->setText(H(f.size));
        modified_->setText(QString::fromStdString(when(f.mtime)));
        links_->setText(f.links > 0 ? QString::number(f.links) : QString());
    }
    QString note;
    if (f.error != 0) {
        note = QString::fromStdString(
            ostrel::tr(why_key(why_of(f.error)), {{"code", static_cast<long long>(f.error)}}));
    } else if (!f.regular) {
        note = T("why_missing");
    }
    note_->setText(sentence(note));
    note_->setVisible(!note.isEmpty());
    if (!f.picture.isNull()) {
        QImage picture = f.picture;
        picture.setDevicePixelRatio(devicePixelRatioF());
        picture_->set(picture);
        picture_->setToolTip(QStringLiteral("%1 \u00D7 %2")
                                 .arg(f.picture_size.width())
                                 .arg(f.picture_size.height()));
        body_->setCurrentWidget(picture_);
    } else if (f.is_text) {
        text_->setPlainText(f.text);
        body_->setCurrentWidget(text_);
    } else {
        body_->setCurrentIndex(0);
    }
    emit shown_changed(f.path);
}

void PreviewPane::clear() {
    shown_ = PreviewFacts();
    title_->setText(T("preview"));
    for (QLabel* label : {kind_, size_, modified_, links_, path_, note_}) {
        label->clear();
    }
    kind_->setToolTip(QString());
    form_box_->hide();
    note_->hide();
    facts_box_->setVisible(!wanted_.isEmpty());
    picture_->set(QImage());
    picture_->setToolTip(QString());
    text_->clear();
    // Blank while a row's facts are on their way; the hint only where no row is asked for.
    if (wanted_.isEmpty()) {
        body_->setCurrentWidget(none_);
    } else {
        body_->setCurrentIndex(0);
    }
}

void PreviewPane::drop_request() {
    wanted_.clear();
    ++serial_;
    shared_->latest.store(serial_);
}

void PreviewPane::align_values() {
    // Names, paths, sizes and dates are left-to-right text, which a label lines up on the left
    // even in the right-to-left layout, far from the words they belong to; they go on the
    // layout's leading side instead, as the views' paths do.
    const Qt::Alignment side = layoutDirection() == Qt::RightToLeft
                                   ? Qt::AlignRight | Qt::AlignAbsolute
                                   : Qt::AlignLeft | Qt::AlignAbsolute;
    for (QLabel* label : {title_, kind_, size_, modified_, links_, path_, note_}) {
        label->setAlignment(side | Qt::AlignVCenter);
    }
}

void PreviewPane::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        align_values();
    }
}

QSize PreviewPane::picture_area() const {
    const qreal ratio = devicePixelRatioF();
    const QSize area = body_->contentsRect().size() * ratio;
    if (area.width() < 16 || area.height() < 16) {
        return QSize(256, 256) * ratio;
    }
    return area;
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (!shown_.picture.isNull()) {
        regrow_timer_.start();
    }
}

void PreviewPane::regrow() {
    const QImage& picture = shown_.picture;
    if (picture.isNull() || isHidden() || wanted_ != shown_.path) {
        return;
    }
    // Only a picture decoded smaller than it is, now in more room than it was decoded for, is
    // read again; a smaller pane draws the one it has scaled down.
    const QSize fit = shown_.picture_size.scaled(picture_area(), Qt::KeepAspectRatio)
                          .boundedTo(shown_.picture_size);
    if (fit.width() > picture.width() + 8 || fit.height() > picture.height() + 8) {
        ask(shown_.path);
    }
}

void PreviewPane::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    settle_timer_.start();
}

void PreviewPane::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // A minimised window keeps what it shows; a pane put away reads nothing more.
    if (!event->spontaneous()) {
        drop_request();
        clear();
    }
}

QSplitter* preview_beside(QTabWidget* tabs, QTreeView* tree, QTableWidget* big, bool& shown,
                          QPointer<PreviewPane>& pane) {
    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("preview_split"));
    split->setChildrenCollapsible(false);
    split->addWidget(tabs);
    auto* preview = new PreviewPane;
    // The views need all their width on a small screen, in the longer languages even at the
    // window's narrowest: there the pane gives way, down to nothing, rather than widen the window.
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    preview->follow(tabs, tree, big);
    split->addWidget(preview);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    // Some 300 pixels of the window's first 1050 go to the pane; the splitter keeps the ratio.
    split->setSizes({700, 300});
    pane = preview;

    auto* toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("preview_btn"));
    toggle->setText(T("preview"));
    toggle->setCheckable(true);
    toggle->setChecked(shown);
    toggle->setFocusPolicy(Qt::TabFocus);
    // Pressed in: the accent's border, which reads on both themes.
    toggle->setStyleSheet(
        QStringLiteral("QToolButton:checked { border: 2px solid %1; }")
            .arg(QString::fromLatin1(ACCENT.data(), static_cast<qsizetype>(ACCENT.size()))));
    tabs->setCornerWidget(toggle, Qt::TopRightCorner);
    preview->setVisible(shown);
    QObject::connect(toggle, &QToolButton::toggled, preview, [preview, &shown](bool on) {
        shown = on;
        preview->setVisible(on);
    });
    return split;
}

} // namespace ostrel

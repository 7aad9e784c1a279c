// Construction, the widget tree, and switching language and theme.
#include "common/hash_cache.h"
#include "common/product.h"
#include "common/settings.h"
#include "common/theme.h"
#include "gui/bidi.h"
#include "gui/folder_rows.h"
#include "gui/main_window.h"
#include "gui/mnemonic.h"
#include "gui/path_delegate.h"
#include "gui/qpath.h"
#include "gui/space_map.h"
#include "gui/status_line.h"
#include "gui/tag_delegate.h"
#include "gui/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {

// The filter's field: Esc empties it, as in a file manager's search.
class FilterBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
            !text().isEmpty()) {
            clear();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

QString resource_path(std::string_view folder, std::string_view name) {
    return to_qstring(resource({folder, name}).native());
}

// The bridge may lose its last owner on a worker thread after the window is gone; a QObject
// must only be deleted on its own thread, so hand it back there.
std::shared_ptr<Bridge> make_bridge() {
    return std::shared_ptr<Bridge>(new Bridge, [](Bridge* b) {
        if (b->thread() == QThread::currentThread()) {
            delete b;
        } else {
            b->deleteLater();
        }
    });
}

// Outside a dialog a push button answers only the space bar; these also take Return and Enter,
// as people expect of the focused button.
class Button : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (isEnabled()) {
                click();
            }
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

QPushButton* button(const QString& text, const char* name) {
    auto* b = new Button(text);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Gives each button an Alt shortcut that no other button of `taken` or of this list has, of the
// letters that can carry the mark, a word's first letter where one is free. The buttons with
// the fewest letters to choose from choose first, so that as many as can get one. Answers the
// letters now taken.
QSet<QChar> add_mnemonics(const QList<QPushButton*>& buttons, QSet<QChar> taken) {
    struct Choice {
        QPushButton* button;
        QList<qsizetype> at; // the places that can carry the mark, word starts first
    };
    QList<Choice> choices;
    for (QPushButton* b : buttons) {
        const QString text = b->text();
        Choice choice{b, {}};
        QList<qsizetype> inside;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (can_mark(text, i)) {
                (i == 0 || !text[i - 1].isLetterOrNumber() ? choice.at : inside).append(i);
            }
        }
        choice.at.append(inside);
        choices.append(choice);
    }
    std::stable_sort(choices.begin(), choices.end(),
                     [](const Choice& a, const Choice& b) { return a.at.size() < b.at.size(); });
    for (const Choice& choice : choices) {
        QString text = choice.button->text();
        for (qsizetype i : choice.at) {
            const QChar key = text[i].toLower();
            if (!taken.contains(key)) {
                taken.insert(key);
                text.insert(i, QLatin1Char('&'));
                choice.button->setText(text);
                break;
            }
        }
    }
    return taken;
}

// A table's column-0 path of the given row; empty for a row without one.
QString row_path(const QTableWidget* table, int row) {
    const QTableWidgetItem* item = table->item(row, 0);
    return item != nullptr ? item->data(Qt::UserRole).toString() : QString();
}

// What the two tables share: read-only rows without numbers, the first `texts` columns (a path,
// or a name and its folder) taking the room that the others leave and losing their middle. Every
// column after them is as wide as its longest text, header included, so sizes and dates are
// never cut.
void set_up_result_table(QTableWidget* table, int texts = 1) {
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    for (int column = 0; column < table->columnCount(); ++column) {
        table->horizontalHeader()->setSectionResizeMode(
            column, column < texts ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    // One line a row: a wrapped path loses its end, not its middle.
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    table->setItemDelegateForColumn(0, new PathDelegate(table));
}

// A chevron around `centre`, `half` wide to either side, its point `tip` below the centre (above
// for a negative tip), drawn with round ends and joins.
void draw_chevron(QPainter& painter, QPen pen, QPointF centre, qreal half, qreal tip) {
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF points[] = {centre + QPointF(-half, -tip), centre + QPointF(0, tip),
                              centre + QPointF(half, -tip)};
    painter.drawPolyline(points, 3);
}

// Without a drop-down rule the style sheet draws the drop-down as an old 3D button, whose dark
// edge clashes with the flat, rounded boxes of both themes. A flat drop-down area is styled here,
// and since a styled drop-down loses its arrow, the box draws a chevron itself in its own text
// colour, which follows the theme.
class ChoiceBox : public QComboBox {
public:
    ChoiceBox() {
        setStyleSheet(QStringLiteral(
            "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: top right; "
            "width: 22px; border: none; background: transparent; }"));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRect area =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
        if (!area.isValid()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                     QPalette::ButtonText);
        ink.setAlpha(220);
        draw_chevron(painter, QPen(ink, 1.6), QRectF(area).center(), 4, 2);
    }
};

// The theme's padding leaves the spin box's old 3D step buttons too narrow for their arrows.
// Flat step areas are styled here and the box draws its own chevrons in its text colour; both
// spin boxes of the window use it, so they look alike.
template <class Box> class StepBox : public Box {
public:
    StepBox() {
        this->setStyleSheet(QStringLiteral(
            "QAbstractSpinBox::up-button { subcontrol-origin: border; "
            "subcontrol-position: top right; width: 20px; border: none; background: transparent; } "
            "QAbstractSpinBox::down-button { subcontrol-origin: border; "
            "subcontrol-position: bottom right; width: 20px; border: none; "
            "background: transparent; }"));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        Box::paintEvent(event);
        QStyleOptionSpinBox option;
        this->initStyleOption(&option);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const auto steps = this->stepEnabled();
        const struct {
            QStyle::SubControl control;
            bool enabled;
            qreal tip;
        } arrows[] = {
            {QStyle::SC_SpinBoxUp, steps.testFlag(QAbstractSpinBox::StepUpEnabled), -1.5},
            {QStyle::SC_SpinBoxDown, steps.testFlag(QAbstractSpinBox::StepDownEnabled), 1.5}};
        for (const auto& arrow : arrows) {
            const QRect area =
                this->style()->subControlRect(QStyle::CC_SpinBox, &option, arrow.control, this);
            if (!area.isValid()) {
                continue;
            }
            QColor ink = this->palette().color(QPalette::Text);
            ink.setAlpha(arrow.enabled ? 220 : 80);
            draw_chevron(painter, QPen(ink, 1.5), QRectF(area).center(), 3.5, arrow.tip);
        }
    }
};

// The folder list shows whole rows, three of them, measured in the font and row padding the
// style sheet gives at the time, so that no row is cut whatever the theme. Its height leaves
// room for the 2-pixel border it wears as a drop target, so a drag over it moves nothing.
class FolderList : public QListWidget {
public:
    FolderList() { setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Fixed); }

    static constexpr int ROWS = 3;

    int row_height() const {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.features |= QStyleOptionViewItem::HasDisplay;
        option.text = QStringLiteral("X");
        const int styled =
            style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
        return count() > 0 ? std::max(styled, sizeHintForRow(0)) : styled;
    }
    QSize sizeHint() const override {
        return {QListWidget::sizeHint().width(),
                ROWS * row_height() + 2 * std::max(frameWidth(), 2) + 2 * spacing()};
    }
};

// With the indicator styled by the sheet, the style draws no tick in a checked box; the box
// draws one itself, in the accent's own text colour, which reads on the accent of both themes.
class TickBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent* event) override {
        QCheckBox::paintEvent(event);
        if (checkState() != Qt::Checked) {
            return;
        }
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRectF box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        if (box.isEmpty()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(QColor(0x1b, 0x11, 0x00), std::max(1.6, box.width() / 8));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        const auto at = [&box](qreal x, qreal y) {
            return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
        };
        const QPointF points[] = {at(0.24, 0.52), at(0.43, 0.71), at(0.77, 0.31)};
        painter.drawPolyline(points, 3);
    }
};

// The first size: 1050 x 780 where it fits, else what the screen's free area holds once the
// title bar and frame (not known before the window is shown) are added.
QSize start_size(const QScreen* screen) {
    const QSize wanted(1050, 780);
    if (screen == nullptr) {
        return wanted;
    }
    const QSize frame(16, 48);
    return wanted.boundedTo(screen->availableGeometry().size() - frame);
}

// The logo, 44 pixels high, scaled in device pixels so that it stays sharp on high-density
// screens; empty when the image is missing.
QLabel* logo_label(qreal ratio) {
    auto* logo = new QLabel;
    logo->setObjectName("logo");
    QPixmap pix(resource_path("assets", "logo.png"));
    if (!pix.isNull()) {
        pix = pix.scaledToHeight(qRound(44 * ratio), Qt::SmoothTransformation);
        pix.setDevicePixelRatio(ratio);
        logo->setPixmap(pix);
    }
    return logo;
}

// The publisher above the program's name and version, as two labels whose colours the style
// sheet gives, so that each theme draws them in colours that read on its background.
QLayout* publisher_lines() {
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addStretch(1);
    auto* publisher =
        new QLabel(QString::fromUtf8(ostrel::lang() == "ar" ? PUBLISHER : PUBLISHER_EN));
    publisher->setObjectName("publisher");
    auto* version = new QLabel(T("title") + QString::fromUtf8(" \u00B7 ") +
                               T("dev_version", {{"v", std::string(VERSION)}}));
    version->setObjectName("version");
    for (QLabel* line : {publisher, version}) {
        line->setTextFormat(Qt::PlainText);
        // Wrapping lets the header row give way on a narrow screen instead of widening the
        // window.
        line->setWordWrap(true);
        lines->addWidget(line);
    }
    lines->addStretch(1);
    return lines;
}

} // namespace

MainWindow::MainWindow(QApplication* app_, Settings& settings_)
    : QMainWindow(nullptr), app(app_), settings(settings_),
      stop_flag(std::make_shared<std::atomic<bool>>(false)), bridge(make_bridge()) {
    qRegisterMetaType<ScanResultPtr>();
    qRegisterMetaType<ScanError>();
    // Both are queued with the window as context: they run on the GUI thread in the order the
    // worker emitted them, and stop arriving once the window is gone. The label is looked up at
    // delivery, so a rebuild in between redirects the text to the fresh status line.
    //
    // A scan of many small files sends tens of thousands of texts a second, more than a label
    // can show. Each delivery only keeps the latest text; one queued call per burst puts it on
    // the label. The text still pending when done arrives goes up first, from a connection
    // made before _done's, so it can never land after the final message.
    auto latest = std::make_shared<std::optional<QString>>();
    auto show_latest = [this, latest] {
        if (latest->has_value()) {
            // Worded here, in the language of now: a text worded before a language change may
            // arrive after it.
            if (const Bridge::Words words = bridge->last_words()) {
                *latest = words();
                progress_text = **latest;
            }
            if (status) {
                status->setText(**latest);
            }
            latest->reset();
        }
    };
    connect(
        bridge.get(), &Bridge::progress, this,
        [this, latest, show_latest](const QString& text) {
            const bool queued = latest->has_value();
            *latest = text;
            progress_text = text;
            if (!queued) {
                QTimer::singleShot(0, this, show_latest);
            }
        },
        Qt::QueuedConnection);
    connect(bridge.get(), &Bridge::done, this, show_latest, Qt::QueuedConnection);
    connect(bridge.get(), &Bridge::done, this, &MainWindow::_done, Qt::QueuedConnection);
    connect(bridge.get(), &Bridge::bytes, this, &MainWindow::show_read, Qt::QueuedConnection);
    setAcceptDrops(true);
    setWindowIcon(QIcon(resource_path("assets", "icon.png")));
    resize(start_size(screen()));
    build();
    open_history();
}

MainWindow::~MainWindow() {
    // Nobody will see a running scan's result any more; let it wind down.
    stop_flag->store(true);
    // The rows read the groups, which go before the widgets do.
    for (DuplicatesTree* view : findChildren<DuplicatesTree*>()) {
        view->rows().clear();
    }
}

void MainWindow::build() {
    setWindowTitle(T("title"));

    auto* central = new QWidget;
    central->setObjectName("central");
    auto* col = new QVBoxLayout(central);
    QPushButton* about_btn = nullptr;
    QPushButton* add_btn = nullptr;
    QPushButton* remove_btn = nullptr;
    col->addLayout(build_header(about_btn));
    auto* hint = new QLabel(T("drop_hint"));
    hint->setObjectName("hint");
    col->addWidget(hint);
    col->addLayout(build_folder_row(add_btn, remove_btn));
    col->addLayout(build_options_row());
    build_progress_lines(col);

    tabs = new QTabWidget;
    tabs->setObjectName("tabs");
    QList<QPushButton*> dups_buttons;
    QList<QPushButton*> big_buttons;
    tabs->addTab(build_dups_page(dups_buttons), T("tab_dups"));
    tabs->addTab(build_big_page(big_buttons), T("tab_big"));
    tabs->addTab(build_folders_page(), T("tab_folders"));
    tabs->addTab(build_history_page(), T("tab_history"));
    // The preview of the current row sits beside the views, in a splitter the user can drag.
    col->addWidget(preview_beside(tabs, tree, big, preview_shown, preview), 1);
    build_filter();

    // Alt shortcuts: the window-wide buttons first, so that theirs never change with the page;
    // the buttons of one page may share a letter with those of another, never shown with them.
    const QSet<QChar> window_wide =
        add_mnemonics({scan_btn, stop_btn, add_btn, remove_btn, about_btn}, {});
    add_mnemonics(dups_buttons, window_wide);
    add_mnemonics(big_buttons, window_wide);
    replace_central(central);
}

void MainWindow::replace_central(QWidget* central) {
    // A rebuild runs inside a signal of the old language chooser, so the old central widget
    // must outlive this call: it goes by deferred deletion, still parented to the window.
    const bool rebuild = centralWidget() != nullptr;
    if (QWidget* old = centralWidget()) {
        // Its rows would read groups that may change before it goes.
        for (DuplicatesTree* view : old->findChildren<DuplicatesTree*>()) {
            view->rows().clear();
        }
        old->hide();
        old->deleteLater();
    }
    setCentralWidget(central);
    install_menus();

    if (!files.empty()) {
        fill_all();
    }
    // A scan goes on through a rebuild; so do its controls and its last word.
    if (running_scans > 0) {
        scan_btn->setEnabled(false);
        stop_btn->setEnabled(true);
        show_bar();
        bar->show();
        // In the language just chosen, from the last report's own values.
        if (const Bridge::Words words = bridge->last_words()) {
            progress_text = words();
        }
        status->setText(progress_text);
    }
    // The rebuild came from the language chooser; the keyboard stays where it was.
    if (rebuild) {
        lang->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::build_filter() {
    // One filter over both file views, in the tabs' row right above them, before the preview's
    // button: it takes no height of its own.
    filter_box = new FilterBox;
    filter_box->setObjectName("filter");
    filter_box->setPlaceholderText(T("filter"));
    filter_box->setAccessibleName(T("filter"));
    filter_box->setClearButtonEnabled(true);
    filter_box->setMinimumWidth(filter_box->fontMetrics().horizontalAdvance(T("filter")) + 48);
    filter_box->setText(filter_text);
    connect(filter_box, &QLineEdit::textChanged, this, &MainWindow::set_filter);
    auto* corner = new QWidget;
    corner->setObjectName("tabs_corner");
    auto* row = new QHBoxLayout(corner);
    row->setContentsMargins(0, 0, 0, 2);
    row->setSpacing(6);
    row->addWidget(filter_box);
    QWidget* toggle = tabs->cornerWidget(Qt::TopRightCorner);
    if (toggle != nullptr) {
        row->addWidget(toggle);
    }
    tabs->setCornerWidget(corner, Qt::TopRightCorner);
    // Set aside as the old corner, the button shows again in its new place.
    if (toggle != nullptr) {
        toggle->show();
    }
    // The filter and the preview serve the two file views; on the other tabs the pane would
    // only take width from the map and the tables, and the filter would seem to do nothing.
    const auto follow_tab = [this, corner] {
        const QWidget* page = tabs->currentWidget();
        const bool file_view = page != nullptr && ((tree && page->isAncestorOf(tree)) ||
                                                   (big && page->isAncestorOf(big)));
        corner->setEnabled(file_view);
        if (preview) {
            preview->setVisible(preview_shown && file_view);
        }
    };
    connect(tabs, &QTabWidget::currentChanged, corner, follow_tab);
    follow_tab();
}

QLayout* MainWindow::build_header(QPushButton*& about_btn) {
    auto* header = new QHBoxLayout;
    header->addWidget(logo_label(devicePixelRatioF()));
    header->addLayout(publisher_lines(), 1);

    lang = new ChoiceBox;
    lang->setObjectName("lang");
    lang->addItem(QString::fromUtf8("العربية"), QStringLiteral("ar"));
    lang->addItem(QStringLiteral("English"), QStringLiteral("en"));
    lang->addItem(QString::fromUtf8("Français"), QStringLiteral("fr"));
    const int lang_index = lang->findData(QString::fromStdString(settings.language()));
    lang->setCurrentIndex(lang_index >= 0 ? lang_index : 0);
    connect(lang, &QComboBox::currentIndexChanged, this, &MainWindow::change_lang);
    header->addWidget(lang);

    theme = new ChoiceBox;
    theme->setObjectName("theme");
    theme->addItem(T("dark"), QStringLiteral("dark"));
    theme->addItem(T("light"), QStringLiteral("light"));
    theme->setCurrentIndex(settings.theme() == "dark" ? 0 : 1);
    connect(theme, &QComboBox::currentIndexChanged, this, &MainWindow::change_theme);
    header->addWidget(theme);

    about_btn = button(T("about"), "about_btn");
    connect(about_btn, &QPushButton::clicked, this, &MainWindow::about);
    header->addWidget(about_btn);
    return header;
}

QLayout* MainWindow::build_folder_row(QPushButton*& add_btn, QPushButton*& remove_btn) {
    auto* folder_row = new QHBoxLayout;
    roots = new FolderList;
    roots->setObjectName("roots");
    roots->setAccessibleName(T("drop_hint"));
    roots->setItemDelegate(new TagDelegate(roots, true));
    // The list measures the text of every row to lay it out, some 10 microseconds a path. Done
    // in batches between events, a long list shows at once and the window stays live while the
    // rest is measured.
    roots->setLayoutMode(QListView::Batched);
    // In one insertion: item by item, the list would tell its view of each new row on its own.
    QStringList listed;
    for (const std::string& root : settings.roots()) {
        listed.append(QString::fromStdString(root));
    }
    roots->addItems(listed);
    folder_row->addWidget(roots, 1);
    auto* folder_buttons = new QVBoxLayout;
    add_btn = button(T("add_folder"), "add_btn");
    connect(add_btn, &QPushButton::clicked, this, &MainWindow::add_folder);
    folder_buttons->addWidget(add_btn);
    remove_btn = button(T("remove_folder"), "remove_btn");
    connect(remove_btn, &QPushButton::clicked, this, &MainWindow::remove_folder);
    folder_buttons->addWidget(remove_btn);
    // Under the folders' buttons, where the list's height leaves room: the options row has
    // none to spare on a small screen.
    folder_buttons->addStretch(1);
    use_cache = new TickBox(T("use_cache"));
    use_cache->setObjectName("use_cache");
    use_cache->setChecked(settings.use_cache());
    connect(use_cache, &QCheckBox::toggled, this, [this](bool on) {
        settings.set_use_cache(on);
        save_settings();
        // What a cache that is off would hold is of no use any more, and it holds digests of
        // the user's files: it goes.
        if (!on && !cache_file().empty()) {
            HashCache::remove(cache_file());
        }
    });
    folder_buttons->addWidget(use_cache);
    folder_row->addLayout(folder_buttons);
    return folder_row;
}

QLayout* MainWindow::build_options_row() {
    auto* options = new QHBoxLayout;
    auto* min_label = new QLabel(T("min_size"));
    min_label->setObjectName("min_label");
    options->addWidget(min_label);
    minmb = new StepBox<QDoubleSpinBox>;
    minmb->setObjectName("minmb");
    minmb->setRange(0, 100000);
    minmb->setDecimals(1);
    minmb->setMinimumWidth(110);
    // Numbers read the same in every language: ASCII digits and "." whatever the system locale.
    minmb->setLocale(QLocale::c());
    minmb->setValue(settings.min_mb());
    // A screen reader names each box and list by the text beside it.
    min_label->setBuddy(minmb);
    options->addWidget(minmb);
    options->addSpacing(12);
    // The busy bar takes part of the room between the options and the scan's buttons, which
    // stands empty anyway: it needs no band of its own, and nothing moves when it comes or goes.
    bar = new QProgressBar;
    bar->setObjectName("bar");
    bar->setMaximumWidth(360);
    bar->hide();
    options->addWidget(bar, 2);
    options->addStretch(1);
    scan_btn = button(T("scan"), "primary");
    scan_btn->setMinimumWidth(140);
    scan_btn->setEnabled(true);
    connect(scan_btn, &QPushButton::clicked, this, &MainWindow::start_scan);
    options->addWidget(scan_btn);
    stop_btn = button(T("stop"), "stop_btn");
    stop_btn->setEnabled(false);
    connect(stop_btn, &QPushButton::clicked, this, &MainWindow::stop);
    options->addWidget(stop_btn);
    return options;
}

void MainWindow::build_progress_lines(QVBoxLayout* col) {
    // Two lines high whatever it says (see StatusLine), so that a second line does not push
    // the tabs down.
    status = new StatusLine;
    status->setObjectName("status");
    auto* line = new QHBoxLayout;
    line->addWidget(status, 1);
    line->addWidget(build_undo_button(), 0, Qt::AlignTop);
    col->addLayout(line);
}

QWidget* MainWindow::build_dups_page(QList<QPushButton*>& shortcut_order) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    more_lbl = new QLabel;
    more_lbl->setObjectName("more_lbl");
    more_lbl->setWordWrap(true);
    more_lbl->hide();
    col->addWidget(more_lbl);
    col->addWidget(build_dups_tree(), 1);
    QList<QPushButton*> keep_buttons;
    col->addLayout(build_keep_row(keep_buttons));

    // The rules' reach, right under them, on the line of the selection it changes: the rules
    // row itself has no room left on a small screen.
    auto* scope_row = new QHBoxLayout;
    apply_all = new TickBox(T("apply_all"));
    apply_all->setObjectName("apply_all");
    apply_all->setChecked(apply_every);
    connect(apply_all, &QCheckBox::toggled, this, [this](bool on) { apply_every = on; });
    scope_row->addWidget(apply_all);
    scope_row->addSpacing(16);
    sel_lbl = new QLabel;
    sel_lbl->setObjectName("sel_lbl");
    scope_row->addWidget(sel_lbl, 1);
    col->addLayout(scope_row);

    rec_btn = button(T("recycle"), "primary");
    rec_btn->setMinimumHeight(38);
    connect(rec_btn, &QPushButton::clicked, this, &MainWindow::recycle_dups);
    col->addWidget(rec_btn);
    // The page's main action chooses its letter first.
    shortcut_order = QList<QPushButton*>{rec_btn} + keep_buttons;
    return page;
}

QWidget* MainWindow::build_dups_tree() {
    tree = new DuplicatesTree;
    tree->setObjectName("tree");
    tree->setAccessibleName(T("tab_dups"));
    connect(&tree->rows(), &DuplicatesModel::ticked_by_user, this, &MainWindow::update_selected);
    // The empty state sits in the view itself, centred, where the groups would be.
    auto* empty_state = new QVBoxLayout(tree->viewport());
    no_dups = new QLabel(T("no_dups"));
    no_dups->setObjectName("no_dups");
    no_dups->setAlignment(Qt::AlignCenter);
    no_dups->setAttribute(Qt::WA_TransparentForMouseEvents);
    no_dups->setVisible(scan_found_none && groups.empty());
    empty_state->addWidget(no_dups);
    connect(tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        open_folder(index.siblingAtColumn(0).data(DuplicatesModel::PathRole).toString(), true);
    });
    return tree;
}

QLayout* MainWindow::build_keep_row(QList<QPushButton*>& buttons) {
    auto* keep_row = new QHBoxLayout;
    auto* keep_label = new QLabel(T("keep"));
    keep_label->setObjectName("keep_label");
    keep_label->setWordWrap(true);
    keep_row->addWidget(keep_label);
    for (const char* rule : {"newest", "oldest", "shortest"}) {
        const std::string key = std::string("keep_") + rule;
        auto* keep_btn = button(T(key), key.c_str());
        connect(keep_btn, &QPushButton::clicked, this,
                [this, rule] { auto_select(std::string(rule)); });
        keep_row->addWidget(keep_btn);
        buttons.append(keep_btn);
    }
    auto* none_btn = button(T("select_none"), "select_none");
    connect(none_btn, &QPushButton::clicked, this, [this] { auto_select(std::nullopt); });
    keep_row->addWidget(none_btn);
    buttons.append(none_btn);
    keep_row->addStretch(1);
    auto* export_btn = button(T("export"), "export_btn");
    connect(export_btn, &QPushButton::clicked, this, &MainWindow::export_csv);
    keep_row->addWidget(export_btn);
    buttons.append(export_btn);
    return keep_row;
}

QWidget* MainWindow::build_big_page(QList<QPushButton*>& shortcut_order) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    big = new QTableWidget;
    big->setObjectName("big");
    big->setAccessibleName(T("tab_big"));
    big->setColumnCount(4);
    big->setHorizontalHeaderLabels(
        {T("col_name"), T("col_folder"), T("col_size"), T("col_modified")});
    big->setSelectionBehavior(QAbstractItemView::SelectRows);
    big->setSelectionMode(QAbstractItemView::ExtendedSelection);
    set_up_result_table(big, 2);
    big->setItemDelegateForColumn(1, new PathDelegate(big, true)); // folders read left to right
    big->setItemDelegateForColumn(2, new TagDelegate(big));        // a size's "cloud only" tag
    connect(big, &QTableWidget::doubleClicked, this,
            [this](const QModelIndex& index) { open_folder(row_path(big, index.row()), true); });
    col->addWidget(big, 1);

    auto* button_row = new QHBoxLayout;
    auto* open_btn = button(T("open_folder"), "open_btn");
    connect(open_btn, &QPushButton::clicked, this, [this] {
        const QModelIndexList rows = big->selectionModel()->selectedRows();
        if (!rows.isEmpty()) {
            open_folder(row_path(big, rows.first().row()), true);
        }
    });
    button_row->addWidget(open_btn);
    button_row->addStretch(1);
    auto* big_rec_btn = button(T("recycle"), "primary");
    connect(big_rec_btn, &QPushButton::clicked, this, &MainWindow::recycle_big);
    button_row->addWidget(big_rec_btn);
    col->addLayout(button_row);
    shortcut_order = {open_btn, big_rec_btn};
    return page;
}

QWidget* MainWindow::build_folders_page() {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    auto* depth_row = new QHBoxLayout;
    auto* depth_label = new QLabel(T("depth"));
    depth_label->setObjectName("depth_label");
    depth_row->addWidget(depth_label);
    depth = new StepBox<QSpinBox>;
    depth->setObjectName("depth");
    depth->setRange(1, 4);
    depth->setLocale(QLocale::c());
    depth->setValue(1);
    depth->setMinimumWidth(70);
    depth_label->setBuddy(depth);
    connect(depth, &QSpinBox::valueChanged, this, &MainWindow::fill_folders);
    depth_row->addWidget(depth);
    depth_row->addStretch(1);
    col->addLayout(depth_row);

    fold = new QTableWidget;
    fold->setObjectName("fold");
    fold->setAccessibleName(T("tab_folders"));
    fold->setColumnCount(4);
    fold->setHorizontalHeaderLabels(
        {T("col_folder"), T("col_size"), T("col_files"), T("col_share")});
    set_up_result_table(fold);
    connect(fold, &QTableWidget::doubleClicked, this,
            [this](const QModelIndex& index) { open_folder(row_path(fold, index.row()), false); });
    // Rows open into their subfolders; the share column draws each row's share as a bar.
    fold->setItemDelegateForColumn(
        0, new FolderRowDelegate(fold, [this](int row) { toggle_folder_row(row); }));
    fold->setItemDelegateForColumn(3, new ShareBarDelegate(fold));
    install_folder_row_keys(fold, [this](int row) { toggle_folder_row(row); });

    // The map beside the table, in a splitter; a row chosen in the table opens its folder there.
    map_panel = new SpaceMapPanel;
    map_panel->setObjectName("map_panel");
    map_panel->map()->set_light(settings.theme() == "light");
    map_panel->map()->set_menu_maker(
        [this](const QString& path) { return tile_menu(map_panel->map(), path); });
    connect(fold, &QTableWidget::itemSelectionChanged, this, [this] {
        const QModelIndexList rows = fold->selectionModel()->selectedRows();
        if (map_panel && !rows.isEmpty()) {
            map_panel->map()->open_path(from_qstring(row_path(fold, rows.first().row())));
        }
    });
    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName("folders_split");
    split->setChildrenCollapsible(false);
    split->addWidget(fold);
    split->addWidget(map_panel);
    // Half each at first; the splitter keeps the ratio as the window grows.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setSizes({500, 500});
    col->addWidget(split, 1);
    return page;
}

void MainWindow::apply_look() {
    const std::string code = settings.language();
    set_lang(code);
    app->setLayoutDirection(code == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
    install_qt_texts(ostrel::lang());
    const std::string look = settings.theme();
    // Rich-text links (the About dialog's) take the palette's link colour, which the sheet never
    // sets: the default dark blue all but disappears on the dark theme. The accent reads on both;
    // the light theme's backgrounds need a darker orange for text.
    QPalette palette = app->palette();
    const QColor accent(QString::fromLatin1(ACCENT.data(), static_cast<int>(ACCENT.size())));
    const QColor link =
        look == "light"
            ? QColor(QString::fromLatin1(ACCENT_TEXT_LIGHT.data(), ACCENT_TEXT_LIGHT.size()))
            : accent;
    palette.setColor(QPalette::Link, link);
    palette.setColor(QPalette::LinkVisited, link);
    // Selections and focus marks that the sheet leaves to the style follow the accent, not the
    // style's blue. Set before the sheet, which builds every widget's palette on this one.
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, QColor(0x1b, 0x11, 0x00));
    app->setPalette(palette);
    app->setStyleSheet(QString::fromStdString(window_sheet(look)));
    if (map_panel) {
        map_panel->map()->set_light(look == "light");
    }
}

void MainWindow::install_qt_texts(const std::string& code) {
    if (qt_texts != nullptr && code == qt_texts_lang) {
        return;
    }
    if (qt_texts != nullptr) {
        QCoreApplication::removeTranslator(qt_texts);
        delete qt_texts;
        qt_texts = nullptr;
    }
    qt_texts_lang = code;
    // Beside the program first (the Windows folder ships them), then Qt's own.
    const QString name = QStringLiteral("qtbase_") + QString::fromStdString(code);
    auto* translator = new QTranslator(this);
    for (const QString& folder :
         {resource_path("translations", ""), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator);
            qt_texts = translator;
            return;
        }
    }
    delete translator;
}

void MainWindow::change_lang() {
    settings["language"] = lang->currentData().toString().toStdString();
    apply_look();
    build();
    save_settings(); // after the rebuild, which makes a new status line
}

void MainWindow::change_theme() {
    settings["theme"] = theme->currentData().toString().toStdString();
    save_settings();
    apply_look();
}

void MainWindow::save_settings() {
    if (settings.save() == Written::link && status) {
        status->setText(
            T("link_refused", {{"p", ltr_path(to_qstring(settings.path.native())).toStdString()}}));
    }
}

} // namespace ostrel

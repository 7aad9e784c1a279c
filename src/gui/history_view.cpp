#include "gui/history_view.h"

#include "gui/bidi.h"
#include "gui/qpath.h"
#include "gui/text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

namespace ostrel {

namespace {

// Kept under Qt::UserRole: a clean-up's id on its header, a file's row id on a file.
constexpr int FILLED_ROLE = Qt::UserRole + 1;

} // namespace

const char* state_key(FileState state) {
    switch (state) {
    case FileState::moving:
        return "state_moving";
    case FileState::in_bin:
        return "state_in_bin";
    case FileState::restored:
        return "state_restored";
    case FileState::gone:
        return "state_gone";
    }
    return "state_gone";
}

HistoryView::HistoryView(History* history,
                         std::function<void(const std::vector<std::int64_t>&)> restore)
    : history_(history), restore_(std::move(restore)) {
    auto* col = new QVBoxLayout(this);
    tree_ = new QTreeWidget;
    tree_->setObjectName("history_tree");
    tree_->setColumnCount(2);
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    col->addWidget(tree_, 1);
    auto* row = new QHBoxLayout;
    restore_btn_ = new QPushButton(T("restore"));
    restore_btn_->setObjectName("restore_btn");
    restore_all_btn_ = new QPushButton(T("restore_all"));
    restore_all_btn_->setObjectName("restore_all_btn");
    row->addWidget(restore_btn_);
    row->addWidget(restore_all_btn_);
    row->addStretch(1);
    col->addLayout(row);

    connect(tree_, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { fill_files(item); });
    connect(tree_, &QTreeWidget::itemChanged, this, [this] { update_buttons(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { update_buttons(); });
    connect(restore_btn_, &QPushButton::clicked, this, [this] {
        const std::vector<std::int64_t> rows = ticked();
        if (!rows.empty()) {
            restore_(rows);
        }
    });
    connect(restore_all_btn_, &QPushButton::clicked, this, [this] {
        const std::vector<std::int64_t> rows = current_cleanup_rows();
        if (!rows.empty()) {
            restore_(rows);
        }
    });
    refill();
}

void HistoryView::refill() {
    std::set<qint64> opened;
    qint64 current = 0;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        if (item->isExpanded()) {
            opened.insert(item->data(0, Qt::UserRole).toLongLong());
        }
    }
    if (QTreeWidgetItem* item = tree_->currentItem()) {
        QTreeWidgetItem* top = item->parent() ? item->parent() : item;
        current = top->data(0, Qt::UserRole).toLongLong();
    }
    const QSignalBlocker quiet(tree_);
    tree_->clear();
    if (!history_) {
        update_buttons();
        return;
    }
    for (const Cleanup& c : history_->cleanups()) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, T("history_row", {{"when", when(c.started)},
                                           {"n", static_cast<long long>(c.files)},
                                           {"size", human(c.bytes)}}));
        item->setData(0, Qt::UserRole, static_cast<qint64>(c.id));
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        tree_->addTopLevelItem(item);
        if (opened.count(c.id) != 0) {
            fill_files(item);
            item->setExpanded(true);
        }
        if (c.id == current) {
            tree_->setCurrentItem(item);
        }
    }
    update_buttons();
}

void HistoryView::fill_files(QTreeWidgetItem* cleanup) {
    if (!history_ || cleanup->parent() || cleanup->data(0, FILLED_ROLE).toBool()) {
        return;
    }
    const QSignalBlocker quiet(tree_);
    cleanup->setData(0, FILLED_ROLE, true);
    for (const HistoryFile& f : history_->files_of(cleanup->data(0, Qt::UserRole).toLongLong())) {
        auto* item = new QTreeWidgetItem(cleanup);
        item->setText(0, ltr_path(to_qstring(f.original)));
        item->setText(1, T(state_key(f.state)));
        item->setData(0, Qt::UserRole, static_cast<qint64>(f.row));
        if (f.state == FileState::in_bin) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    cleanup->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

std::vector<std::int64_t> HistoryView::ticked() const {
    std::vector<std::int64_t> rows;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree_->topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j) {
            if (top->child(j)->checkState(0) == Qt::Checked) {
                rows.push_back(top->child(j)->data(0, Qt::UserRole).toLongLong());
            }
        }
    }
    return rows;
}

std::vector<std::int64_t> HistoryView::current_cleanup_rows() {
    std::vector<std::int64_t> rows;
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item || !history_) {
        return rows;
    }
    QTreeWidgetItem* top = item->parent() ? item->parent() : item;
    for (const HistoryFile& f : history_->files_of(top->data(0, Qt::UserRole).toLongLong())) {
        if (f.state == FileState::in_bin) {
            rows.push_back(f.row);
        }
    }
    return rows;
}

void HistoryView::update_buttons() {
    restore_btn_->setEnabled(!ticked().empty());
    restore_all_btn_->setEnabled(tree_->currentItem() != nullptr);
}

} // namespace ostrel

#include "gui/duplicates_tree.h"

#include "gui/path_delegate.h"
#include "gui/tag_delegate.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStringList>
#include <algorithm>

namespace ostrel {

DuplicatesTree::DuplicatesTree(QWidget* parent)
    : QTreeView(parent), model_(new DuplicatesModel(this)) {
    setModel(model_);
    setColumnWidth(0, 560);
    // The path takes whatever width the size and date leave, and loses its middle rather than
    // its end, so the file name always shows.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(DuplicatesModel::path_column, QHeaderView::Stretch);
    header()->setSectionResizeMode(DuplicatesModel::size_column, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(DuplicatesModel::date_column, QHeaderView::ResizeToContents);
    setTextElideMode(Qt::ElideMiddle);
    setItemDelegateForColumn(DuplicatesModel::path_column, new PathDelegate(this));
    setItemDelegateForColumn(DuplicatesModel::size_column, new TagDelegate(this));
    // Every row is one line of text. With uniform heights the view takes one row's height for
    // all, instead of measuring each row above a changed tick box to find where it is drawn.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void DuplicatesTree::show_groups(const std::vector<Group>& groups, std::size_t cap,
                                 const FolderSet& guarded, const QString& filter) {
    model_->reset(groups, cap, guarded, filter);
    after_reset();
}

void DuplicatesTree::set_filter(const QString& text) {
    model_->set_filter(text);
    after_reset();
}

void DuplicatesTree::after_reset() {
    expandAll();
    const unsigned notes = model_->notes_shown();
    if (notes == 0) {
        return;
    }
    // Beside the longest size text.
    const QFontMetrics metrics(font());
    const int wanted = metrics.horizontalAdvance(QStringLiteral("\u200E1023.9 MB")) +
                       metrics.horizontalAdvance(model_->note_text(notes, TAG_ROLE)) + 48;
    setColumnWidth(DuplicatesModel::size_column,
                   std::max(columnWidth(DuplicatesModel::size_column), wanted));
}

} // namespace ostrel

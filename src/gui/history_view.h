// The History tab: the clean-ups newest first, each opened into its files with their state, and
// the buttons that put ticked files, or a whole clean-up, back where they were.
#pragma once

#include "common/history.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ostrel {

class HistoryView : public QWidget {
public:
    // `restore` is asked to put back the files of these rows; the view is refilled after it.
    // Without a history (none made yet) it lists nothing.
    HistoryView(History* history, std::function<void(const std::vector<std::int64_t>&)> restore);

    void set_history(History* history) {
        history_ = history;
        refill();
    }

    // Reads the clean-ups again; opened clean-ups show their files again.
    void refill();

    QTreeWidget* tree() const { return tree_; }
    QPushButton* restore_button() const { return restore_btn_; }
    QPushButton* restore_all_button() const { return restore_all_btn_; }

private:
    // A clean-up's files are read only when it is opened: 200 clean-ups can hold millions.
    void fill_files(QTreeWidgetItem* cleanup);
    std::vector<std::int64_t> ticked() const;
    // The rows still in the trash of the clean-up of the current item.
    std::vector<std::int64_t> current_cleanup_rows();
    void update_buttons();

    History* history_ = nullptr;
    std::function<void(const std::vector<std::int64_t>&)> restore_;
    QTreeWidget* tree_ = nullptr;
    QPushButton* restore_btn_ = nullptr;
    QPushButton* restore_all_btn_ = nullptr;
};

// The catalogue key of a file's state.
const char* state_key(FileState state);

} // namespace ostrel

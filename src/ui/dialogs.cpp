#include "ui/dialogs.h"

#include <QFileDialog>
#include <optional>

namespace ostrel::dialogs {

namespace {
// Answers given in advance by a test; each is used once. Dialogs run on the GUI thread only.
std::optional<QString> next_directory;
std::optional<QString> next_file_name;
std::optional<QMessageBox::StandardButton> next_answer;
QString asked;
} // namespace

QString get_existing_directory(QWidget* parent, const QString& caption) {
    if (next_directory) {
        QString answer = *next_directory;
        next_directory.reset();
        return answer;
    }
    return QFileDialog::getExistingDirectory(parent, caption);
}

QString get_save_file_name(QWidget* parent, const QString& caption, const QString& proposed,
                           const QString& filter) {
    if (next_file_name) {
        QString answer = *next_file_name;
        next_file_name.reset();
        return answer;
    }
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text) {
    if (next_answer) {
        QMessageBox::StandardButton answer = *next_answer;
        next_answer.reset();
        asked = text;
        return answer;
    }
    return QMessageBox::question(parent, title, text);
}

void set_next_directory(const QString& answer) {
    next_directory = answer;
}
void set_next_file_name(const QString& answer) {
    next_file_name = answer;
}
void set_next_answer(QMessageBox::StandardButton answer) {
    next_answer = answer;
}
QString last_question() {
    return asked;
}

} // namespace ostrel::dialogs

#include "gui/dialogs.h"

#include "gui/mnemonic.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <optional>

namespace ostrel::dialogs {

namespace {
// Answers given in advance by a test; each is used once. Dialogs run on the GUI thread only.
std::optional<QString> next_directory;
std::optional<QString> next_file_name;
std::optional<QMessageBox::StandardButton> next_answer;
QString asked;

// Qt's own translations put the Alt mark wherever the word's first letter is, also on Arabic
// letters that join their neighbours ("&نعم", "ا&ختر"), and the underline then breaks the word.
// The dialogs take their texts with those marks dropped.
void keep_shaping(QMessageBox& box) {
    for (QAbstractButton* button : box.buttons()) {
        button->setText(without_breaking_marks(button->text()));
    }
}

void keep_shaping(QFileDialog& dialog) {
    // Set only where a mark goes: a label set explicitly stays as it is, also over Qt's own
    // change of the accept button's text. A system dialog reads as empty here and is left alone.
    for (const auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType,
                             QFileDialog::Accept, QFileDialog::Reject}) {
        const QString text = dialog.labelText(label);
        const QString fitted = without_breaking_marks(text);
        if (fitted != text) {
            dialog.setLabelText(label, fitted);
        }
    }
    // The list's menu: new folder, rename, delete, show hidden files.
    for (QAction* action : dialog.findChildren<QAction*>()) {
        action->setText(without_breaking_marks(action->text()));
    }
}
} // namespace

QString get_existing_directory(QWidget* parent, const QString& caption) {
    if (next_directory) {
        QString answer = *next_directory;
        next_directory.reset();
        return answer;
    }
    QFileDialog dialog(parent, caption);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    keep_shaping(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles().value(0);
}

QString get_save_file_name(QWidget* parent, const QString& caption, const QString& proposed,
                           const QString& filter) {
    if (next_file_name) {
        QString answer = *next_file_name;
        next_file_name.reset();
        return answer;
    }
    QFileDialog dialog(parent, caption, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    keep_shaping(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles().value(0);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text) {
    if (next_answer) {
        QMessageBox::StandardButton answer = *next_answer;
        next_answer.reset();
        asked = text;
        return answer;
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    keep_shaping(box);
    box.exec();
    // Closed without a button (Escape picks No by itself): the same as No.
    QAbstractButton* clicked = box.clickedButton();
    return clicked != nullptr ? box.standardButton(clicked) : QMessageBox::No;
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

// Modal dialogs go through these wrappers so tests can answer them in advance.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace ostrel::dialogs {

QString get_existing_directory(QWidget* parent, const QString& caption);
QString get_save_file_name(QWidget* parent, const QString& caption, const QString& proposed,
                           const QString& filter);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text);

// Test seams: the next call of the matching wrapper returns this instead of opening a dialog.
void set_next_directory(const QString& answer);
void set_next_file_name(const QString& answer);
void set_next_answer(QMessageBox::StandardButton answer);
// The text of the last question asked through a seam answer (for tests).
QString last_question();

} // namespace ostrel::dialogs

// Where an Alt mark may go without breaking a word's shaping, for the window's own buttons and
// for the texts of Qt's dialogs.
#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <utility>

namespace ostrel {

// Whether underlining the letter at `i` of the plain text leaves the word's shaping alone. The
// underline splits the text into runs there, so an Arabic letter that joins a neighbour would be
// drawn in its isolated form: only letters that join neither way (Latin, digits, an alef at a
// word's start) can carry the mark.
inline bool can_mark(const QString& text, qsizetype i) {
    const auto joins_forward = [](QChar c) {
        return c.joiningType() == QChar::Joining_Dual || c.joiningType() == QChar::Joining_Causing;
    };
    const QChar c = text[i];
    if (!c.isLetterOrNumber() || joins_forward(c)) {
        return false;
    }
    return c.joiningType() == QChar::Joining_None || i == 0 || !joins_forward(text[i - 1]);
}

// `text` (with '&' marks, "&&" for a literal ampersand) less every mark on a letter that
// can_mark refuses; the key then has no Alt shortcut, which a broken word is not worth.
inline QString without_breaking_marks(const QString& text) {
    QString plain;
    QList<std::pair<qsizetype, qsizetype>> marks; // (in `text`, in `plain`) of each mark
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            if (text[i + 1] != QLatin1Char('&')) {
                marks.append({i, plain.size()});
                continue;
            }
            ++i; // "&&" is one literal '&'
        }
        plain.append(text[i]);
    }
    QString out = text;
    for (qsizetype k = marks.size() - 1; k >= 0; --k) {
        if (!can_mark(plain, marks[k].second)) {
            out.remove(marks[k].first, 1);
        }
    }
    return out;
}

} // namespace ostrel

// The form in which the filter compares names and paths: letter case folded in every script, so
// that "ÉTÉ" finds "été", "ΟΔΟΣ" finds "οδος" and "ПРИВЕТ" finds "привет". Composed and decomposed
// accents compare alike (a name written on a Mac is decomposed). Qt folds one letter to one, so
// the sharp s, which folds to "ss", is folded here; the Turkish dotted capital and the dotless
// small i both stand for plain i, as a user types it.
#pragma once

#include <QString>

namespace ostrel {

inline QString search_key(const QString& text) {
    QString key = text.normalized(QString::NormalizationForm_C).toCaseFolded();
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        if (c < 0x80) {
            continue;
        }
        if (c == 0x00DF || c == 0x1E9E) {
            key.replace(i, 1, QStringLiteral("ss"));
            ++i;
        } else if (c == 0x0130 || c == 0x0131) {
            key[i] = QLatin1Char('i');
        }
    }
    return key;
}

} // namespace ostrel

// The window's status line: progress, summaries and messages.
#pragma once

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QString>
#include <algorithm>

namespace ostrel {

// A label that is never less than two lines high, measured in the font it has at the time (the
// style sheet's, once it is set), so that a second line does not push down what sits below it.
// A tool tip given with a text belongs to that text: once any other text replaces it, the tip
// is gone too.
class StatusLine : public QLabel {
public:
    StatusLine() {
        setWordWrap(true);
        setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    }

    // Shows `text`, with `tip` as its tool tip for as long as it is the text shown.
    void set_text_and_tip(const QString& text, const QString& tip) {
        setText(text);
        tipped_ = text;
        setToolTip(tip);
    }

    // The tool tip of the text shown now; empty when it has none.
    QString tip() const { return text() == tipped_ ? toolTip() : QString(); }

    int heightForWidth(int width) const override {
        return std::max(QLabel::heightForWidth(width), two_lines());
    }
    QSize sizeHint() const override { return at_least_two_lines(QLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return at_least_two_lines(QLabel::minimumSizeHint()); }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip && text() != tipped_ && !toolTip().isEmpty()) {
            setToolTip(QString());
        }
        return QLabel::event(event);
    }

private:
    // The height the label takes for a text of two lines, as it lays plain text out.
    int two_lines() const {
        const QMargins margins = contentsMargins();
        return fontMetrics()
                   .boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, QStringLiteral("X\nX"))
                   .height() +
               margins.top() + margins.bottom() + 2 * margin();
    }
    QSize at_least_two_lines(QSize size) const {
        size.setHeight(std::max(size.height(), two_lines()));
        return size;
    }

    QString tipped_;
};

} // namespace ostrel

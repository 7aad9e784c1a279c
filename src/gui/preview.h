// The preview beside the result views: what the current row's file is (its kind, size, date,
// hard links and path) and, for a picture or a text, a look at it. Everything that touches the
// disk runs on a worker; the window only ever shows what comes back, and drops what comes back
// for a row that is no longer current.
#pragma once

#include "core/types.h"

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTreeView;

namespace ostrel {

// What a worker found out about one file.
struct PreviewFacts {
    QString path;
    long error = 0;     // the system's code when the file could not be looked at or opened
    bool known = false; // size, date and links were read
    bool regular = false;
    std::int64_t size = 0;
    double mtime = 0;
    std::uint64_t links = 0;
    QString kind;       // the MIME type's description
    QString mime;       // and its name
    QByteArray head;    // the first bytes read, for telling the kind on the window's thread
    QImage picture;     // no larger than the area asked for
    QSize picture_size; // the picture's own size
    bool is_text = false;
    QString text;
};

class PictureView;

class PreviewPane : public QFrame {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);
    ~PreviewPane() override;

    // Waits until no reader of the pane is at work (for tests, and before the pane goes).
    void wait_for_readers();

    // Follows the current row of the page `tabs` shows: a copy in `tree` (its group headers
    // have no file), a row of `big`.
    void follow(QTabWidget* tabs, QTreeView* tree, QTableWidget* big);

    // The path the shown facts are of; empty while nothing or only the row's path is shown.
    const QString& shown_path() const { return shown_.path; }
    const PreviewFacts& shown() const { return shown_; }
    // The picture as decoded, in device pixels.
    const QImage& picture() const { return shown_.picture; }

signals:
    // A worker's answer for the current row went up.
    void shown_changed(const QString& path);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Shared;

    // The path of the current row of the shown page; empty for none.
    QString current_path() const;
    // Called once the rows have settled: asks for the current row when it changed.
    void settle();
    void ask(const QString& path);
    void put(PreviewFacts facts);
    void clear();
    void align_values();
    // The room for a picture, in device pixels.
    QSize picture_area() const;
    // Asks for the shown picture again when the pane has grown past it.
    void regrow();
    // Forgets the row asked for, so that the next settle asks again; drops answers on the way.
    void drop_request();

    std::shared_ptr<Shared> shared_;
    // The pane's own readers, ended with it, so that none is still at work once the window goes.
    QThreadPool pool_;
    std::uint64_t serial_ = 0;
    QString wanted_; // the path of the last request, answered or not
    PreviewFacts shown_;
    QTimer settle_timer_;
    QTimer regrow_timer_;

    QPointer<QTabWidget> tabs_;
    QPointer<QTreeView> tree_;
    QPointer<QTableWidget> big_;

    QLabel* title_ = nullptr;
    QWidget* facts_box_ = nullptr;
    QWidget* form_box_ = nullptr;
    QLabel* kind_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* modified_ = nullptr;
    QLabel* links_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* none_ = nullptr; // what the pane is for, while no file row is current
    QStackedWidget* body_ = nullptr;
    PictureView* picture_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

// Puts `tabs` and a preview pane following `tree` and `big` side by side in a splitter. A
// checkable button in the tabs' corner shows and hides the pane; `shown` holds that choice for
// the next build. `pane` is pointed at the new pane.
QSplitter* preview_beside(QTabWidget* tabs, QTreeView* tree, QTableWidget* big, bool& shown,
                          QPointer<PreviewPane>& pane);

} // namespace ostrel

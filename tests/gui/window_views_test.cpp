// The three result views filled from a real scan and from result lists set by hand.
#include "core/scan.h"
#include "core/types.h"
#include "gui/bidi.h"
#include "gui/qpath.h"
#include "gui/tag_delegate.h"
#include "gui/text.h"
#include "window_fixture.h"

#include <QFont>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextLayout>
#include <QTreeWidget>

using namespace fixture;
using ostrel::FileInfo;
using ostrel::Group;
using ostrel::H;
using ostrel::T;

namespace {

ostrel::path_text p(const std::string& s) {
    return ostrel::from_qstring(native_abs(QString::fromStdString(s)));
}

QString when_q(double t) {
    return QString::fromStdString(ostrel::when(t));
}

QStringList member_paths(const QTreeView* tree, int group) {
    QStringList out;
    for (int j = 0; j < member_count(tree, group); ++j) {
        out << row_path(member_row(tree, group, j));
    }
    return out;
}

} // namespace

class WindowViewsTest : public QObject {
    Q_OBJECT
private slots:
    void after_a_real_scan();
    void tree_caps_and_member_order();
    void largest_files_cap_and_ties();
    void folder_shares();
    void empty_results_empty_every_view();
    void mixed_direction_paths_keep_their_segment_order();
    void files_whose_contents_are_elsewhere_are_tagged_and_take_no_space();
};

void WindowViewsTest::after_a_real_scan() {
    QTemporaryDir tmp;
    const fs::path root = path_of(tmp) / "scan";
    write_file(root / "a" / "one.bin", std::string(3000, 'x'));
    write_file(root / "b" / "two.bin", std::string(3000, 'x'));
    write_file(root / "b" / "extra.bin", std::string(100, 'z'));
    write_file(root / "solo.bin", std::string(5000, 'y'));
    Window w;
    QVERIFY(w.open_and_scan(root));
    auto& win = *w.win;
    QCOMPARE(ui(win).files.size(), std::size_t{4});
    QCOMPARE(ui(win).groups.size(), std::size_t{1});

    const QTreeView* tree = ui(win).tree;
    QCOMPARE(group_rows(tree), 1);
    const QModelIndex header = header_row(tree, 0);
    QCOMPARE(
        header.data().toString(),
        T("group_title", {{"n", 2LL}, {"size", ostrel::human(3000)}, {"w", ostrel::human(3000)}}));
    QCOMPARE(header.siblingAtColumn(1).data().toString(), QString());
    QCOMPARE(header.siblingAtColumn(2).data().toString(), QString());
    QCOMPARE(header.flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
    QVERIFY(header.data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(tree->isExpanded(header));
    QVERIFY(!header.data(Qt::UserRole).isValid());
    QCOMPARE(member_count(tree, 0), 2);
    for (int j = 0; j < 2; ++j) {
        const QModelIndex child = member_row(tree, 0, j);
        const QString path = row_path(child);
        QVERIFY(path.endsWith("one.bin") || path.endsWith("two.bin"));
        QCOMPARE(child.data().toString(), path);
        QCOMPARE(child.data(Qt::ToolTipRole).toString(), path);
        QCOMPARE(child.siblingAtColumn(1).data().toString(), H(3000));
        QVERIFY(!is_ticked(child));
        QCOMPARE(child.flags(), Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    }
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(0, 0));

    QCOMPARE(ui(win).big->rowCount(), 4);
    QVERIFY(ui(win).big->item(0, 0)->text().endsWith("solo.bin"));
    QCOMPARE(ui(win).big->item(0, 0)->data(Qt::UserRole).toString(),
             ui(win).big->item(0, 0)->text());
    QCOMPARE(ui(win).big->item(0, 1)->text(), H(5000));

    // Depth 1: the root's own file and one row per sub-folder.
    const QString r = q(root);
    QCOMPARE(column(ui(win).fold, 0), (QStringList{r, q(root / "b"), q(root / "a")}));
    QCOMPARE(column(ui(win).fold, 1), (QStringList{H(5000), H(3100), H(3000)}));
    QCOMPARE(column(ui(win).fold, 2), (QStringList{"1", "2", "1"}));
    QCOMPARE(ui(win).fold->item(1, 0)->data(Qt::UserRole).toString(), q(root / "b"));
    const QString lrm(QChar(0x200E));
    QCOMPARE(column(ui(win).fold, 3), (QStringList{lrm + "45.0%", lrm + "27.9%", lrm + "27.0%"}));
    ui(win).depth->setValue(4); // refills at once: every file lies within four levels
    QCOMPARE(column(ui(win).fold, 0), (QStringList{r}));
    QCOMPARE(column(ui(win).fold, 3), (QStringList{lrm + "100.0%"}));
}

void WindowViewsTest::tree_caps_and_member_order() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    // Group 0: times 30, 10, 30, 20 -> shown 10, 20, then the two 30s in group order.
    std::vector<ostrel::Group> groups;
    groups.push_back(
        {{p("/g/a"), 9, 30.0}, {p("/g/b"), 9, 10.0}, {p("/g/c"), 9, 30.0}, {p("/g/d"), 9, 20.0}});
    for (int i = 1; i < 2005; ++i) {
        const std::string s = std::to_string(i);
        groups.push_back({{p("/m/" + s + "x"), 4, 1.0}, {p("/m/" + s + "y"), 4, 2.0}});
    }
    ui(win).show_results({}, std::move(groups));
    const QTreeView* tree = ui(win).tree;
    QCOMPARE(group_rows(tree), 2000);
    QCOMPARE(member_paths(tree, 0), native_abs(QStringList{"/g/b", "/g/d", "/g/a", "/g/c"}));
    QCOMPARE(header_row(tree, 0).data().toString(),
             T("group_title", {{"n", 4LL}, {"size", ostrel::human(9)}, {"w", ostrel::human(27)}}));
    // Top-level item i shows entry i of groups, up to the cap.
    QCOMPARE(member_paths(tree, 1999), native_abs(QStringList{"/m/1999x", "/m/1999y"}));
    QCOMPARE(member_row(tree, 1999, 1, 2).data().toString(), when_q(2.0));
}

void WindowViewsTest::largest_files_cap_and_ties() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    std::vector<ostrel::FileInfo> files;
    for (int i = 0; i < 400; ++i) {
        // Sizes 0..199 twice; equal sizes keep their order in files.
        files.push_back({p("/f/" + std::to_string(i)), i % 200, double(i)});
    }
    ui(win).show_results(files, {});
    QCOMPARE(ui(win).big->rowCount(), 300);
    QCOMPARE(ui(win).big->item(0, 0)->text(), native_abs("/f/199"));
    QCOMPARE(ui(win).big->item(1, 0)->text(), native_abs("/f/399"));
    QCOMPARE(ui(win).big->item(2, 0)->text(), native_abs("/f/198"));
    QCOMPARE(ui(win).big->item(299, 0)->text(), native_abs("/f/250"));
    QCOMPARE(ui(win).big->item(299, 1)->text(), H(50));
    QCOMPARE(ui(win).big->item(299, 2)->text(), when_q(250.0));

    // A later fill with fewer files drops the extra rows.
    files.resize(2);
    ui(win).show_results(files, {});
    QCOMPARE(column(ui(win).big, 0), native_abs(QStringList{"/f/1", "/f/0"}));
}

void WindowViewsTest::folder_shares() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const QString lrm(QChar(0x200E));
    // Shares of exactly 12.25 and 87.75: an exact tie goes to the even digit.
    ui(win).show_results({{p("/r/a/1"), 1225, 0}, {p("/r/b/1"), 8775, 0}}, {}, {p("/r")});
    QCOMPARE(column(ui(win).fold, 0), native_abs(QStringList{"/r/b", "/r/a"}));
    QCOMPARE(column(ui(win).fold, 3), (QStringList{lrm + "87.8%", lrm + "12.2%"}));
    QCOMPARE(column(ui(win).fold, 1), (QStringList{H(8775), H(1225)}));

    // Two roots, one inside the other: the inner files count in both, shares pass 100.
    ui(win).show_results({{p("/r/a/x/1"), 7, 0}, {p("/r/b/1"), 7, 0}, {p("/r/a/2"), 6, 0}}, {},
                         {p("/r"), p("/r/a")});
    // Equal byte counts keep root order, then folder_sizes' order.
    QCOMPARE(column(ui(win).fold, 0), native_abs(QStringList{"/r/a", "/r/b", "/r/a/x", "/r/a"}));
    QCOMPARE(column(ui(win).fold, 2), (QStringList{"2", "1", "1", "1"}));
    QCOMPARE(column(ui(win).fold, 3),
             (QStringList{lrm + "65.0%", lrm + "35.0%", lrm + "35.0%", lrm + "30.0%"}));

    // Only empty files: the total falls back to 1.
    ui(win).show_results({{p("/r/a/1"), 0, 0}, {p("/r/2"), 0, 0}}, {}, {p("/r")});
    QCOMPARE(column(ui(win).fold, 3), (QStringList{lrm + "0.0%", lrm + "0.0%"}));

    // The 500-row cap.
    std::vector<ostrel::FileInfo> many;
    for (int i = 0; i < 600; ++i) {
        many.push_back({p("/r/d" + std::to_string(i) + "/f"), 1000 - i, 0});
    }
    ui(win).show_results(many, {});
    QCOMPARE(ui(win).fold->rowCount(), 500);
    QCOMPARE(ui(win).fold->item(499, 0)->text(), native_abs("/r/d499"));
}

void WindowViewsTest::empty_results_empty_every_view() {
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    const std::vector<ostrel::FileInfo> files = {{p("/r/a/1"), 5, 0}, {p("/r/a/2"), 5, 0}};
    ui(win).show_results(files, {files}, {p("/r")});
    QCOMPARE(ui(win).fold->rowCount(), 1);
    ui(win).show_results({}, {});
    QCOMPARE(group_rows(ui(win).tree), 0);
    QCOMPARE(ui(win).big->rowCount(), 0);
    QCOMPARE(ui(win).fold->rowCount(), 0);
    QCOMPARE(ui(win).sel_lbl->text(), selected_line(0, 0));
    ui(win).depth->setValue(2);
    QCOMPARE(ui(win).fold->rowCount(), 0);
}

// A path with Arabic folder and file names, laid out in the right-to-left layout: the drawn
// segments run from left to right in path order, so the file name comes last, at the right,
// and not beside the first folder as a bare embedding draws it.
void WindowViewsTest::mixed_direction_paths_keep_their_segment_order() {
    const QStringList segments = {QStringLiteral("home"), QStringLiteral("tree"),
                                  QString::fromUtf8("مجلد عربي"),
                                  QString::fromUtf8("تقرير سنوي.pdf")};
    const QString path = QLatin1Char('/') + segments.join(QLatin1Char('/'));
    // The left and right edge of each segment as drawn.
    auto extents = [&](const QString& drawn) {
        QTextLayout layout(drawn, QApplication::font());
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(10000);
        layout.endLayout();
        std::vector<std::pair<qreal, qreal>> out;
        for (const QString& segment : segments) {
            const int start = static_cast<int>(drawn.indexOf(segment));
            qreal left = 1e9;
            qreal right = -1e9;
            // Positions inside the segment: its edges are shared with its neighbours.
            for (int i = start + 1; i < start + segment.size(); ++i) {
                const qreal x = line.cursorToX(i);
                left = std::min(left, x);
                right = std::max(right, x);
            }
            out.emplace_back(left, right);
        }
        return out;
    };
    auto in_order = [&](const QString& drawn) {
        const auto edges = extents(drawn);
        for (std::size_t i = 1; i < edges.size(); ++i) {
            if (edges[i - 1].second > edges[i].first + 0.5) {
                return false;
            }
        }
        return true;
    };
    QVERIFY(in_order(ostrel::ltr_path(path)));
    // The plain embedding it replaces mixed the Arabic names up; this shows the check bites.
    QVERIFY(!in_order(QChar(0x202A) + path + QChar(0x202C)));
    // Windows separators too.
    QString backslashed = path;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QVERIFY(in_order(ostrel::ltr_path(backslashed)));
}

QTEST_MAIN(WindowViewsTest)
// What no file system here can produce, given through the listing seam as Windows lists it: a
// cloud file to be fetched on reading (recall on data access, under a cloud reparse tag), one
// in offline storage, and one to be fetched on opening. The largest files show each with its
// size and the "cloud only" tag, after the file that takes space here; the folder sizes leave
// their bytes out.
void WindowViewsTest::files_whose_contents_are_elsewhere_are_tagged_and_take_no_space() {
    QTemporaryDir tmp;
    const fs::path root = path_of(tmp) / "scan";
    write_file(root / "here.bin", std::string(100, 'h'));
    write_file(root / "cloud" / "on_access.bin", std::string(5000, 'c'));
    write_file(root / "cloud" / "offline.bin", std::string(3000, 'o'));
    write_file(root / "cloud" / "on_open.bin", std::string(4000, 'p'));
    ostrel::WalkOptions options;
    options.listing.entry = [](const ostrel::path_text&, ostrel::Entry& entry) {
        const ostrel::path_text name = entry.name;
        const auto named = [&](const char* text) {
            return name == ostrel::from_qstring(QString::fromLatin1(text));
        };
        constexpr std::uint32_t ARCHIVE = 0x20, REPARSE_POINT = 0x400, OFFLINE = 0x1000;
        constexpr std::uint32_t RECALL_ON_OPEN = 0x40000, RECALL_ON_DATA_ACCESS = 0x400000;
        if (named("on_access.bin")) {
            entry.attributes = ARCHIVE | REPARSE_POINT | RECALL_ON_DATA_ACCESS;
            entry.reparse_tag = 0x9000601A; // IO_REPARSE_TAG_CLOUD_6, no name surrogate
        } else if (named("offline.bin")) {
            entry.attributes = ARCHIVE | OFFLINE;
        } else if (named("on_open.bin")) {
            entry.attributes = ARCHIVE | RECALL_ON_OPEN;
        }
    };
    Window w;
    w.open(R"({"language": "en"})");
    auto& win = *w.win;
    ui(win).show_results(ostrel::scan({ostrel::from_qstring(q(root))}, options), {},
                         {ostrel::from_qstring(q(root))});
    QCOMPARE(ui(win).files.size(), std::size_t{4});

    QVERIFY(dynamic_cast<ostrel::TagDelegate*>(ui(win).big->itemDelegateForColumn(1)) != nullptr);
    QCOMPARE(ui(win).big->rowCount(), 4);
    QVERIFY(ui(win).big->item(0, 0)->text().endsWith("here.bin"));
    QCOMPARE(ui(win).big->item(0, 1)->text(), H(100));
    QCOMPARE(ui(win).big->item(0, 1)->data(ostrel::TAG_ROLE).toString(), QString());
    struct Away {
        const char* name;
        std::int64_t size;
    };
    for (const Away& away :
         {Away{"on_access.bin", 5000}, Away{"offline.bin", 3000}, Away{"on_open.bin", 4000}}) {
        int row = 1;
        while (row < 4 && !ui(win).big->item(row, 0)->text().endsWith(away.name)) {
            ++row;
        }
        QVERIFY2(row < 4, away.name);
        QCOMPARE(ui(win).big->item(row, 1)->text(), H(away.size));
        QCOMPARE(ui(win).big->item(row, 1)->data(ostrel::TAG_ROLE).toString(),
                 QString("cloud only"));
    }

    const QString lrm(QChar(0x200E));
    QCOMPARE(column(ui(win).fold, 0), (QStringList{q(root), q(root / "cloud")}));
    QCOMPARE(column(ui(win).fold, 1), (QStringList{H(100), H(0)}));
    QCOMPARE(column(ui(win).fold, 2), (QStringList{"1", "3"}));
    QCOMPARE(column(ui(win).fold, 3), (QStringList{lrm + "100.0%", lrm + "0.0%"}));
    QVERIFY(ui(win).groups.empty());
}

#include "window_views_test.moc"

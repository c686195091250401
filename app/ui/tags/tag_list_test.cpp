// The tag list's rows (value lines, link under the value, tooltips of their parts) and its
// messages, on a list made in the test.
#include "ui/tags/tag_list.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QObject>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QStyle>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_tree.h"
#include "find_child.h"
#include "transitions.h"
#include "ui/tags/tag_row_delegate.h"
#include "ui/tags/value_lines.h"
#include "ui/theme.h"
#include "ui/widgets/style.h"
#include "workspace/engine_types.h"
#include "workspace/source_preview.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

// A filter that keeps every row in order, so showRows shows all the rows it is given and answers
// their count.
std::vector<std::uint32_t> everyRow(const std::vector<TagValue>& rows, std::string_view) {
  std::vector<std::uint32_t> all(rows.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

TEST(TagList, RowsShowTheirValueOnAtMostThreeLinesWithTheLinkUnderIt) {
  TagList list(everyRow);
  list.resize(318, 700);
  list.show();
  auto rows = std::make_shared<std::vector<TagValue>>();
  rows->push_back({"00100010", "00100010", "PatientName", "PN", "ANON", 0, false});
  rows->push_back({"00204000", "00204000", "ImageComments", "LT", "one\ntwo\nthree\nfour\nfive", 0, false});
  rows->push_back({"00081115[0].00081150", "00081150", "ReferencedSOPClassUID", "UI", std::string(70, 'u'), 7, false});
  rows->push_back({"00291010", "00291010", "", "OB", std::string(16384, 'b'), 0, true});
  // Generation 1 differs from the list's starting lastGeneration_ of 0, so the model is filled
  // here, and every one of the four rows is kept.
  ASSERT_EQ(list.showRows(rows, "", 1), 4u);
  // Waits up to ten seconds for transitionsOver to report the list's transitions done, so the
  // geometry read below is of settled rows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(list); }, 10000));
  const QListView* view = child<QListView>(&list, "tagListView");
  ASSERT_NE(view, nullptr);
  const QAbstractItemModel* model = view->model();
  const auto rect = [&](int row) { return view->visualRect(model->index(row, 0)); };
  const auto link = [&](int row) { return TagRowDelegate::linkRect(rect(row), model->index(row, 0)); };

  // A one-line value without a link takes the least height; three lines and a link take more.
  EXPECT_EQ(rect(0).height(), TagRowDelegate::rowHeight());
  EXPECT_TRUE(link(0).isEmpty());
  // At 300 px in the 13 px font, only three of the five lines are kept; the value goes on, so the
  // third line gets the "……" ending.
  const QStringList lines = wrappedValueLines(QStringLiteral("one\ntwo\nthree\nfour\nfive"), pixelFont(13), 300, 3);
  EXPECT_EQ(lines, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three……")}));
  // Two extra value lines add 2 × 17 px over a one-line row, and row 1 is expected to be taller
  // still.
  EXPECT_GT(rect(1).height(), rect(0).height() + 2 * 17);
  for (int row : {1, 2, 3}) {
    SCOPED_TRACE(row);
    ASSERT_FALSE(link(row).isEmpty());
    EXPECT_TRUE(rect(row).contains(link(row)));
    // Rows 1 and 3 have depth 0 and row 2 has depth 7; layRow puts the link 2 px after the depth
    // indent.
    EXPECT_EQ(link(row).left(), rect(row).left() + tagIndent((*rows)[static_cast<std::size_t>(row)].Depth) + 2)
        << "under the value, at its left";
    // 10 + 16 + 5 + 13 + 5 + 17 is padY, the keyword line, a gap, the path line, a gap and one
    // value line, which ends at the bottom of the value's first line.
    EXPECT_GT(link(row).top(), rect(row).top() + 10 + 16 + 5 + 13 + 5 + 17) << "below the value's first line";
  }
  // Expects tagIndent(7) to be 40 px, plus the 2 px that layRow adds.
  EXPECT_EQ(link(2).left() - rect(2).left(), 40 + 2) << "depth 7 indents as depth 5";

  // The keyword and the path each have their own tooltip.
  const QRect second = rect(2);
  // y = 10 + 8 is the middle of the keyword line, which starts at padY 10 and is 16 px high.
  EXPECT_EQ(TagRowDelegate::toolTipAt(second, model->index(2, 0), second.topLeft() + QPoint(60, 10 + 8)),
            QStringLiteral("ReferencedSOPClassUID"));
  // 10 + 16 + 5 + 6 = 37 lies inside the 13 px path line, which starts at 31.
  EXPECT_EQ(TagRowDelegate::toolTipAt(second, model->index(2, 0), second.topLeft() + QPoint(60, 10 + 16 + 5 + 6)),
            QStringLiteral("00081115[0].00081150"));
  // y = 60 falls among the value lines, which start at 49; toolTipAt gives no tooltip there.
  EXPECT_TRUE(TagRowDelegate::toolTipAt(second, model->index(2, 0), second.topLeft() + QPoint(60, 60)).isEmpty());

  // A wider list wraps the rows again.
  const int narrow = rect(2).height();
  // sizeHint reads the viewport's width, so the row heights shrink only once the view lays its
  // items out again; hence the wait.
  list.resize(900, 700);
  EXPECT_TRUE(QTest::qWaitFor([&] { return rect(2).height() < narrow; }, 5000));
  EXPECT_LT(rect(2).height(), narrow) << "70 characters fit one line at 900 px";
}

TEST(TagList, TheLoadErrorKeepsItsSizeAndToneWhenTheStyleIsAppliedAgain) {
  TagList list(everyRow);
  list.resize(318, 400);
  list.show();
  QLabel* error = child<QLabel>(&list, "tagListError");
  QLabel* loading = child<QLabel>(&list, "tagListLoading");
  ASSERT_NE(error, nullptr);
  ASSERT_NE(loading, nullptr);
  // The error label is looked up by its object name, tagListError, and is expected to be 12 px and
  // selectable.
  list.showMessage(QStringLiteral("无法读取文件的完整 Tag：文件不存在"), true);
  EXPECT_TRUE(error->isVisible());
  EXPECT_FALSE(loading->isVisible());
  EXPECT_EQ(error->text(), QStringLiteral("无法读取文件的完整 Tag：文件不存在"));
  EXPECT_EQ(error->font().pixelSize(), 12);
  EXPECT_EQ(error->textInteractionFlags() & Qt::TextSelectableByMouse, Qt::TextSelectableByMouse);
  // Applying the workspace theme again and repolishing the label must keep the 12 px size and the
  // danger colour.
  applyWorkspaceTheme(*qApp);
  list.showMessage(QStringLiteral("无法读取文件的完整 Tag：文件不存在"), true);
  EXPECT_EQ(error->font().pixelSize(), 12);
  error->style()->unpolish(error);
  error->style()->polish(error);
  EXPECT_EQ(error->font().pixelSize(), 12);
  EXPECT_EQ(error->palette().color(QPalette::WindowText), dangerColor());

  // Showing the loading message hides the error; switching back must bring the error back at its
  // own 12 px.
  list.showMessage(QStringLiteral("正在读取全部 Tag…"), false);
  EXPECT_TRUE(loading->isVisible());
  EXPECT_FALSE(error->isVisible());
  EXPECT_EQ(loading->font().pixelSize(), 13);
  list.showMessage(QStringLiteral("无法读取文件的完整 Tag：文件不存在"), true);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->font().pixelSize(), 12);
}

TEST(TagList, TheFullValueLinkIsReachedByTheKeyboardAndIsAButtonForAScreenReader) {
  TagList list(everyRow);
  list.resize(318, 700);
  list.show();
  list.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
  auto rows = std::make_shared<std::vector<TagValue>>();
  rows->push_back({"00100010", "00100010", "PatientName", "PN", "ANON", 0, false});
  rows->push_back({"00204000", "00204000", "ImageComments", "LT", std::string(70, 'c'), 0, false});
  rows->push_back({"00291010", "00291010", "", "OB", std::string(100, 'b'), 0, true});
  ASSERT_EQ(list.showRows(rows, "", 1), 3u);
  QListView* view = child<QListView>(&list, "tagListView");
  ASSERT_NE(view, nullptr);
  std::vector<std::string> opened;
  QObject::connect(&list, &TagList::fullValueRequested, &list, [&](const TagValue& r) { opened.push_back(r.Path); });

  // Each case names a row and a key, the path the key is expected to open, and the accessible name
  // of that row's link button; row 0 is expected to open nothing.
  const struct {
    int row;
    Qt::Key key;
    const char* opens;  // none: the row has no link
    const char* label;
  } cases[] = {
      {1, Qt::Key_Return, "00204000", "查看完整值 00204000"},
      {1, Qt::Key_Space, "00204000", "查看完整值 00204000"},
      {2, Qt::Key_Space, "00291010", "查看已读取值（超长值已截断） 00291010"},
      {0, Qt::Key_Space, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    opened.clear();
    view->setFocus();
    // The current index decides which row the key press acts on.
    view->setCurrentIndex(view->model()->index(c.row, 0));
    QTest::keyClick(view, c.key);
    EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.opens} : std::vector<std::string>{});
    if (!c.label) continue;
    // The link is the Tab stop after the row, and a button named as the Part names it.
    QTest::keyClick(view, Qt::Key_Tab);
    // After Tab, the focus widget is expected to be the link's own widget, named tagListLink.
    QWidget* link = QApplication::focusWidget();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->objectName(), QStringLiteral("tagListLink"));
    QAccessibleInterface* button =
        accessibleNamed(QAccessible::queryAccessibleInterface(&list), QString::fromUtf8(c.label), QAccessible::Button);
    ASSERT_NE(button, nullptr);
    opened.clear();
    // Pressing the button through its accessible action must open the same row; the wait covers
    // the animated click.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }));  // an animated click
    EXPECT_EQ(opened, std::vector<std::string>{c.opens});
  }
}

}  // namespace
}  // namespace selvane::ui

// The row a screen reader hears as the keyboard enters the window's lists and tables.
#include "ui/accessibility/row_focus.h"

#include <functional>
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "accessible_events.h"
#include "ui/widgets/row_list.h"
#include "ui/widgets/row_table.h"

namespace selvane::ui {
namespace {

// A field before the view, so that Tab enters it as a user does.
struct viewWindow {
  QWidget window;
  QLineEdit* before = new QLineEdit(&window);
  QStandardItemModel model;
  QAbstractItemView* view = nullptr;

  viewWindow(int rows, int columns, bool table) {
    for (int r = 0; r < rows; ++r) {
      QList<QStandardItem*> cells;
      for (int c = 0; c < columns; ++c) cells << new QStandardItem(QStringLiteral("行%1列%2").arg(r).arg(c));
      model.appendRow(cells);
    }
    model.setHorizontalHeaderLabels({QStringLiteral("原值"), QStringLiteral("修改值")});
    if (table) {
      view = rowTable(QStringLiteral("对照"), &model, 30, &window);
    } else {
      auto* list = new QListView(&window);
      setUpRowList(list, QStringLiteral("列表"), QAbstractItemView::SingleSelection);
      list->setModel(&model);
      view = list;
    }
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(view);
    window.show();
    window.activateWindow();
  }
};

// Tab into a list or a table lands on its current row, the first when none is, and that row is
// heard after the view itself; a list of one row says its row too. A click tells its own row.
TEST(RowFocus, TheRowTheKeyboardEntersOnIsHeardAfterTheView) {
  struct entry {
    const char* what;
    bool table;
    int rows;
    int current;  // -1: none yet
    QString heard;
  };
  for (const entry& c : {entry{"a list without a current row", false, 3, -1, QStringLiteral("行0列0")},
                         entry{"a list of one row", false, 1, -1, QStringLiteral("行0列0")},
                         entry{"a list on its third row", false, 3, 2, QStringLiteral("行2列0")},
                         entry{"a table with a header", true, 3, -1, QStringLiteral("行0列0")},
                         entry{"a table on its second row", true, 3, 1, QStringLiteral("行1列0")}}) {
    SCOPED_TRACE(c.what);
    viewWindow v(c.rows, 2, c.table);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v.window));
    if (c.current >= 0) {
      v.view->selectionModel()->setCurrentIndex(v.model.index(c.current, 0), QItemSelectionModel::NoUpdate);
    }
    v.before->setFocus(Qt::OtherFocusReason);
    accessibleEvents events;
    QTest::keyClick(v.before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), v.view);
    EXPECT_EQ(v.view->currentIndex(), v.model.index(std::max(c.current, 0), 0));
    if (!accessibleEvents::live()) continue;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const auto focus = events.of(QAccessible::Focus);
          return !focus.empty() && focus.back().name == c.heard;
        },
        2000))
        << "the row after the view";
    const auto focus = events.of(QAccessible::Focus);
    EXPECT_EQ(focus.back().object, v.view);
    EXPECT_EQ(focus.back().role, c.table ? QAccessible::Cell : QAccessible::ListItem);
  }

  // A click gives the focus and its own row: nothing more is told after it.
  viewWindow v(3, 2, true);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&v.window));
  v.before->setFocus(Qt::OtherFocusReason);
  accessibleEvents events;
  const QRect third = v.view->visualRect(v.model.index(2, 1));
  QTest::mouseClick(v.view->viewport(), Qt::LeftButton, {}, third.center());
  QTest::qWait(20);
  EXPECT_EQ(v.view->currentIndex(), v.model.index(2, 1));
  if (accessibleEvents::live()) {
    const auto focus = events.of(QAccessible::Focus);
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back().name, QStringLiteral("行2列1"));
  }
}

}  // namespace
}  // namespace selvane::ui

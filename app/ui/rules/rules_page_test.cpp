/*
 * Google Test and QtTest cases for the rules page. The fixture builds the page over the
 * rulesFixture workspace, sizes it to 1100 x 700, shows it and syncs it once. Each test then
 * changes the workspace, syncs again and checks the widgets, the list model, the accessibility
 * tree, the focus order, or what the controls changed in the workspace. Parts are found by object
 * name through child<>, so renaming an object name breaks these lookups. A second fixture puts the
 * page inside the full window to check its layout at each allowed width.
 */
#include "ui/rules/rules_page.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGraphicsEffect>
#include <QLabel>
#include <QListView>
#include <QPoint>
#include <QRect>
#include <QScrollBar>
#include <QSize>
#include <QString>
#include <QStringLiteral>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_events.h"
#include "accessible_tree.h"
#include "find_child.h"
#include "rules_fixture.h"
#include "transitions.h"
#include "ui/rules/rule_list_model.h"
#include "ui/rules/rule_list_view.h"
#include "ui/rules/rule_row.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/enter_transition.h"
#include "window_test.h"
#include "workspace/records.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

// The rules page's parts, found by their names.
ActionButton* addButton(const QWidget* page) { return child<ActionButton>(page, "addRuleButton"); }
RuleListView* ruleList(const QWidget* page) { return child<RuleListView>(page, "ruleList"); }
// Asks the list for the widget of a model row. This can be null, so tests assert it before using
// it where the row may be missing.
RuleRow* rowWidget(const QWidget* page, int row) { return ruleList(page)->rowAt(row); }

// Holds one page per test over the fixture's workspace and counts how many times the page asks for
// a sync.
class RulesPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second argument is the page's sync request. It only counts calls here, so the page is
    // never re-synced through it and a test must call sync() itself.
    page = std::make_unique<RulesPage>(
        *f.w, [this] { ++syncs; }, nullptr);
    // The page needs a real width to lay out, and it must be shown for the isVisible checks to
    // hold.
    page->resize(1100, 700);
    page->show();
    // Without this first sync, the tests would inspect a page that has not read the workspace yet.
    page->sync(*f.w);
  }
  void sync() { page->sync(*f.w); }

  // Declared before page, so it is destroyed after page; the workspace the page refers to outlives
  // it.
  testing::rulesFixture f;
  int syncs = 0;
  std::unique_ptr<RulesPage> page;
};

TEST_F(RulesPageTest, WithoutRulesOnlyTheHeaderAndTheEmptyPanelShow) {
  EXPECT_TRUE(child<QWidget>(page.get(), "rulesEmpty")->isVisible());
  EXPECT_FALSE(ruleList(page.get())->isVisible());
  EXPECT_FALSE(child<QWidget>(page.get(), "rulesFooter")->isVisible());
  EXPECT_TRUE(addButton(page.get())->isEnabled());

  // The add button needs a tag table and no running job.
  f.w->tags.clear();
  sync();
  EXPECT_FALSE(addButton(page.get())->isEnabled());
  f.w->tags.push_back({"00100010", "PatientName", "患者姓名", "PN", true, ""});
  // A non-empty busy string stands for a running job.
  f.w->busy = "正在验证并预览修改";
  sync();
  EXPECT_FALSE(addButton(page.get())->isEnabled());
  f.w->busy.clear();
  sync();
  // The button is only clicked after the tag table is restored and the job cleared, so the click
  // can act.
  QTest::mouseClick(addButton(page.get()), Qt::LeftButton);
  EXPECT_TRUE(f.w->ruleOpen);
  // Index -1 opens the dialog on a new rule; the edit test below gets the row's own index, 2,
  // instead.
  EXPECT_EQ(f.w->draft.index, -1);
  // SetUp called page->sync directly, not the request, so this click is the only counted sync.
  EXPECT_EQ(syncs, 1);
}

TEST_F(RulesPageTest, RowsShowEachRuleAndAreReachedByKeyboardAndScreenReaders) {
  f.threeRules();
  // The row's text below keeps this comma form unchanged.
  f.w->rules[1].TargetTag = "0010,0020";  // as a demonstration rule stores it
  sync();
  EXPECT_TRUE(ruleList(page.get())->isVisible());
  EXPECT_TRUE(child<QWidget>(page.get(), "rulesFooter")->isVisible());
  // Asserted because the checks below read rows 0 to 2.
  ASSERT_EQ(ruleList(page.get())->model()->rowCount(), 3);
  ASSERT_NE(rowWidget(page.get(), 2), nullptr);
  // The shown text joins the fields with "|": a two-digit number, name, tag, old value, new value,
  // then the action and the keyword after a middle dot.
  EXPECT_EQ(rowWidget(page.get(), 0)->shownText(),
            QStringLiteral("01|患者姓名|00100010|DOE^JOHN|ANONYMOUS|设置为新值  ·  PatientName"));
  EXPECT_EQ(rowWidget(page.get(), 1)->shownText(),
            QStringLiteral("02|患者编号|0010,0020|空值|清空值|清空值  ·  PatientID"));
  RuleRow* row = rowWidget(page.get(), 2);
  // Each control's label is a verb followed by a space and the rule's keyword.
  EXPECT_EQ(row->toggle()->accessibleName(), QStringLiteral("启用 StudyDescription"));
  EXPECT_EQ(row->edit()->toolTip(), QStringLiteral("编辑 StudyDescription"));
  EXPECT_EQ(row->remove()->toolTip(), QStringLiteral("删除 StudyDescription"));
  // keyRole carries the rule's ID, here that of the third rule.
  EXPECT_EQ(ruleList(page.get())->model()->index(2, 0).data(RuleListModel::keyRole).toString(),
            QStringLiteral("rule-3"));

  // A screen reader walking down from the page meets the list, its three row items, and in each
  // row the switch, edit and delete buttons by their labels; going up leads back the same way.
  QAccessibleInterface* list =
      accessibleNamed(QAccessible::queryAccessibleInterface(page.get()), QStringLiteral("规则列表"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->object(), ruleList(page.get()));
  EXPECT_EQ(list->role(), QAccessible::List);
  ASSERT_EQ(list->childCount(), 3);
  for (int i = 0; i < 3; ++i) {
    QAccessibleInterface* item = list->child(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    // Parent and index must agree both ways, or a reader walking back up from an item would get
    // lost.
    EXPECT_EQ(item->parent(), list);
    EXPECT_EQ(list->indexOfChild(item), i);
    // The rules vector is indexed by size_t, so the loop's int is cast.
    const QString keyword = text(f.w->rules[static_cast<std::size_t>(i)].TargetKeyword);
    EXPECT_TRUE(item->text(QAccessible::Name).contains(keyword)) << item->text(QAccessible::Name).toStdString();
    ASSERT_EQ(item->childCount(), 3);
    const QString labels[] = {QStringLiteral("启用 "), QStringLiteral("编辑 "), QStringLiteral("删除 ")};
    for (int c = 0; c < 3; ++c) {
      QAccessibleInterface* control = item->child(c);
      ASSERT_NE(control, nullptr);
      // Controls appear in the order toggle, edit, delete, matching the labels array.
      EXPECT_EQ(control->text(QAccessible::Name), labels[c] + keyword);
      EXPECT_EQ(control->parent(), item);
      EXPECT_EQ(item->indexOfChild(control), c);
    }
  }
  EXPECT_EQ(list->child(0)->child(0)->role(), QAccessible::CheckBox);
  // The first rule's toggle is a checked checkbox, as the fixture's first rule is enabled.
  EXPECT_TRUE(list->child(0)->child(0)->state().checked);
  // The accessible child is backed by the row's real delete button, not a stand-alone proxy.
  EXPECT_EQ(list->child(2)->child(2)->object(), rowWidget(page.get(), 2)->remove());

  // The controls follow the list in the tab order.
  EXPECT_TRUE(ruleList(page.get())->focusPolicy() & Qt::TabFocus);
  page->activateWindow();
  // Keyboard focus only lands in an active window; without this wait, focusWidget() could be null.
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  ruleList(page.get())->setFocus();
  // From the list, Tab walks row 0's three controls and then reaches row 1's toggle.
  const QWidget* expected[] = {rowWidget(page.get(), 0)->toggle(), rowWidget(page.get(), 0)->edit(),
                               rowWidget(page.get(), 0)->remove(), rowWidget(page.get(), 1)->toggle()};
  for (const QWidget* next : expected) {
    // Each Tab is sent to the widget focused now, so every step starts from the previous result.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
}

// A screen reader on the rule list hears the row the keyboard is on, with its number, name, tag,
// change and action: when the list takes the focus (its first row then) and at each arrow key.
// The row is the focused item; it is told as the focus where the platform tells events.
TEST_F(RulesPageTest, TheRowTheKeyboardIsOnIsHeardWhole) {
  f.threeRules();
  sync();
  page->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  // Focus starts outside the list, so focusing the list afterwards is a real change that emits
  // events.
  addButton(page.get())->setFocus();
  // Created before the focus moves, so it records the focus events that follow.
  accessibleEvents events;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ruleList(page.get()));
  // Returns the name of the first accessible row whose state is focused, or an empty string if
  // none is.
  const auto focusedRow = [list] {
    for (int i = 0; i < list->childCount(); ++i) {
      if (list->child(i)->state().focused) return list->child(i)->text(QAccessible::Name);
    }
    return QString();
  };
  // Returns the name carried by the latest Focus event, or empty if there was none.
  const auto toldLast = [&events] {
    const auto focus = events.of(QAccessible::Focus);
    return focus.empty() ? QString() : focus.back().name;
  };
  // The spoken form differs from shownText: fields are separated by spaces and commas, an arrow
  // sits between old and new value, and the tag has no comma.
  const QString first = QStringLiteral("01 患者姓名 00100010，DOE^JOHN → ANONYMOUS，设置为新值  ·  PatientName");
  const QString second = QStringLiteral("02 患者编号 00100020，空值 → 清空值，清空值  ·  PatientID");
  // A tab-reason focus puts the first row in focus.
  ruleList(page.get())->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(focusedRow(), first);
  // Event checks run only where the platform delivers events; otherwise only the focused state is
  // checked.
  if (accessibleEvents::live()) {
    // Waits up to 2000 ms, since the event can arrive after the focus state has already changed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return toldLast() == first; }, 2000)) << "after the list itself";
  }
  QTest::keyClick(ruleList(page.get()), Qt::Key_Down);
  EXPECT_EQ(focusedRow(), second);
  if (accessibleEvents::live()) {
    EXPECT_EQ(toldLast(), second);
  }
  QTest::keyClick(ruleList(page.get()), Qt::Key_Up);
  EXPECT_EQ(focusedRow(), first);
  if (accessibleEvents::live()) {
    EXPECT_EQ(toldLast(), first);
  }
  addButton(page.get())->setFocus();
  // When the list loses focus, none of its rows may report focused.
  EXPECT_EQ(focusedRow(), QString()) << "no row is focused while the list is not";
}

TEST_F(RulesPageTest, SwitchEditAndDeleteActOnTheirOwnRule) {
  f.threeRules();
  sync();
  QTest::mouseClick(rowWidget(page.get(), 1)->toggle(), Qt::LeftButton);
  EXPECT_FALSE(f.w->rules[1].Enabled);
  // Toggling counts one invalidation and clears both preview and result.
  EXPECT_EQ(f.invalidations, 1);
  EXPECT_FALSE(f.w->preview || f.w->result);
  // The toggle shows the new state only after the page is synced.
  sync();
  EXPECT_FALSE(rowWidget(page.get(), 1)->toggle()->isChecked());

  QTest::mouseClick(rowWidget(page.get(), 2)->edit(), Qt::LeftButton);
  EXPECT_TRUE(f.w->ruleOpen);
  EXPECT_EQ(f.w->draft.index, 2);
  // The draft carries the edited rule's action, not only its index.
  EXPECT_EQ(f.w->draft.action, "添加后缀");
  // Closed by hand, so the delete checks below start with no dialog open.
  f.w->ruleOpen = false;

  // Removing the middle rule keeps the last row's widget and renumbers it.
  RuleRow* last = rowWidget(page.get(), 2);
  QTest::mouseClick(rowWidget(page.get(), 1)->remove(), Qt::LeftButton);
  EXPECT_EQ(f.invalidations, 2);
  ASSERT_EQ(f.w->rules.size(), 2u);
  sync();
  ASSERT_EQ(ruleList(page.get())->model()->rowCount(), 2);
  // The same widget pointer moves up to row 1 instead of being rebuilt, and its number becomes 02.
  EXPECT_EQ(rowWidget(page.get(), 1), last);
  EXPECT_TRUE(rowWidget(page.get(), 1)->shownText().startsWith(QStringLiteral("02|检查描述")));
  EXPECT_EQ(f.w->rules[1].ID, "rule-3");
}

TEST_F(RulesPageTest, WhileAJobRunsNoControlReacts) {
  f.threeRules();
  f.w->busy = "正在写入并校验输出文件";
  sync();
  RuleRow* row = rowWidget(page.get(), 0);
  // Every control must be disabled, and clicking it must change nothing; the four checks after the
  // loop confirm that.
  for (QWidget* control :
       std::initializer_list<QWidget*>{row->toggle(), row->edit(), row->remove(), addButton(page.get())}) {
    EXPECT_FALSE(control->isEnabled());
    QTest::mouseClick(control, Qt::LeftButton);
  }
  EXPECT_EQ(f.w->rules.size(), 3u);
  EXPECT_TRUE(f.w->rules[0].Enabled);
  EXPECT_FALSE(f.w->ruleOpen);
  EXPECT_EQ(f.invalidations, 0);
}

TEST_F(RulesPageTest, OnlyRowsNewToTheListEnter) {
  f.threeRules();
  sync();
  // The list's index widget is an EnterTransition wrapping the row. qobject_cast gives null if it
  // is not one.
  auto holder = [this](int i) {
    return qobject_cast<EnterTransition*>(
        ruleList(page.get())->indexWidget(ruleList(page.get())->model()->index(i, 0)));
  };
  ASSERT_NE(holder(2), nullptr);
  // An entering row fades in through an opacity effect.
  EXPECT_NE(holder(0)->content()->graphicsEffect(), nullptr);
  // The effect is removed once a fade ends; this waits up to 5 s for the first and last rows.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !holder(0)->content()->graphicsEffect() && !holder(2)->content()->graphicsEffect(); }, 5000));
  // Adds a fourth rule and edits the first, so one sync brings one new row and one changed row.
  f.w->rules.push_back(testing::rulesFixture::made("rule-4", "00080020", "StudyDate", "DA", "clear", ""));
  f.w->rules[0].Value = "CHANGED";
  sync();
  ASSERT_EQ(ruleList(page.get())->model()->rowCount(), 4);
  EXPECT_NE(holder(3)->content()->graphicsEffect(), nullptr);
  // An edited rule's row is not replayed; only the new row gets an effect.
  EXPECT_EQ(holder(0)->content()->graphicsEffect(), nullptr) << "an edited rule keeps its row";
  EXPECT_TRUE(rowWidget(page.get(), 0)->shownText().contains(QStringLiteral("CHANGED")));

  // A value of several lines stays on the row's one line.
  f.w->rules[0].Value = "TWO\nLINES";
  sync();
  EXPECT_TRUE(rowWidget(page.get(), 0)->shownText().contains(QStringLiteral("|TWO LINES|")))
      << rowWidget(page.get(), 0)->shownText().toStdString();
}

// The rules page in the window at the smallest and the first size, and narrowed after a rule
// was added at the wide one: the list's rows are laid out for the width it has now.
class RulesPageInWindowTest : public windowTest {
 protected:
  // Gives the window's workspace a scan and the fixture's tag table, and selects the rules page
  // before the window opens.
  void SetUp() override {
    windowTest::SetUp();
    // A scan with the ID scan-1 is set on the window's workspace before it opens.
    w->scan = workspaceScan{};
    w->scan->ScanID = "scan-1";
    w->tags = fixture.w->tags;
    w->page = workspacePage::rules;
    openWindow();
    settle();
  }
  RulesPage* page() const { return child<RulesPage>(window.get(), "rulesPage"); }
  // The window may apply the size later, so this waits up to 5 s and then settles. It uses EXPECT
  // so callers can ASSERT the size themselves.
  void resizeTo(QSize size) {
    window->resize(size);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, 5000));
    settle();
  }

  // A separate workspace used only as the source of tags and rules, which are copied into the
  // window's own w.
  testing::rulesFixture fixture;
};

TEST_F(RulesPageInWindowTest, EveryTextAndControlStaysInsideAtEveryAllowedWidth) {
  // The widest, middle and narrowest sizes; the loops below visit them in this order.
  const QSize sizes[] = {{1440, 920}, {1250, 800}, {1100, 760}};
  // Without rules the empty state's sentence is shown whole, wrapped where it must be.
  for (QSize size : sizes) {
    resizeTo(size);
    ASSERT_EQ(window->size(), size);
    QLabel* sentence = nullptr;
    // Found by its exact text; if the text changes, sentence stays null and the next ASSERT fails.
    for (QLabel* l : child<QWidget>(page(), "rulesEmpty")->findChildren<QLabel*>()) {
      if (l->text() == QStringLiteral("从文件中的 Tag 列表开始，添加第一条规则。")) sentence = l;
    }
    ASSERT_NE(sentence, nullptr);
    ASSERT_TRUE(sentence->isVisible());
    // A height at least heightForWidth means no wrapped line is cut off at the bottom.
    EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width())) << size.width();
    // The width must be at least a third of the one-line text width. For example, a 900 px
    // sentence needs at least 300 px, which keeps it to about three lines.
    EXPECT_GE(sentence->width(), sentence->fontMetrics().horizontalAdvance(sentence->text()) / 3) << size.width();
    const QRect inPage(sentence->mapTo(page(), QPoint()), sentence->size());
    EXPECT_TRUE(page()->rect().contains(inPage)) << size.width();
  }

  // Rules added at the wide size, then the window narrowed and widened again.
  resizeTo(sizes[0]);
  fixture.threeRules();
  w->rules = fixture.w->rules;
  // The window's sync passes the copied rules on to the page.
  window->sync();
  settle();
  // Ends at the widest size again, to check that rows widen back after narrowing.
  for (QSize size : {sizes[0], sizes[1], sizes[2], sizes[0]}) {
    resizeTo(size);
    if (size == sizes[2]) {
      // At the narrowest size this waits up to 10 s for transitions to finish, then saves a
      // screenshot under the artifacts directory, creating it first.
      ASSERT_TRUE(QTest::qWaitFor([&] { return testing::transitionsOver(*window); }, 10000));
      QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
      EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/rules-page-three-rules-1100.png"), "PNG"));
    }
    QListView* list = ruleList(page());
    const QRect viewport = list->viewport()->rect();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << size.width();
    // Both checks hold: no horizontal bar is shown, and there is nothing to scroll to sideways.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << size.width();
    for (int i = 0; i < 3; ++i) {
      RuleRow* row = rowWidget(page(), i);
      ASSERT_NE(row, nullptr);
      ASSERT_TRUE(row->isVisible());
      // Rows may run below the list's bottom (it scrolls), never past its sides; the first is seen whole.
      const QRect rowRect(row->mapTo(list->viewport(), QPoint()), row->size());
      EXPECT_GE(rowRect.left(), viewport.left()) << size.width() << " row " << i;
      EXPECT_LE(rowRect.right(), viewport.right()) << size.width() << " row " << i;
      if (i == 0) {
        EXPECT_TRUE(viewport.contains(rowRect)) << size.width();
      }
      // An empty rectangle intersects nothing, so the first control passes the overlap check.
      QRect previous;
      for (QWidget* control : std::initializer_list<QWidget*>{row->toggle(), row->edit(), row->remove()}) {
        const QRect at(control->mapTo(list->viewport(), QPoint()), control->size());
        EXPECT_TRUE(rowRect.contains(at)) << size.width() << " row " << i;
        EXPECT_LE(at.right(), viewport.right()) << size.width() << " row " << i;
        // Only neighbours in the order toggle, edit, delete are compared for overlap.
        EXPECT_FALSE(at.intersects(previous)) << size.width();
        EXPECT_FALSE(at.isEmpty());
        previous = at;
      }
    }
  }
}

}  // namespace
}  // namespace selvane::ui

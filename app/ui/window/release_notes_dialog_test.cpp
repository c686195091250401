/*
 * Checks that the embedded notes begin with the heading block and that their newest section
 * matches the running version. It then drives the dialog inside a real `MainWindow`, built on a
 * workspace with a manual task runner and a test window. Opening happens by setting the flag and
 * calling `sync`. The tests check the block labels, the body's accessible description, the close
 * button, and that the scroll position survives closing with Escape and reopening.
 */
#include "ui/window/release_notes_dialog.h"

#include <QAccessible>
#include <QByteArray>
#include <QLabel>
#include <QLatin1Char>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <gtest/gtest.h>

#include "find_child.h"
#include "identity.h"
#include "test_window.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/window/dialog_overlay.h"
#include "ui/window/main_window.h"
#include "workspace/jobs.h"
#include "workspace/release_notes.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

// The view points into the static array behind `releaseNotesText`, so it stays valid for the whole
// process.
std::string_view notesView() {
  const QByteArray& notes = releaseNotesText();
  return {notes.constData(), static_cast<std::size_t>(notes.size())};
}

TEST(ReleaseNotesText, NewestSectionIsTheRunningVersion) {
  ASSERT_FALSE(releaseNotesText().isEmpty());
  // The newest section of the notes must name `identity::version`, so each release needs a
  // matching notes entry.
  EXPECT_EQ(newestReleaseVersion(notesView()), identity::version);
  const auto blocks = releaseNoteBlocks(notesView());
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front(), (releaseNoteBlock{true, "Selvane 更新说明"}));
}

class ReleaseNotesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = NewWorkspace({}, std::make_shared<manualTaskRunner>());
    w->SetWindow(std::make_shared<selvane::testing::testWindow>());
    window = std::make_unique<MainWindow>(*w);
    window->show();
    window->sync();
  }
  ReleaseNotesDialog* dialog() {
    // Relies on the overlay named "releaseNotesOverlay" holding a `ReleaseNotesDialog` as its
    // content; the `static_cast` checks nothing.
    return static_cast<ReleaseNotesDialog*>(child<DialogOverlay>(window.get(), "releaseNotesOverlay")->content());
  }
  std::unique_ptr<Workspace> w;
  std::unique_ptr<MainWindow> window;
};

TEST_F(ReleaseNotesDialogTest, ShowsEveryBlockAndClosesWithItsButton) {
  w->releaseNotesOpen = true;
  // The flag is set directly and then carried to the window by `sync`, the same order the app
  // follows after an operation.
  window->sync();
  ReleaseNotesDialog* d = dialog();
  ASSERT_TRUE(d->isVisible());
  auto* body = child<QScrollArea>(d, "releaseNotesBody");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->accessibleName(), QStringLiteral("更新说明正文"));

  const auto labels = body->widget()->findChildren<QLabel*>();
  // There is one label per parsed block, so the label count must equal the block count.
  // `findChildren` returns them in creation order, which matches block order.
  ASSERT_EQ(static_cast<std::size_t>(labels.size()), releaseNoteBlocks(notesView()).size());
  EXPECT_EQ(labels[0]->text(), QStringLiteral("Selvane 更新说明"));
  // The version 0.3.7 is written out here and in the version-line check below. Both must change
  // together with `identity::version`.
  EXPECT_TRUE(labels[1]->text().startsWith(QStringLiteral("0.3.7 · ")));
  EXPECT_EQ(labels[2]->text().left(2), QStringLiteral("• "));
  EXPECT_TRUE(labels[2]->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_FALSE(labels[2]->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the mouse must reach the text";
  // The body is a Tab stop: reached, a screen reader says its name and description, the notes.
  QStringList lines;
  for (const QLabel* l : labels) lines << l->text();
  EXPECT_TRUE(body->focusPolicy() & Qt::TabFocus);
  // The expected description is built the way the dialog builds it: the label texts joined by
  // newlines. Any change to how labels are added must keep the two in step.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(body)->text(QAccessible::Description), lines.join(QLatin1Char('\n')));

  EXPECT_EQ(child<QLabel>(d, "releaseNotesVersion")->text(), QStringLiteral("当前版本：0.3.7"));

  auto* close = child<SmallIconButton>(d, "releaseNotesClose");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->accessibleName(), QStringLiteral("关闭更新说明"));
  QTest::mouseClick(close, Qt::LeftButton);
  // The click runs the close operation, which clears the flag before the check.
  EXPECT_FALSE(w->releaseNotesOpen);
}

TEST_F(ReleaseNotesDialogTest, ReopensWhereTheReaderLeftIt) {
  w->releaseNotesOpen = true;
  window->sync();
  QScrollBar* bar = child<QScrollArea>(dialog(), "releaseNotesBody")->verticalScrollBar();
  // This test needs notes long enough to scroll. A maximum of 0 would leave nothing to preserve.
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum() / 2);
  const int kept = bar->value();

  QTest::keyClick(child<DialogOverlay>(window.get(), "releaseNotesOverlay"), Qt::Key_Escape);
  EXPECT_FALSE(w->releaseNotesOpen);
  // A `sync` between closing and reopening lets the window hide the dialog first. The same dialog
  // widget comes back, which is why the bar keeps its value.
  window->sync();
  w->releaseNotesOpen = true;
  window->sync();
  EXPECT_EQ(child<QScrollArea>(dialog(), "releaseNotesBody")->verticalScrollBar()->value(), kept);
}

}  // namespace
}  // namespace selvane::ui

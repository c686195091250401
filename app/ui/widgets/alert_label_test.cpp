#include "ui/widgets/alert_label.h"

#include <functional>
#include <initializer_list>

#include <QAccessible>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_events.h"

namespace selvane::ui {
namespace {

// A message is heard once as it comes and never empty: shown and given its text in one go (the
// usual sync: shown, then its text set), a new text while shown, a text set while hidden and
// shown later; cleared it hides, and the keyboard on it hears a new text as its name changing.
TEST(AlertLabelTest, EachMessageIsToldOnceAndNeverEmpty) {
  accessibleEvents events;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* other = new QPushButton(QStringLiteral("其他"), &window);
  auto* alert = new AlertLabel(12, &window);
  layout->addWidget(other);
  layout->addWidget(alert);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_FALSE(alert->isVisible()) << "nothing to say yet";

  const auto settle = [] { QTest::qWait(10); };  // a turn of the event loop between steps
  struct step {
    const char* what;
    std::function<void()> act;
    QStringList told;
  };
  const QString first = QStringLiteral("无法读取"), second = QStringLiteral("文件已改变");
  for (const step& s : std::initializer_list<step>{
           {"shown, then its text",
            [&] {
              alert->setVisible(true);
              alert->setMessage(first);
            },
            {first}},
           {"a new text while shown", [&] { alert->setMessage(second); }, {second}},
           {"the same text again", [&] { alert->setMessage(second); }, {}},
           {"cleared", [&] { alert->setMessage(QString()); }, {}},
           {"hidden, then a text",
            [&] {
              alert->setVisible(false);
              alert->setMessage(first);
            },
            {}},
           {"shown with it", [&] { alert->setVisible(true); }, {first}},
           {"hidden and cleared, then shown empty",
            [&] {
              alert->hide();
              alert->setMessage(QString());
              alert->show();
            },
            {}},
       }) {
    events.clear();
    s.act();
    settle();
    EXPECT_FALSE(alert->isVisible() && alert->text().isEmpty()) << s.what;
    if (accessibleEvents::live()) {
      EXPECT_EQ(events.notificationsShown(), s.told) << s.what;
    }
  }

  alert->setMessage(first);
  settle();
  alert->setFocus(Qt::TabFocusReason);
  events.clear();
  alert->setMessage(second);
  settle();
  if (accessibleEvents::live()) {
    EXPECT_EQ(events.notificationsShown(), QStringList{}) << "held by the keyboard: not told twice";
    ASSERT_FALSE(events.of(QAccessible::NameChanged).empty());
    EXPECT_EQ(events.of(QAccessible::NameChanged).back().name, second);
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(alert)->role(), QAccessible::Notification);
}

}  // namespace
}  // namespace selvane::ui

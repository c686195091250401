// Catches the accessibility events the widgets send, as the platform's bridge (AT-SPI on Linux)
// would be handed them, while an instance lives.
#pragma once

#include <algorithm>
#include <vector>

#include <QAccessible>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>

namespace selvane::ui {

class accessibleEvents {
 public:
  struct event {
    QAccessible::Event type;
    QPointer<QObject> object;
    QAccessible::Role role;
    QString name, description;
    QString inserted, removed;  // of a text update, insertion or removal
  };

  // Widgets tell their changes only while the platform's bridge is active: on X with the
  // accessibility bus running and QT_LINUX_ACCESSIBILITY_ALWAYS_ON set (the Xvfb run of the tests
  // that need it, ui_accessibility_xvfb), not on the offscreen platform. The bridge comes up with
  // the event loop; the handler takes its place while an instance lives.
  accessibleEvents() {
    caught().clear();
    const bool up =
        QTest::qWaitFor([] { return QAccessible::isActive(); }, QGuiApplication::platformName() == "xcb" ? 5000 : 0);
    static_cast<void>(up);  // live() says it
    QAccessible::installUpdateHandler(&accessibleEvents::take);
  }
  ~accessibleEvents() { QAccessible::installUpdateHandler(nullptr); }
  // Whether events are told at all here.
  static bool live() { return QAccessible::isActive(); }
  accessibleEvents(const accessibleEvents&) = delete;
  accessibleEvents& operator=(const accessibleEvents&) = delete;

  const std::vector<event>& all() const { return caught(); }
  void clear() { caught().clear(); }
  // What a screen reader speaks of the notifications, in order: one that comes to be shown is read
  // out by its name (AT-SPI has no alert event), an empty one as its role alone.
  QStringList notificationsShown() const {
    QStringList out;
    for (const event& e : caught()) {
      if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification) out << e.name;
    }
    return out;
  }
  // The events of a type, in the order they came.
  std::vector<event> of(QAccessible::Event type) const {
    std::vector<event> out;
    std::copy_if(caught().begin(), caught().end(), std::back_inserter(out),
                 [type](const event& e) { return e.type == type; });
    return out;
  }

 private:
  static std::vector<event>& caught() {
    static std::vector<event> events;
    return events;
  }
  static void take(QAccessibleEvent* e) {
    event out{e->type(), e->object(), QAccessible::NoRole, {}, {}, {}, {}};
    if (QAccessibleInterface* at = e->accessibleInterface()) {
      out.role = at->role();
      out.name = at->text(QAccessible::Name);
      out.description = at->text(QAccessible::Description);
    }
    if (e->type() == QAccessible::TextUpdated) {
      const auto* update = static_cast<QAccessibleTextUpdateEvent*>(e);
      out.inserted = update->textInserted();
      out.removed = update->textRemoved();
    } else if (e->type() == QAccessible::TextInserted) {
      out.inserted = static_cast<QAccessibleTextInsertEvent*>(e)->textInserted();
    } else if (e->type() == QAccessible::TextRemoved) {
      out.removed = static_cast<QAccessibleTextRemoveEvent*>(e)->textRemoved();
    }
    caught().push_back(out);
  }
};

}  // namespace selvane::ui

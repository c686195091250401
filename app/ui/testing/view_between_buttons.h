// A view between two buttons in a shown, active window, and a model of plain rows to fill it.
#pragma once

#include <QAbstractItemView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace selvane::ui {

// A view between two buttons in a shown, active window.
struct viewBetweenButtons {
  explicit viewBetweenButtons(QAbstractItemView* made) : view(made) {
    auto* col = new QVBoxLayout(&host);
    before = new QPushButton(QStringLiteral("before"), &host);
    col->addWidget(before);
    view->setParent(&host);
    col->addWidget(view);
    after = new QPushButton(QStringLiteral("after"), &host);
    col->addWidget(after);
  }
  bool show() {
    host.resize(400, 400);
    host.show();
    host.activateWindow();
    return QTest::qWaitForWindowActive(&host);
  }
  QWidget host;
  QPushButton* before = nullptr;
  QAbstractItemView* view;
  QPushButton* after = nullptr;
};

inline QStandardItemModel* rowsOf(int rows, int columns, QObject* parent) {
  auto* model = new QStandardItemModel(rows, columns, parent);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) model->setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
  }
  return model;
}

}  // namespace selvane::ui

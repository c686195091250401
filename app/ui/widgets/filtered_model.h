// A list or table over the rows of one record that a search keeps, as positions into the model's
// own reference to the record, never into workspace state that may be dropped before the view
// paints again.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QModelIndex>
#include <QObject>

namespace selvane::ui {

// The record held and the positions of its rows that are shown, in order; Base is
// QAbstractListModel or QAbstractTableModel.
template <class Base, class Record, class Position = std::size_t>
class FilteredModel : public Base {
 public:
  explicit FilteredModel(QObject* parent = nullptr) : Base(parent) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
  }

 protected:
  // Shows these positions of the record (none without one) in one reset.
  void show(std::shared_ptr<const Record> record, std::vector<Position> shown) {
    this->beginResetModel();
    assign(std::move(record), std::move(shown));
    this->endResetModel();
  }
  // The same, inside a reset that the caller began.
  void assign(std::shared_ptr<const Record> record, std::vector<Position> shown) {
    record_ = std::move(record);
    shown_ = record_ ? std::move(shown) : std::vector<Position>{};
  }
  const Record* record() const { return record_.get(); }
  const std::shared_ptr<const Record>& shared() const { return record_; }
  const std::vector<Position>& shown() const { return shown_; }
  // The position in the record of a shown row, or none.
  std::optional<Position> position(int row) const {
    if (!record_ || row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return std::nullopt;
    return shown_[static_cast<std::size_t>(row)];
  }

 private:
  std::shared_ptr<const Record> record_;
  std::vector<Position> shown_;
};

}  // namespace selvane::ui

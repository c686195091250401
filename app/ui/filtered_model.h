// The filtered models: a list or table over the rows of one record that a search keeps, as
// positions into the model's own reference to the record, never into workspace state that may be
// dropped before the view paints again. FilteredTableModel also copies the record when its
// generation moves and filters again only when the record or the query changed, so that a sync
// that changes neither costs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QStringList>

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

template <class Record>
class FilteredTableModel : public FilteredModel<QAbstractTableModel, Record> {
 public:
  FilteredTableModel(QStringList titles, QObject* parent)
      : FilteredModel<QAbstractTableModel, Record>(parent), titles_(std::move(titles)) {}

  // Answers whether the rows changed.
  bool update(const std::optional<Record>& record, std::uint64_t generation, const std::string& query) {
    const bool fresh = record ? (!this->record() || generation != generation_) : this->record() != nullptr;
    if (!fresh && query == query_) return false;
    this->beginResetModel();
    if (fresh) {
      this->assign(record ? std::make_shared<const Record>(*record) : nullptr, {});
      generation_ = generation;
      prepare(this->record());
    }
    query_ = query;
    this->assign(this->shared(), this->record() ? filter(*this->record(), query) : std::vector<std::size_t>{});
    this->endResetModel();
    return true;
  }

  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles_.size()) return {};
    return titles_[section];
  }

 protected:
  // Called with each new record (or none) before it is filtered.
  virtual void prepare(const Record*) {}
  // Positions of the record's rows that the query keeps, in order.
  virtual std::vector<std::size_t> filter(const Record& record, const std::string& query) const = 0;

 private:
  QStringList titles_;
  std::uint64_t generation_ = ~std::uint64_t{0};
  std::string query_;
};

}  // namespace selvane::ui

// A table over the rows of one workspace record that a search keeps. The record is copied when its
// generation moves (the workspace may drop it before the view paints again) and filtered again
// only when the record or the query changed, so that a sync that changes neither costs nothing.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace selvane::ui {

template <class Record>
class filteredTableModel : public QAbstractTableModel {
 public:
  filteredTableModel(QStringList titles, QObject* parent) : QAbstractTableModel(parent), titles_(std::move(titles)) {}

  // Answers whether the rows changed.
  bool update(const std::optional<Record>& record, std::uint64_t generation, const std::string& query) {
    const bool fresh = record ? (!record_ || generation != generation_) : record_ != nullptr;
    if (!fresh && query == query_) return false;
    beginResetModel();
    if (fresh) {
      record_ = record ? std::make_shared<const Record>(*record) : nullptr;
      generation_ = generation;
      prepare(record_.get());
    }
    query_ = query;
    shown_ = record_ ? filter(*record_, query) : std::vector<std::size_t>{};
    endResetModel();
    return true;
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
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
  const Record* record() const { return record_.get(); }
  // The position in the record of a shown row, or none.
  std::optional<std::size_t> position(int row) const {
    if (!record_ || row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return std::nullopt;
    return shown_[static_cast<std::size_t>(row)];
  }

 private:
  QStringList titles_;
  std::shared_ptr<const Record> record_;
  std::vector<std::size_t> shown_;
  std::uint64_t generation_ = ~std::uint64_t{0};
  std::string query_;
};

}  // namespace selvane::ui

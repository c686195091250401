// A FilteredModel table that copies its record when the record's generation moves, and filters
// again only when the record or the query changed, so that a sync that changes neither costs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QModelIndex>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "ui/widgets/filtered_model.h"

namespace selvane::ui {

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

// The workspace's one search rule, without a toolkit: the trimmed, lower-cased query as a
// substring of the lower-cased fields joined by single blanks. Filters over many rows prepare the
// query once with textMatcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "selvane_base/text_trim.h"

namespace selvane {

// Lower case of UTF-8 text for searching: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and
// full-width Latin letters; every other byte (other scripts, invalid UTF-8) is kept as it is.
void appendLower(std::string& out, std::string_view text);
std::string lowerText(std::string_view text);

using base::trimAsciiWhitespace;

class textMatcher {
 public:
  explicit textMatcher(std::string_view query);
  bool matchesAll() const { return wanted_.empty(); }
  bool operator()(std::initializer_list<std::string_view> fields) const;
  bool operator()(const std::vector<std::string_view>& fields) const;

 private:
  template <class Fields>
  bool test(const Fields& fields) const;
  std::string wanted_;
  mutable std::string joined_;  // reused between rows; a matcher belongs to one thread
};

bool matches(std::string_view query, const std::vector<std::string_view>& fields);

}  // namespace selvane

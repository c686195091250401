// The workspace's one search test: a case-insensitive substring test of the trimmed query in the
// searched fields joined by single blanks. Plain C++, so that every filter can be tested without Qt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace selvane {

// The text in lower case: ASCII and the alphabets with a plain case pairing (Latin-1, Latin
// Extended-A, Greek, Cyrillic); every other byte is kept, invalid UTF-8 included.
std::string lowerText(std::string_view text);

// Surrounding blanks, tabs and line breaks removed.
std::string_view trimmedText(std::string_view text);

// An empty or blank query matches every row.
bool matches(std::string_view query, const std::vector<std::string_view>& fields);

// The same test with the query already trimmed and lowered, for filters over many rows.
class queryMatcher {
 public:
  explicit queryMatcher(std::string_view query) : wanted_(lowerText(trimmedText(query))) {}
  bool empty() const { return wanted_.empty(); }
  bool operator()(const std::vector<std::string_view>& fields) const;

 private:
  std::string wanted_;
  mutable std::string joined_;  // reused between rows
};

}  // namespace selvane

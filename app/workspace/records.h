// The workspace's own records of the engine's batch answers (scan, tag table, preview, execution)
// and decodeModel, which reads them straight from the engine's trees: values and paths stay bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workspace/engine_types.h"

namespace selvane {

// The tags of one file, tag text to display text, in byte order of the tag text: one block of text
// and the end of every key and value in it. A scan of tens of thousands of files keeps one per file,
// so it holds no node or string object per tag.
class fileTags {
 public:
  using entry = std::pair<std::string_view, std::string_view>;  // tag, value; views into the record

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = entry;
    iterator() = default;
    iterator(const fileTags* tags, std::size_t at) : tags_(tags), at_(at) {}
    entry operator*() const { return (*tags_)[at_]; }
    entry operator[](difference_type n) const { return (*tags_)[at_ + static_cast<std::size_t>(n)]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      auto old = *this;
      ++at_;
      return old;
    }
    iterator& operator--() {
      --at_;
      return *this;
    }
    iterator operator--(int) {
      auto old = *this;
      --at_;
      return old;
    }
    iterator& operator+=(difference_type n) {
      at_ += static_cast<std::size_t>(n);
      return *this;
    }
    iterator& operator-=(difference_type n) {
      at_ -= static_cast<std::size_t>(n);
      return *this;
    }
    friend iterator operator+(iterator i, difference_type n) { return i += n; }
    friend iterator operator+(difference_type n, iterator i) { return i += n; }
    friend iterator operator-(iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const iterator& a, const iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const iterator& a, const iterator& b) { return a.at_ <=> b.at_; }

   private:
    const fileTags* tags_ = nullptr;
    std::size_t at_ = 0;
  };

  // What 32-bit offsets reach: the texts of all entries together.
  static constexpr std::size_t maxBytes = std::numeric_limits<std::uint32_t>::max();

  fileTags() = default;
  // Entries in any order; of a repeated tag the last one counts. Entries beyond maxBytes in all
  // leave the tags empty.
  fileTags(std::initializer_list<entry> entries);
  explicit fileTags(std::vector<entry> entries);

  bool empty() const { return ends_.empty(); }
  std::size_t size() const { return ends_.size() / 2; }
  entry operator[](std::size_t i) const;
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
  // The value of a tag written as the scan writes it ("00100010"); nothing when the file lacks it.
  std::optional<std::string_view> find(std::string_view tag) const;

  // One form per content: sorted, no repeats.
  friend bool operator==(const fileTags&, const fileTags&) = default;

 private:
  std::string text_;
  std::vector<std::uint32_t> ends_;  // per entry: end of its tag, end of its value
};

struct workspaceFile {
  std::string ID, Path, FileName, RelativePath;
  std::int64_t Size = 0;
  bool Valid = false;
  std::string Status, Error, Modality, PatientName, PatientID, SeriesDescription;
  fileTags Tags;
};

// The display text of one tag of a file; nothing when the file lacks it.
std::optional<std::string_view> tagValue(const workspaceFile& file, std::string_view tag);

struct workspaceScan {
  std::string ScanID;
  std::vector<std::string> Sources;
  std::int64_t Total = 0, Valid = 0, Unreadable = 0, WarningCount = 0, Studies = 0, Series = 0;
  std::vector<workspaceFile> Files;
  std::vector<std::string> Warnings;
};

struct workspaceTag {
  std::string Tag, Keyword, Name, VR;
  bool Editable = false;
  std::string Sample;
};

struct workspaceChange {
  std::string ID, FileID, FileName, Tag, Keyword;
  std::optional<std::string> Before, After;  // absent: the element was missing or removed
  std::string Status;
  // The same values as the tag lists show them (the file's character set); absent where the engine
  // sent none, and then the values themselves are shown.
  std::optional<std::string> BeforeDisplay, AfterDisplay;
};

struct workspacePreview {
  std::int64_t ChangedFiles = 0, SkippedFiles = 0, FailedFiles = 0, ChangeCount = 0;
  std::vector<workspaceChange> Changes;
  std::vector<std::string> Warnings;
};

struct workspaceOutputFile {
  std::string FileID, RelativePath, OutputPath;
};

struct workspaceFailure {
  std::string FileName, Reason;
};

struct workspaceResult {
  std::string OutputDir;
  std::int64_t Succeeded = 0, Skipped = 0, Failed = 0;
  bool Cancelled = false;
  double ElapsedMS = 0;
  std::int64_t PixelDataVerified = 0;
  bool SourceIntegrityVerified = false;
  std::string ReportPath;
  std::vector<std::string> Warnings;
  std::vector<workspaceOutputFile> Files;
  std::vector<workspaceFailure> Failures;
};

// Reads the tree into the target. Keys without a field are ignored; a missing key or a null leaves
// the field at zero; a value of the wrong type (a non-whole number where an integer is due) is an
// error. The target is left at zero on an error.
std::optional<Error> decodeModel(const Tree& source, workspaceScan& target);
std::optional<Error> decodeModel(const Tree& source, std::vector<workspaceTag>& target);
std::optional<Error> decodeModel(const Tree& source, workspacePreview& target);
std::optional<Error> decodeModel(const Tree& source, workspaceResult& target);

}  // namespace selvane

// The scan session: candidate files found under the user's sources, parsed, summarised; and the
// tag table computed from the session's summaries. A session of tens of thousands of files must fit
// a desktop, so its summaries are small typed records whose texts sit once each in a shared pool.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dicomcore/dicomcore.h"
#include "dictionary.h"

namespace dicomcore {

// Every distinct text of a session, stored once in large blocks and named by its index. Most tag
// texts of a study repeat across its files, so equal texts share one copy.
class textPool {
 public:
  using id = std::uint32_t;
  static constexpr id empty = 0;  // the empty text, always present

  textPool();
  textPool(const textPool&) = delete;
  textPool& operator=(const textPool&) = delete;

  id intern(std::string_view text);
  std::string_view operator[](id i) const { return texts_[i]; }
  std::size_t size() const { return texts_.size(); }
  // Drops the lookup index and spare capacity once no text is added any more; the texts stay.
  void seal();

 private:
  void grow();

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockFree_ = 0;  // bytes left at the end of the last block
  std::vector<std::string_view> texts_;
  std::vector<id> slots_;  // open addressing; index + 1, 0 when free
};

// One top-level element of a valid file: its tag and its display text.
struct summaryTag {
  tagNumber tag = 0;
  textPool::id text = textPool::empty;
};

// Runs of values in large chunks that never move: the store grows without copying what it holds or
// touching fresh pages twice.
template <class T>
class chunkStore {
 public:
  // Room for `count` values side by side.
  T* take(std::size_t count) {
    if (count > free_) {
      constexpr std::size_t chunk = 256 * 1024 / sizeof(T);
      const std::size_t size = std::max(chunk, count);
      chunks_.push_back(std::make_unique_for_overwrite<T[]>(size));
      next_ = chunks_.back().get();
      free_ = size;
    }
    T* at = next_;
    next_ += count;
    free_ -= count;
    return at;
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t free_ = 0;  // values left at the end of the last chunk
  T* next_ = nullptr;
};

// The elements of every valid file. The files of an archive mostly carry the same tags in the same
// order, so each distinct order of tags is kept once and a file keeps only its texts.
class tagStore {
 public:
  // The kept copy of this order of tags.
  const tagNumber* layout(std::span<const tagNumber> tags);
  // Room for the texts of a file's `count` elements.
  textPool::id* texts(std::size_t count) { return texts_.take(count); }

 private:
  chunkStore<tagNumber> layouts_;
  chunkStore<textPool::id> texts_;
  std::unordered_map<std::string_view, const tagNumber*> known_;  // by the bytes of the order
};

// One file's elements, in file order.
class tagList {
 public:
  class iterator {
   public:
    iterator(const tagNumber* tag, const textPool::id* text) : tag_(tag), text_(text) {}
    summaryTag operator*() const { return {*tag_, *text_}; }
    iterator& operator++() { return ++tag_, ++text_, *this; }
    bool operator==(const iterator& other) const { return tag_ == other.tag_; }

   private:
    const tagNumber* tag_;
    const textPool::id* text_;
  };
  tagList(const tagNumber* tags, const textPool::id* texts, std::size_t size)
      : tags_(tags), texts_(texts), size_(size) {}
  iterator begin() const { return {tags_, texts_}; }
  iterator end() const { return {tags_ + size_, texts_ + size_}; }
  std::size_t size() const { return size_; }

 private:
  const tagNumber* tags_;
  const textPool::id* texts_;
  std::size_t size_;
};

// The texts the scan tree names for a valid file, in the tree's key order.
inline constexpr std::array<tagNumber, 7> namedTags = {0x00100020, 0x00100010, 0x00081030, 0x0008103E,
                                                       0x00080060, 0x0020000D, 0x0020000E};
enum namedText : std::size_t {
  patientID,
  patientName,
  studyDescription,
  seriesDescription,
  modality,
  studyUID,
  seriesUID
};

// One candidate file. Its base name is that of its path; its tags are a slice of the session's.
struct summary {
  textPool::id id = textPool::empty, path = textPool::empty, relative = textPool::empty;
  textPool::id error = textPool::empty;   // invalid files: the reader's message
  textPool::id syntax = textPool::empty;  // valid files: the transfer syntax
  std::int64_t size = 0;
  const tagNumber* tags = nullptr;      // in the session's store
  const textPool::id* texts = nullptr;  // of those tags
  std::uint32_t tagCount = 0;
  bool valid = false, hasSequence = false;
  std::array<textPool::id, namedTags.size()> named{};
};

// What the batch operations take of a valid file.
struct scanned {
  std::string id;
  std::string path;
  std::string relative;
  const summary* record = nullptr;  // its summary, while its session lives
};

struct session;

// The valid files of a session in walk order, each handed out as a `scanned` made on the spot.
class validFiles {
 public:
  // Enough for a range-for: the batch operations only walk the files in order.
  class iterator {
   public:
    iterator(const session* s, std::size_t at) : s_(s), at_(at) {}
    scanned operator*() const;
    iterator& operator++() { return ++at_, *this; }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    const session* s_;
    std::size_t at_;
  };

  explicit validFiles(const session& s) : s_(&s) {}
  iterator begin() const { return {s_, 0}; }
  iterator end() const;
  std::size_t size() const;

 private:
  const session* s_;
};

struct session {
  std::vector<std::string> sources;
  textPool texts;
  std::vector<summary> summaries;    // every candidate, walk order
  std::vector<std::uint32_t> valid;  // positions in summaries of the valid files, walk order
  tagStore tags;                     // the valid files' elements
  validFiles files{*this};

  session() = default;
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  tagList tagsOf(const summary& s) const { return {s.tags, s.texts, s.tagCount}; }
  std::string_view text(textPool::id i) const { return texts[i]; }
};

}  // namespace dicomcore

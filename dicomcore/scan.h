// The scan session: candidate files found under the user's sources, parsed, summarised; and the
// tag table computed from the session's summaries. A session of tens of thousands of files must fit
// a desktop, so its summaries are small typed records whose texts sit once each in a shared pool.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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
  tag_t tag = 0;
  textPool::id text = textPool::empty;
};

// The elements of every valid file, each file's contiguous, in large chunks that never move: the
// store grows without copying what it holds or touching fresh pages twice.
class tagStore {
 public:
  // Room for the next file's `count` elements.
  summaryTag* take(std::size_t count);

 private:
  std::vector<std::unique_ptr<summaryTag[]>> chunks_;
  std::size_t free_ = 0;  // entries left at the end of the last chunk
  summaryTag* next_ = nullptr;
};

// The texts the scan tree names for a valid file, in the tree's key order.
inline constexpr std::array<tag_t, 7> namedTags = {0x00100020, 0x00100010, 0x00081030, 0x0008103E,
                                                   0x00080060, 0x0020000D, 0x0020000E};
enum namedText : std::size_t {
  patientId,
  patientName,
  studyDescription,
  seriesDescription,
  modality,
  studyUid,
  seriesUid
};

// One candidate file. Its base name is that of its path; its tags are a slice of the session's.
struct summary {
  textPool::id id = textPool::empty, path = textPool::empty, relative = textPool::empty;
  textPool::id error = textPool::empty;   // invalid files: the reader's message
  textPool::id syntax = textPool::empty;  // valid files: the transfer syntax
  std::int64_t size = 0;
  const summaryTag* firstTag = nullptr;  // in the session's store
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

  std::span<const summaryTag> tagsOf(const summary& s) const { return {s.firstTag, s.tagCount}; }
  std::string_view text(textPool::id i) const { return texts[i]; }
};

}  // namespace dicomcore

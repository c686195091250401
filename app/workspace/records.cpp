/*
 * Decodes tree values into the workspace's scan, tag list, preview and result records. One
 * `decoder` per call walks the tree: it keeps the first type mismatch with a dotted path such as
 * "files[2].size" and turns every later read into a no-op. `finish` then discards the half-filled
 * record, so on error the target is reset to its default. `fileTags` stores a file's tag map as
 * one string plus offsets, sorted by tag, with the last duplicate kept and lookups by binary
 * search.
 */
#include "workspace/records.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>

namespace selvane {
namespace {

// Names the value's kind for mismatch messages; any kind not listed reads as "value".
std::string kindOf(const Tree& v) {
  switch (v.type()) {
    case Tree::value_t::string: return "string";
    case Tree::value_t::boolean: return "bool";
    case Tree::value_t::number_integer:
    case Tree::value_t::number_unsigned:
    case Tree::value_t::number_float: return "number";
    case Tree::value_t::array: return "array";
    case Tree::value_t::object: return "object";
    default: return "value";
  }
}

// Walks one tree; the first type mismatch is kept and everything after it is skipped.
class decoder {
 public:
  std::optional<Error> failure;

  // For example, a string at a file's size reads "cannot decode string into files[0].size of type
  // int64".
  void mismatch(const Tree& v, const std::string& where, std::string_view expected) {
    if (!failure) {
      failure = Error{"cannot decode " + kindOf(v) + " into " + where + " of type " + std::string(expected)};
    }
  }

  void text(const Tree& v, const std::string& where, std::string& out) {
    // A null, which is also what a missing key reads as, leaves the field at its default.
    if (v.is_null() || failure) return;
    if (!v.is_string()) return mismatch(v, where, "string");
    out = v.get_ref<const std::string&>();
  }
  void optionalText(const Tree& v, const std::string& where, std::optional<std::string>& out) {
    if (v.is_null() || failure) return;
    if (!v.is_string()) return mismatch(v, where, "string");
    out = v.get_ref<const std::string&>();
  }
  void boolean(const Tree& v, const std::string& where, bool& out) {
    if (v.is_null() || failure) return;
    if (!v.is_boolean()) return mismatch(v, where, "bool");
    out = v.get<bool>();
  }
  void integer(const Tree& v, const std::string& where, std::int64_t& out) {
    if (v.is_null() || failure) return;
    // Signed integers are taken as they are; an unsigned one above the int64 maximum, such as
    // 2^63, is a mismatch.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      out = v.get<std::int64_t>();
    } else if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return mismatch(v, where, "int64");
      }
      out = static_cast<std::int64_t>(u);
    } else if (v.is_number_float()) {
      // A whole number written with a fraction part is still the same integer.
      const double d = v.get<double>();
      // The bounds are -2^63 inclusive and 2^63 exclusive, the exact int64 range as doubles; 3.0
      // gives 3, while 3.5, infinity and NaN are mismatches.
      if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        return mismatch(v, where, "int64");
      }
      out = static_cast<std::int64_t>(d);
    } else {
      mismatch(v, where, "int64");
    }
  }
  void number(const Tree& v, const std::string& where, double& out) {
    if (v.is_null() || failure) return;
    // Any number kind is accepted, integers included.
    if (!v.is_number()) return mismatch(v, where, "float64");
    out = v.get<double>();
  }
  void textList(const Tree& v, const std::string& where, std::vector<std::string>& out) {
    list(v, where, out, [this](const Tree& item, const std::string& at, std::string& s) { text(item, at, s); });
  }
  // A null value in the map becomes an empty string, and any other non-string value fails with its
  // key added to the path. The summed key and value bytes are checked against `fileTags::maxBytes`
  // before building.
  void textMap(const Tree& v, const std::string& where, fileTags& out) {
    if (v.is_null() || failure) return;
    if (!v.is_object()) return mismatch(v, where, "map");
    std::vector<fileTags::entry> entries;
    entries.reserve(v.size());
    std::size_t bytes = 0;
    for (auto it = v.begin(); it != v.end(); ++it) {
      const Tree& value = it.value();
      if (value.is_null()) {
        entries.emplace_back(it.key(), std::string_view());
      } else if (value.is_string()) {
        // The entries view the tree's strings only until the `fileTags` constructor below copies
        // them into its own text.
        entries.emplace_back(it.key(), value.get_ref<const std::string&>());
      } else {
        return mismatch(value, where + "." + it.key(), "string");
      }
      bytes += entries.back().first.size() + entries.back().second.size();
    }
    if (bytes > fileTags::maxBytes) {
      failure =
          Error{"cannot decode " + where + ": more than " + std::to_string(fileTags::maxBytes) + " bytes of tags"};
      return;
    }
    out = fileTags(std::move(entries));
  }

  template <class T, class Fn>
  void list(const Tree& v, const std::string& where, std::vector<T>& out, Fn&& each) {
    if (v.is_null() || failure) return;
    if (!v.is_array()) return mismatch(v, where, "array");
    // The output takes the array's length first, and each item is filled in place; items after a
    // failure stay default, and `finish` discards them anyway.
    out.resize(v.size());
    for (std::size_t i = 0; i < v.size() && !failure; ++i) {
      each(v[i], where + "[" + std::to_string(i) + "]", out[i]);
    }
  }

  // fn(field) looks up each key; a missing key reads as null.
  template <class Fn>
  void object(const Tree& v, const std::string& where, Fn&& fn) {
    if (v.is_null() || failure) return;
    if (!v.is_object()) return mismatch(v, where, "object");
    // One shared null value stands for every missing key, so a missing key and an explicit null
    // decode the same way.
    static const Tree none;
    fn([&v](const char* key) -> const Tree& {
      const auto it = v.find(key);
      return it == v.end() ? none : *it;
    });
  }
};

// A top-level key stands alone, while a nested one follows its parent's path: ("files[0]", "id")
// gives "files[0].id".
std::string at(const std::string& where, const char* key) {
  return where.empty() ? std::string(key) : where + "." + key;
}

// The text fields of a record, each with its key.
template <class R>
using textFields = std::initializer_list<std::pair<const char*, std::string R::*>>;

template <class R>
void readTexts(decoder& d, const std::function<const Tree&(const char*)>& key, const std::string& where,
               textFields<R> fields, R& record) {
  // Each listed key is read into its member through the member pointer, with its path built by
  // `at`.
  for (const auto& [name, member] : fields) d.text(key(name), at(where, name), record.*member);
}

void readFile(decoder& d, const Tree& v, const std::string& where, workspaceFile& f) {
  d.object(v, where, [&](auto key) {
    readTexts<workspaceFile>(d, key, where,
                             {{"id", &workspaceFile::ID},
                              {"path", &workspaceFile::Path},
                              {"fileName", &workspaceFile::FileName},
                              {"relativePath", &workspaceFile::RelativePath},
                              {"status", &workspaceFile::Status},
                              {"error", &workspaceFile::Error},
                              {"modality", &workspaceFile::Modality},
                              {"patientName", &workspaceFile::PatientName},
                              {"patientId", &workspaceFile::PatientID},
                              {"seriesDescription", &workspaceFile::SeriesDescription}},
                             f);
    d.integer(key("size"), at(where, "size"), f.Size);
    d.boolean(key("valid"), at(where, "valid"), f.Valid);
    d.textMap(key("tags"), at(where, "tags"), f.Tags);
  });
}

void readTag(decoder& d, const Tree& v, const std::string& where, workspaceTag& t) {
  d.object(v, where, [&](auto key) {
    readTexts<workspaceTag>(d, key, where,
                            {{"tag", &workspaceTag::Tag},
                             {"keyword", &workspaceTag::Keyword},
                             {"name", &workspaceTag::Name},
                             {"vr", &workspaceTag::VR},
                             {"sample", &workspaceTag::Sample}},
                            t);
    d.boolean(key("editable"), at(where, "editable"), t.Editable);
  });
}

void readChange(decoder& d, const Tree& v, const std::string& where, workspaceChange& c) {
  d.object(v, where, [&](auto key) {
    readTexts<workspaceChange>(d, key, where,
                               {{"id", &workspaceChange::ID},
                                {"fileId", &workspaceChange::FileID},
                                {"fileName", &workspaceChange::FileName},
                                {"tag", &workspaceChange::Tag},
                                {"keyword", &workspaceChange::Keyword},
                                {"status", &workspaceChange::Status}},
                               c);
    d.optionalText(key("before"), at(where, "before"), c.Before);
    d.optionalText(key("after"), at(where, "after"), c.After);
    d.optionalText(key("beforeDisplay"), at(where, "beforeDisplay"), c.BeforeDisplay);
    d.optionalText(key("afterDisplay"), at(where, "afterDisplay"), c.AfterDisplay);
  });
}

// The record is filled into a fresh value and moved in only on success; on failure the target is
// reset to its default, not left with its old contents or a partial value.
template <class T, class Fn>
std::optional<Error> finish(decoder& d, T& target, Fn&& fill) {
  T value{};
  fill(value);
  if (d.failure) {
    target = T{};
    return d.failure;
  }
  target = std::move(value);
  return std::nullopt;
}

}  // namespace

fileTags::fileTags(std::initializer_list<entry> entries) : fileTags(std::vector<entry>(entries)) {}

fileTags::fileTags(std::vector<entry> entries) {
  // The stable sort keeps equal tags in input order, so skipping all but the last of each run
  // keeps the later value. For example, (b,1), (a,x), (b,2) becomes (a,x), (b,2).
  std::stable_sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.first < b.first; });
  std::size_t bytes = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;  // a later one counts
    entries[kept++] = entries[i];
    bytes += entries[i].first.size() + entries[i].second.size();
  }
  entries.resize(kept);
  // Too large a map leaves the object with no entries.
  if (bytes > maxBytes) return;  // beyond what the offsets can reach; the decoder refuses such a file first
  text_.reserve(bytes);
  ends_.reserve(kept * 2);
  // `text_` holds each key followed by its value, and `ends_` holds two offsets per entry, the end
  // of the key and the end of the value. For example, (a,x), (bc,"") gives "axbc" and {1,2,4,4}.
  for (const auto& [tag, value] : entries) {
    text_.append(tag);
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_.append(value);
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  }
}

fileTags::entry fileTags::operator[](std::size_t i) const {
  const std::string_view all = text_;
  // Entry i starts where entry i−1's value ended. With the example above, i = 1 has start 2, key
  // end 4 and value end 4, giving ("bc","").
  const std::size_t start = i == 0 ? 0 : ends_[2 * i - 1];
  const std::size_t keyEnd = ends_[2 * i];
  return {all.substr(start, keyEnd - start), all.substr(keyEnd, ends_[2 * i + 1] - keyEnd)};
}

std::optional<std::string_view> fileTags::find(std::string_view tag) const {
  // The binary search depends on the tag order the constructor established.
  const auto it = std::lower_bound(begin(), end(), tag, [](const entry& e, std::string_view t) { return e.first < t; });
  if (it == end() || (*it).first != tag) return std::nullopt;
  return (*it).second;
}

std::optional<std::string_view> tagValue(const workspaceFile& file, std::string_view tag) {
  return file.Tags.find(tag);
}

std::optional<Error> decodeModel(const Tree& source, workspaceScan& target) {
  decoder d;
  return finish(d, target, [&](workspaceScan& s) {
    d.object(source, "scan", [&](auto key) {
      // Keys are read in order, but once one fails the rest are skipped, and `finish` clears the
      // whole scan.
      d.text(key("scanId"), "scanId", s.ScanID);
      d.textList(key("sources"), "sources", s.Sources);
      d.integer(key("total"), "total", s.Total);
      d.integer(key("valid"), "valid", s.Valid);
      d.integer(key("unreadable"), "unreadable", s.Unreadable);
      d.integer(key("warningCount"), "warningCount", s.WarningCount);
      d.integer(key("studies"), "studies", s.Studies);
      d.integer(key("series"), "series", s.Series);
      d.list(key("files"), "files", s.Files,
             [&](const Tree& v, const std::string& where, workspaceFile& f) { readFile(d, v, where, f); });
      d.textList(key("warnings"), "warnings", s.Warnings);
    });
  });
}

std::optional<Error> decodeModel(const Tree& source, std::vector<workspaceTag>& target) {
  decoder d;
  return finish(d, target, [&](std::vector<workspaceTag>& rows) {
    // The source must itself be an array; item paths read "tags[i]".
    d.list(source, "tags", rows,
           [&](const Tree& v, const std::string& where, workspaceTag& t) { readTag(d, v, where, t); });
  });
}

std::optional<Error> decodeModel(const Tree& source, workspacePreview& target) {
  decoder d;
  return finish(d, target, [&](workspacePreview& p) {
    d.object(source, "preview", [&](auto key) {
      d.integer(key("changedFiles"), "changedFiles", p.ChangedFiles);
      d.integer(key("skippedFiles"), "skippedFiles", p.SkippedFiles);
      d.integer(key("failedFiles"), "failedFiles", p.FailedFiles);
      d.integer(key("changeCount"), "changeCount", p.ChangeCount);
      d.list(key("changes"), "changes", p.Changes,
             [&](const Tree& v, const std::string& where, workspaceChange& c) { readChange(d, v, where, c); });
      d.textList(key("warnings"), "warnings", p.Warnings);
    });
  });
}

std::optional<Error> decodeModel(const Tree& source, workspaceResult& target) {
  decoder d;
  return finish(d, target, [&](workspaceResult& r) {
    d.object(source, "result", [&](auto key) {
      d.text(key("outputDir"), "outputDir", r.OutputDir);
      d.integer(key("succeeded"), "succeeded", r.Succeeded);
      d.integer(key("skipped"), "skipped", r.Skipped);
      d.integer(key("failed"), "failed", r.Failed);
      d.boolean(key("cancelled"), "cancelled", r.Cancelled);
      // The elapsed time is read as a float, so a fractional millisecond value is accepted.
      d.number(key("elapsedMs"), "elapsedMs", r.ElapsedMS);
      d.integer(key("pixelDataVerified"), "pixelDataVerified", r.PixelDataVerified);
      d.boolean(key("sourceIntegrityVerified"), "sourceIntegrityVerified", r.SourceIntegrityVerified);
      d.text(key("reportPath"), "reportPath", r.ReportPath);
      d.textList(key("warnings"), "warnings", r.Warnings);
      // Each output file is an object of three text fields; a missing field stays empty.
      d.list(key("files"), "files", r.Files, [&](const Tree& v, const std::string& where, workspaceOutputFile& f) {
        d.object(v, where, [&](auto k) {
          readTexts<workspaceOutputFile>(d, k, where,
                                         {{"fileId", &workspaceOutputFile::FileID},
                                          {"relativePath", &workspaceOutputFile::RelativePath},
                                          {"outputPath", &workspaceOutputFile::OutputPath}},
                                         f);
        });
      });
      d.list(
          key("failures"), "failures", r.Failures, [&](const Tree& v, const std::string& where, workspaceFailure& f) {
            d.object(v, where, [&](auto k) {
              readTexts<workspaceFailure>(
                  d, k, where, {{"fileName", &workspaceFailure::FileName}, {"reason", &workspaceFailure::Reason}}, f);
            });
          });
    });
  });
}

}  // namespace selvane

/*
 * Turns release-notes text into display blocks and reads the newest version from it. Both
 * functions walk the text line by line with eachLine, trim blanks and skip lines that are empty
 * after trimming.
 */
#include "workspace/release_notes.h"

namespace selvane {
namespace {

std::string_view trimmed(std::string_view s) {
  // The newline is left out because eachLine already splits on it; the \r here strips the carriage
  // return from CRLF lines.
  constexpr std::string_view blanks = " \t\r\v\f";
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

template <class Visit>
void eachLine(std::string_view notes, Visit visit) {
  while (!notes.empty()) {
    const auto end = notes.find('\n');
    visit(notes.substr(0, end));
    if (end == std::string_view::npos) break;
    notes.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<releaseNoteBlock> releaseNoteBlocks(std::string_view notes) {
  std::vector<releaseNoteBlock> blocks;
  eachLine(notes, [&](std::string_view line) {
    line = trimmed(line);
    if (line.empty()) return;
    releaseNoteBlock block;
    if (line.front() == '#') {
      block.heading = true;
      // A line of hashes only, such as ###, has no character after the hashes, so its heading text
      // is empty.
      line = trimmed(line.substr(line.find_first_not_of('#') == std::string_view::npos ? line.size()
                                                                                       : line.find_first_not_of('#')));
    }
    if (line.starts_with("- ")) {
      block.text = "\u2022 ";
      line.remove_prefix(2);
    }
    block.text += line;
    blocks.push_back(std::move(block));
  });
  return blocks;
}

std::string newestReleaseVersion(std::string_view notes) {
  std::string version;
  eachLine(notes, [&](std::string_view line) {
    line = trimmed(line);
    if (!version.empty() || !line.starts_with("##") || line.starts_with("###")) return;
    line = trimmed(line.substr(2));
    // The text is cut at the first " · ", so a line such as "## 0.3.7 · more" gives 0.3.7; without
    // the separator the whole heading is kept.
    version = std::string(line.substr(0, line.find(" \u00b7 ")));
  });
  return version;
}

}  // namespace selvane

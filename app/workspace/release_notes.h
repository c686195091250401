// The release notes as the dialog draws them: each non-blank line of the embedded text becomes a
// heading or a body block, with a "- " item shown behind a bullet.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace selvane {

struct releaseNoteBlock {
  bool heading = false;
  std::string text;
  bool operator==(const releaseNoteBlock&) const = default;
};

std::vector<releaseNoteBlock> releaseNoteBlocks(std::string_view notes);

// The version of the newest section: the first "##" heading's text up to " · " (empty without one).
std::string newestReleaseVersion(std::string_view notes);

}  // namespace selvane

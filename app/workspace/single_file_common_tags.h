// The tags of the single-file viewer's common view, in the order the view lists them: patient,
// study and series, image, then the transfer syntax.
#pragma once

#include <array>
#include <string_view>

namespace selvane {

extern const std::array<std::string_view, 24> singleFileCommonTags;

}  // namespace selvane

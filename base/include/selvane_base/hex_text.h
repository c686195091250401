// Bytes as hexadecimal text, and random names made of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace selvane::base {

enum class hexCase { lower, upper };
// Two digits a byte, the high half first.
std::string hexText(std::string_view bytes, hexCase letters = hexCase::lower);
std::string hexText(const unsigned char* data, std::size_t size, hexCase letters = hexCase::lower);

// That many bytes from the kernel's secure random source, in lower case: a name no other writer
// can guess or take first. Empty when the source fails.
std::string randomHex(std::size_t bytes);

}  // namespace selvane::base

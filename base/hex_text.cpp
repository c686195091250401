/*
 * Turns bytes into two hexadecimal digits each and builds random names from getrandom. randomHex
 * loops until its buffer is full, then hands the bytes to the pointer overload of hexText.
 */
#include "selvane_base/hex_text.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace selvane::base {

std::string hexText(const unsigned char* data, std::size_t size, hexCase letters) {
  const char* digits = letters == hexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // data is unsigned char, so both halves fall in 0 to 15 and index the table within bounds:
    // 0xAB gives 'a' then 'b'.
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0F]);
  }
  return out;
}

std::string hexText(std::string_view bytes, hexCase letters) {
  return hexText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), letters);
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  std::size_t got = 0;
  while (got < raw.size()) {
    const ssize_t n = ::getrandom(raw.data() + got, raw.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // Any failure other than EINTR answers an empty string, never a name shorter than asked.
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  return hexText(raw.data(), raw.size());
}

}  // namespace selvane::base

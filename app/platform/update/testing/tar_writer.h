// A small ustar writer for the update tests and the unpacker's fuzz seeds (plain C++).
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace selvane::testing {

// A name ending in "/" is a folder. type overrides the member type (e.g. '2' for a link) to make
// archives the installer must refuse.
struct tarMember {
  std::string name;
  std::string data;
  unsigned mode = 0644;
  char type = 0;
};

// One PAX record, "<length> <key>=<value>\n", its length counting itself.
inline std::string paxRecord(const std::string& key, const std::string& value) {
  const std::size_t rest = key.size() + value.size() + 3;  // " ", "=" and "\n"
  std::size_t length = rest + 1;
  while (std::to_string(length).size() + rest != length) ++length;
  return std::to_string(length) + " " + key + "=" + value + "\n";
}

inline std::string tarArchive(const std::vector<tarMember>& members) {
  std::string out;
  for (const auto& member : members) {
    char header[512] = {};
    const bool folder = !member.name.empty() && member.name.back() == '/';
    std::snprintf(header, 100, "%s", member.name.c_str());
    std::snprintf(header + 100, 8, "%07o", member.mode);
    std::snprintf(header + 108, 8, "%07o", 0u);
    std::snprintf(header + 116, 8, "%07o", 0u);
    std::snprintf(header + 124, 12, "%011llo", folder ? 0ull : static_cast<unsigned long long>(member.data.size()));
    std::snprintf(header + 136, 12, "%011o", 0u);
    header[156] = member.type ? member.type : (folder ? '5' : '0');
    std::memcpy(header + 257, "ustar", 6);
    // The version field is two digits without a NUL.
    std::memcpy(header + 263, "00", 2);  // NOLINT(bugprone-not-null-terminated-result)
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    std::snprintf(header + 148, 8, "%06o", sum);
    out.append(header, 512);
    if (!folder) {
      out += member.data;
      out.append((512 - member.data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace selvane::testing

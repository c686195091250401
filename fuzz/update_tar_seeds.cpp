// Seed inputs for update_tar_fuzz: small ustar archives of folders, files and entries the
// unpacker must refuse.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct member {
  std::string name, data;
  unsigned mode = 0644;
  char type = '0';
};

std::string tarOf(const std::vector<member>& members) {
  std::string out;
  for (const auto& m : members) {
    char header[512] = {};
    std::snprintf(header, 100, "%s", m.name.c_str());
    std::snprintf(header + 100, 8, "%07o", m.mode);
    std::snprintf(header + 108, 8, "%07o", 0u);
    std::snprintf(header + 116, 8, "%07o", 0u);
    std::snprintf(header + 124, 12, "%011zo", m.data.size());
    std::snprintf(header + 136, 12, "%011o", 0u);
    header[156] = m.type;
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    std::snprintf(header + 148, 8, "%06o", sum);
    out.append(header, 512);
    out += m.data;
    out.append((512 - m.data.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path out(argv[1]);
  const std::vector<std::vector<member>> archives = {
      {{"bin/", "", 0755, '5'}, {"bin/selvane", "#!/bin/sh\n", 04755}, {"lib/selvane/README", "r"}},
      {{"a", "1"}, {"a/b", "2"}},
      {{"../escape", "x"}},
      {{"bin/selvane", "", 0777, '2'}},
      {{"dev", "", 0644, '3'}},
      {{"x/", "", 01777, '5'}, {"x/y", std::string(700, 'y'), 0666}},
  };
  for (std::size_t i = 0; i < archives.size(); ++i)
    std::ofstream(out / ("seed-" + std::to_string(i) + ".tar"), std::ios::binary) << tarOf(archives[i]);
  return 0;
}

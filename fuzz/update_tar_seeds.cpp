// Seed inputs for update_tar_fuzz: small ustar archives of folders, files and entries the
// unpacker must refuse.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tar_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using selvane::testing::tarMember;
  const std::filesystem::path out(argv[1]);
  const std::vector<std::vector<tarMember>> archives = {
      {{"bin/", "", 0755}, {"bin/selvane", "#!/bin/sh\n", 04755}, {"lib/selvane/README", "r"}},
      {{"a", "1"}, {"a/b", "2"}},
      {{"../escape", "x"}},
      {{"bin/selvane", "", 0777, '2'}},
      {{"dev", "", 0644, '3'}},
      {{"x/", "", 01777}, {"x/y", std::string(700, 'y'), 0666}},
  };
  for (std::size_t i = 0; i < archives.size(); ++i)
    std::ofstream(out / ("seed-" + std::to_string(i) + ".tar"), std::ios::binary)
        << selvane::testing::tarArchive(archives[i]);
  return 0;
}

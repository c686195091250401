// Seed inputs for update_tar_fuzz: small ustar archives of folders, files and entries the
// unpacker must refuse, with GNU long-name and PAX records.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tar_writer.h"

// Writes one ustar seed archive for each entry of the list into the folder named by the single
// argument. It returns 2 unless exactly one argument is given.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using selvane::testing::tarMember;
  const std::filesystem::path out(argv[1]);
  // Each inner list becomes one archive, in order. Modes such as 04755, 0777, 01777 and 0666, the
  // '..' names and the non-file type flags give the unpacker entries it must clamp or refuse.
  const std::vector<std::vector<tarMember>> archives = {
      {{"bin/", "", 0755}, {"bin/selvane", "#!/bin/sh\n", 04755}, {"lib/selvane/README", "r"}},
      {{"a", "1"}, {"a/b", "2"}},
      {{"../escape", "x"}},
      {{"bin/selvane", "", 0777, '2'}},
      {{"dev", "", 0644, '3'}},
      {{"x/", "", 01777}, {"x/y", std::string(700, 'y'), 0666}},
      {{"./", "", 0755}, {"./bin/", "", 0755}, {"./bin/selvane", "s", 0755}},
      {{"././@LongLink", std::string(150, 'l') + '\0', 0644, 'L'}, {std::string(99, 'l'), "long"}},
      {{"PaxHeader/x", selvane::testing::paxRecord("path", "lib/" + std::string(120, 'p')), 0644, 'x'},
       {"short", "pax"}},
      {{"pax_global_header", selvane::testing::paxRecord("comment", "abc"), 0644, 'g'}, {"a", "1"}},
      {{"././@LongLink", "../escape", 0644, 'L'}, {"x", "1"}},
  };
  // Seeds are named seed-0.tar, seed-1.tar and so on by position, so reordering the list renames
  // them. Binary mode keeps the archive bytes unchanged.
  for (std::size_t i = 0; i < archives.size(); ++i)
    std::ofstream(out / ("seed-" + std::to_string(i) + ".tar"), std::ios::binary)
        << selvane::testing::tarArchive(archives[i]);
  return 0;
}

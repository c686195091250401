// Seeds for the JPEG 2000 fuzz target: the codestreams the fixture script makes with
// opj_compress, and a small codestream from the test builder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "codestream_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: j2k_seeds FOLDER\n";
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[1];
  const fs::path made = out / "made";
  const std::string command = std::string("'") + J2K_FIXTURE_SCRIPT + "' '" + made.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) {
    std::cerr << "fixture script failed\n";
    return 1;
  }
  for (const auto& entry : fs::directory_iterator(made)) {
    if (entry.path().extension() == ".j2k") fs::copy_file(entry.path(), out / entry.path().filename());
  }
  fs::remove_all(made);
  std::ofstream(out / "built.j2k", std::ios::binary) << j2ktest::Codestream{}.bytes();
  return 0;
}

// Writes seed inputs for workspace_text_fuzz into the folder given as the argument.
#include <fstream>
#include <string>

// Writes each text below to seed-0, seed-1 and so on in the folder named by the first argument.
// With no argument it returns 1; extra arguments are ignored.
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string seeds[] = {
      "{\n  \"outputDirectory\": \"/Volumes/Out\"\n}",
      "{\"outputDirectory\": null, \"x\": [1, {\"}\": \"]\"}]}  \n",
      "{\"outputDirectory\": \"/a\"}{}",
      "file:///Users/a/My%20Scans",
      "FILE://localhost/tmp/x?y#z",
      "file://user@host:1/x",
      "~/Scans",
      "'~/My\\ Scans'",
      "/.file/id=6571367.1",
  };
  int n = 0;
  for (const auto& seed : seeds) {
    std::ofstream(std::string(argv[1]) + "/seed-" + std::to_string(n++), std::ios::binary) << seed;
  }
  return 0;
}

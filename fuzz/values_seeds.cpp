// Writes seed inputs for the value-check fuzz target into the folder given as the argument.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // First byte: the VR; second: the mode (0 value, 1 VM text, 2 regular expression, 3 rule JSON).
  const std::string seeds[] = {
      std::string("\x05\x00", 2) + "20240229235960.123456+1400",
      std::string("\x0E\x00", 2) + "1.2.840.10008.1.2",
      std::string("\x09\x00", 2) + "DOE^JANE=\xE5\xBC\xA0\xE4\xB8\x89",
      std::string("\x06\x00", 2) + " -2147483648\\42",
      std::string("\x00\x01", 2) + "2-2n",
      std::string("\x00\x02", 2) + "^(\\w+)-(?P<n>\\d+)$",
      std::string("\x00\x03", 2) + R"({"id":"r","enabled":true,"targetTag":"00100010","action":"set","value":"A",)"
                                   R"("condition":null,"missingBehavior":"skip"})",
  };
  int n = 0;
  for (const auto& s : seeds) {
    std::ofstream(std::string(argv[1]) + "/seed-" + std::to_string(n++), std::ios::binary) << s;
  }
  return 0;
}

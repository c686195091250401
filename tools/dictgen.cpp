// Turns DCMTK's dicom.dic into the engine's dictionary table: standard entries only, VM text kept
// verbatim, "RETIRED_" stripped, DCMTK's internal VR codes mapped to the standard's VR lists.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct range {
  unsigned lo = 0, hi = 0;
  char restriction = 'e';  // e: even only, o: odd only, u: both; single values use 'u'
};

bool parseHex(const std::string& s, unsigned& out) {
  if (s.size() != 4) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (end != s.c_str() + 4) return false;
  out = static_cast<unsigned>(v);
  return true;
}

// "6000-60FF", "0009-o-FFFF", "0010-u-00FF" or a single "0010".
bool parseRange(const std::string& s, range& r) {
  const auto dash = s.find('-');
  if (dash == std::string::npos) {
    r.restriction = 'u';
    if (!parseHex(s, r.lo)) return false;
    r.hi = r.lo;
    return true;
  }
  std::string rest = s.substr(dash + 1);
  r.restriction = 'e';
  if (rest.size() > 2 && rest[1] == '-') {
    r.restriction = rest[0];
    rest = rest.substr(2);
  }
  return parseHex(s.substr(0, dash), r.lo) && parseHex(rest, r.hi);
}

std::vector<std::string> vrList(const std::string& code) {
  if (code == "xs") return {"US", "SS"};
  if (code == "ox" || code == "px") return {"OB", "OW"};
  if (code == "lt") return {"US", "SS", "OW"};
  if (code == "up") return {"UL"};
  if (code == "na") return {};
  return {code};
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) {
    if (!field.empty()) out.push_back(field);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: dictgen dicom.dic output.inc\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "dictgen: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream out;
  out << "// Generated from " << argv[1] << " by dictgen. Do not edit.\n";
  out << "// group lo, group hi, group restriction, element lo, element hi, element restriction,\n";
  out << "// keyword, VM text, DCMTK VR code, VR count, VRs\n";
  std::string line;
  int count = 0;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    const auto f = split(line, '\t');
    if (f.size() < 5) {
      std::cerr << "dictgen: line " << lineNo << " has " << f.size() << " fields\n";
      return 1;
    }
    const std::string& version = f[4];
    if (version.rfind("DICOM", 0) != 0) continue;  // PRIVATE, GENERIC, ILLEGAL catch-alls
    const std::string& tag = f[0];
    if (tag.size() < 11 || tag.front() != '(' || tag.back() != ')') {
      std::cerr << "dictgen: bad tag on line " << lineNo << "\n";
      return 1;
    }
    const std::string inner = tag.substr(1, tag.size() - 2);
    const auto comma = inner.find(',');
    range g, e;
    if (comma == std::string::npos || !parseRange(inner.substr(0, comma), g) ||
        !parseRange(inner.substr(comma + 1), e)) {
      std::cerr << "dictgen: bad tag on line " << lineNo << "\n";
      return 1;
    }
    std::string keyword = f[2];
    if (keyword.rfind("RETIRED_", 0) == 0) keyword = keyword.substr(8);
    const auto vrs = vrList(f[1]);
    char buf[128];
    std::snprintf(buf, sizeof buf, "{0x%04X, 0x%04X, '%c', 0x%04X, 0x%04X, '%c', ", g.lo, g.hi, g.restriction, e.lo,
                  e.hi, e.restriction);
    out << buf << '"' << keyword << "\", \"" << f[3] << "\", \"" << f[1] << "\", " << vrs.size() << ", {";
    for (std::size_t i = 0; i < 3; ++i) {
      if (i) out << ", ";
      out << '"' << (i < vrs.size() ? vrs[i] : "") << '"';
    }
    out << "}},\n";
    ++count;
  }
  if (count < 4000) {
    std::cerr << "dictgen: only " << count << " entries read; not DCMTK's dicom.dic?\n";
    return 1;
  }
  std::ofstream file(argv[2], std::ios::trunc);
  file << out.str();
  if (!file) {
    std::cerr << "dictgen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

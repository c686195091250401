// Fixtures for batch tests and benchmarks: small generated source files, rules, and an engine that
// has scanned a folder of them.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicom_builder.h"
#include "dicomcore/dicomcore.h"
#include "rule_builder.h"
#include "test_files.h"

namespace dicomtest {

struct sampleSpec {
  std::string patient = "DOE^JOHN";
  std::string study = "1.2.826.0.1.3680043.10.1";
  std::string charset;        // none when empty
  int rows = 4, columns = 4;  // 16-bit monochrome; no pixel data when 0
  char fill = 'p';

  sampleSpec& withPatient(std::string v) {
    patient = std::move(v);
    return *this;
  }
  sampleSpec& withStudy(std::string v) {
    study = std::move(v);
    return *this;
  }
  sampleSpec& withCharset(std::string v) {
    charset = std::move(v);
    return *this;
  }
  sampleSpec& withoutPixels() {
    rows = columns = 0;
    return *this;
  }
};

// A little-endian explicit file with patient, study and series tags and optional pixel data.
inline std::string sampleDicom(const sampleSpec& s = sampleSpec()) {
  fileBuilder b;
  if (!s.charset.empty()) b.text(0x00080005, "CS", s.charset);
  b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7")
      .text(0x00080018, "UI", "1.2.3.4")
      .text(0x00080060, "CS", "OT")
      .text(0x00081030, "LO", "HEAD CT")
      .text(0x00100010, "PN", s.patient)
      .text(0x00100020, "LO", "A12B3")
      .text(0x0020000D, "UI", s.study)
      .text(0x0020000E, "UI", "1.2.826.0.1.3680043.10.2");
  if (s.rows > 0) {
    b.us(0x00280002, 1).text(0x00280004, "CS", "MONOCHROME2");
    b.us(0x00280010, static_cast<std::uint16_t>(s.rows)).us(0x00280011, static_cast<std::uint16_t>(s.columns));
    b.us(0x00280100, 16).us(0x00280101, 16).us(0x00280102, 15).us(0x00280103, 0);
    const std::size_t size = static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.columns) * 2;
    b.add(explicitElement(0x7FE00010, "OW", std::string(size, s.fill)));
  }
  return b.build();
}

// A folder "src" of sources, an output folder "out" (not made), and an engine that scanned "src".
struct batchSetup {
  tempFolder dir;
  std::unique_ptr<dicomcore::Engine> engine = dicomcore::Engine::New();
  dicomcore::JobRequest request;

  std::string source(const std::string& relative, const std::string& bytes = sampleDicom()) {
    return dir.write("src/" + relative, bytes);
  }
  // Scans "src" and fills the request with two rules: a new name and a new study UID.
  dicomcore::Result<dicomcore::Tree> scan(std::vector<std::string> paths = {}) {
    if (paths.empty()) paths.push_back(dir.file("src"));
    auto tree = engine->Scan(paths, true);
    if (!tree) return tree;
    request.ScanID = (*tree)["scanId"].get<std::string>();
    request.Sources = paths;
    if (request.Rules.empty()) {
      request.Rules = {editRule("set", "00100010", "ROE^JANE", "name"),
                       editRule("generate_uid", "0020000D", {}, "uid")};
    }
    if (request.OutputDir.empty()) request.OutputDir = dir.file("out");
    request.ConflictStrategy = "error";
    return tree;
  }
};

inline ::mode_t permissions(const std::string& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace dicomtest

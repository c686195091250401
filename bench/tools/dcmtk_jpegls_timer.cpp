// DCMTK's JPEG-LS first-frame decompression, timed in a process of its own: its bundled CharLS
// fork exports the same C symbols as the CharLS the engine links, so both never share a process.
//   dcmtk_jpegls_timer FILE COUNT  ->  prints the nanoseconds of one decode
#include <chrono>
#include <cstdio>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include "../dcmtk_frame.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  DJLSDecoderRegistration::registerCodecs();
  dcmtkbench::firstFrame frame(argv[1]);
  const long count = std::stol(argv[2]);
  if (!frame.ok() || frame.decode() == 0) return 1;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    if (frame.decode() == 0) return 1;
  }
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld\n", static_cast<long long>(ns / count));
  DJLSDecoderRegistration::cleanup();
  return 0;
}

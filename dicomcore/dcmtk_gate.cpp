#include "dcmtk_gate.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrma.h>

#include "dcmtk_setup.h"

namespace dicomcore {

namespace {

// Values longer than this stay in the caller's buffer: DCMTK only records where they are.
constexpr Uint32 deferLength = 4096;

class memoryProducer final : public DcmProducer {
 public:
  memoryProducer(std::string_view bytes, gateCounters* counters) : bytes_(bytes), counters_(counters) {}
  OFBool good() const override { return OFTrue; }
  OFCondition status() const override { return EC_Normal; }
  OFBool eos() override { return pos_ >= bytes_.size(); }
  offile_off_t avail() override { return static_cast<offile_off_t>(bytes_.size() - pos_); }
  offile_off_t read(void* buf, offile_off_t buflen) override {
    const std::size_t n = take(buflen);
    if (n > 0) std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    if (counters_ != nullptr) counters_->bytesCopied += n;
    return static_cast<offile_off_t>(n);
  }
  offile_off_t skip(offile_off_t skiplen) override {
    const std::size_t n = take(skiplen);
    pos_ += n;
    if (counters_ != nullptr) counters_->bytesSkipped += n;
    return static_cast<offile_off_t>(n);
  }
  void putback(offile_off_t num) override {
    pos_ -= std::min(pos_, num > 0 ? static_cast<std::size_t>(num) : std::size_t{0});
  }

 private:
  std::size_t take(offile_off_t wanted) const {
    if (wanted <= 0) return 0;
    return std::min(static_cast<std::size_t>(wanted), bytes_.size() - pos_);
  }
  std::string_view bytes_;
  gateCounters* counters_;
  std::size_t pos_ = 0;
};

class memoryStream final : public DcmInputStream {
 public:
  memoryStream(std::string_view bytes, gateCounters* counters)
      : DcmInputStream(&producer_), producer_(bytes, counters), bytes_(bytes) {}
  DcmInputStreamFactory* newFactory() const override;

 private:
  memoryProducer producer_;
  std::string_view bytes_;
};

// A factory is what lets DCMTK defer a value instead of loading it; the gate never asks for
// a deferred value, so the streams it could create are never read.
class memoryFactory final : public DcmInputStreamFactory {
 public:
  explicit memoryFactory(std::string_view bytes) : bytes_(bytes) {}
  DcmInputStream* create() const override { return new memoryStream(bytes_, nullptr); }
  DcmInputStreamFactory* clone() const override { return new memoryFactory(bytes_); }
  // DCMTK looks at the kind only when it saves over the file it read, which the gate never does.
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

 private:
  std::string_view bytes_;
};

DcmInputStreamFactory* memoryStream::newFactory() const { return new memoryFactory(bytes_); }

std::unexpected<Error> refused() { return std::unexpected(Error{"DICOM 标准解析未通过，拒绝修改"}); }

}  // namespace

Result<void> validityGate(std::string_view bytes, gateCounters* counters) {
  prepareDcmtk();
  memoryStream in(bytes, counters);
  if (!in.good()) return refused();
  DcmFileFormat file;
  file.transferInit();
  const OFCondition status = file.read(in, EXS_Unknown, EGL_noChange, deferLength);
  file.transferEnd();
  if (status.bad() || !in.eos()) return refused();
  return {};
}

}  // namespace dicomcore

#include "dcmtk_stream.h"

#include <algorithm>
#include <cstring>

namespace dicomcore {

namespace {

// Makes a stream over the same bytes standing where the factory was asked for, which is where
// the deferred value starts.
class memoryFactory final : public DcmInputStreamFactory {
 public:
  memoryFactory(std::string_view bytes, offile_off_t offset) : bytes_(bytes), offset_(offset) {}
  DcmInputStream* create() const override {
    auto* stream = new memoryInputStream(bytes_);
    stream->skip(offset_);
    return stream;
  }
  DcmInputStreamFactory* clone() const override { return new memoryFactory(*this); }
  // DCMTK looks at the kind only when it saves over the file it read, which we never do.
  DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

 private:
  std::string_view bytes_;
  offile_off_t offset_;
};

}  // namespace

std::size_t memoryProducer::take(offile_off_t wanted) const {
  if (wanted <= 0) return 0;
  return std::min(static_cast<std::size_t>(wanted), bytes_.size() - pos_);
}

offile_off_t memoryProducer::read(void* buf, offile_off_t buflen) {
  const std::size_t n = take(buflen);
  if (n > 0) std::memcpy(buf, bytes_.data() + pos_, n);
  pos_ += n;
  if (counters_ != nullptr) counters_->bytesCopied += n;
  return static_cast<offile_off_t>(n);
}

offile_off_t memoryProducer::skip(offile_off_t skiplen) {
  const std::size_t n = take(skiplen);
  pos_ += n;
  if (counters_ != nullptr) counters_->bytesSkipped += n;
  return static_cast<offile_off_t>(n);
}

void memoryProducer::putback(offile_off_t num) {
  pos_ -= std::min(pos_, num > 0 ? static_cast<std::size_t>(num) : std::size_t{0});
}

DcmInputStreamFactory* memoryInputStream::newFactory() const { return new memoryFactory(bytes_, tell()); }

}  // namespace dicomcore

// DCMTK input stream over bytes already in memory. It hands out a factory, so the parser leaves
// every value above its read limit in the caller's buffer and loads it only on demand.
#pragma once

#include <cstdint>
#include <string_view>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcistrma.h>

namespace dicomcore {

// What a stream handed to the parser: copied bytes were read, skipped ones only passed over.
struct streamCounters {
  std::uint64_t bytesCopied = 0;
  std::uint64_t bytesSkipped = 0;
};

class memoryProducer final : public DcmProducer {
 public:
  memoryProducer(std::string_view bytes, streamCounters* counters) : bytes_(bytes), counters_(counters) {}
  OFBool good() const override { return OFTrue; }
  OFCondition status() const override { return EC_Normal; }
  OFBool eos() override { return pos_ >= bytes_.size(); }
  offile_off_t avail() override { return static_cast<offile_off_t>(bytes_.size() - pos_); }
  offile_off_t read(void* buf, offile_off_t buflen) override;
  offile_off_t skip(offile_off_t skiplen) override;
  void putback(offile_off_t num) override;

 private:
  std::size_t take(offile_off_t wanted) const;
  std::string_view bytes_;
  streamCounters* counters_;
  std::size_t pos_ = 0;
};

namespace detail {
// Lets the producer be built before the stream base that points at it.
struct producerHolder {
  memoryProducer producer;
};
}  // namespace detail

// The bytes must outlive the stream and everything parsed from it (deferred values read them).
// Counters, when given, see only this stream, not the streams its factories make.
class memoryInputStream final : private detail::producerHolder, public DcmInputStream {
 public:
  explicit memoryInputStream(std::string_view bytes, streamCounters* counters = nullptr)
      : producerHolder{memoryProducer(bytes, counters)}, DcmInputStream(&producer), bytes_(bytes) {}
  DcmInputStreamFactory* newFactory() const override;

 private:
  std::string_view bytes_;
};

}  // namespace dicomcore

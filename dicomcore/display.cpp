/*
 * Turns element values into short display texts for previews. Text values are trimmed and checked
 * against their specific character set: ASCII, UTF-8, or iconv for ISO_IR 100, GB18030 and GBK,
 * where each decoded chunk must encode back to its own bytes. They are then cut to
 * maxPreviewCharacters code points with a marker. A value that cannot be shown faithfully becomes
 * a summary of its byte count and leading bytes in hex. Numbers are joined with backslashes, and
 * floats go through formatFloat. Pixel data and binary VRs are only summarised, never expanded.
 */
#include "display.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bytes.h"
#include "selvane_base/text_trim.h"
#include "tags.h"
#include "values.h"

namespace dicomcore {

namespace {

// Appended after a cut; its own characters do not count toward the limit.
constexpr std::string_view truncationMarker = "…（值过长，已截断）";

// Bytes of the form 10xxxxxx continue a UTF-8 code point, so skipping them counts code points.
bool isContinuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// Byte offset where the code point after the first `count` code points starts; npos if the text
// has no more than `count` code points.
std::size_t cutOffset(std::string_view text, std::size_t count) {
  // For cutOffset("héllo", 2): 'h' makes seen 1, é's lead byte makes seen 2, its continuation byte
  // is skipped, and 'l' at offset 3 returns 3.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isContinuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen == count) return i;
    ++seen;
  }
  return std::string_view::npos;
}

// Other text VRs, such as CS or UI, ignore the charset and must be plain ASCII.
bool charsetApplies(std::string_view vr) {
  for (std::string_view v : {"LO", "LT", "PN", "SH", "ST", "UC", "UT"}) {
    if (v == vr) return true;
  }
  return false;
}

// iconv_open's failure value is (iconv_t)-1 by its interface.
const iconv_t noCodec = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

// iconv descriptors are not thread-safe: each thread keeps its own pair per codec, reset before
// every use.
struct codecPair {
  iconv_t decode = noCodec;
  iconv_t encode = noCodec;
  bool usable() const { return decode != noCodec && encode != noCodec; }
  // Closes only descriptors that opened; the thread_local cache runs this at thread exit.
  ~codecPair() {
    if (decode != noCodec) iconv_close(decode);
    if (encode != noCodec) iconv_close(encode);
  }
};

codecPair* codecFor(std::string_view charset) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 3> names{
      {{"ISO_IR 100", "ISO-8859-1"}, {"GB18030", "GB18030"}, {"GBK", "GBK"}}};
  // The slots match names by index. A failed iconv_open is cached as well, so later calls see
  // usable() false without opening again.
  thread_local std::array<std::unique_ptr<codecPair>, 3> cache;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].first != charset) continue;
    if (!cache[i]) {
      auto pair = std::make_unique<codecPair>();
      pair->decode = iconv_open("UTF-8", names[i].second);
      pair->encode = iconv_open(names[i].second, "UTF-8");
      cache[i] = std::move(pair);
    }
    return cache[i].get();
  }
  // nullptr means the charset is not listed, which the caller summarises with its own
  // "unsupported" label.
  return nullptr;
}

enum class decodeOutcome { ok, undecodable, lossy };

// Decodes in chunks so that a huge value never needs more than a chunk of scratch space; every
// chunk is encoded again and must give back its own bytes. Keeps only the first code points that
// a display text can show (one more, so the caller can tell the text was longer).
decodeOutcome decodeStrict(codecPair& codec, std::string_view bytes, std::string& preview) {
  constexpr std::size_t chunk = 64 * 1024;
  // Resets the descriptor's shift state, since the cached descriptor may hold state from an
  // earlier value.
  iconv(codec.decode, nullptr, nullptr, nullptr, nullptr);
  // A UTF-8 code point takes at most four bytes, and each needs at least one input byte, so four
  // times the chunk cannot overflow.
  std::vector<char> out(chunk * 4 + 16);
  // A faithful round trip gives back at most the consumed bytes. A longer result fails inside
  // iconv and is marked lossy.
  std::vector<char> back(chunk + 16);
  std::size_t kept = 0;
  bool lossy = false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t take = std::min(chunk, bytes.size() - pos);
    // EINVAL on the last chunk means the value ends mid-character. On earlier chunks the
    // unconsumed tail starts the next chunk, because pos only advances by consumed.
    const bool last = pos + take == bytes.size();
    char* in = const_cast<char*>(bytes.data() + pos);
    std::size_t inLeft = take;
    char* op = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(codec.decode, &in, &inLeft, &op, &outLeft);
    const std::size_t consumed = take - inLeft;
    // Errors other than these, such as a full output buffer after some progress, let the loop go
    // on from the consumed point.
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == EILSEQ) return decodeOutcome::undecodable;
      if (errno == EINVAL && last) return decodeOutcome::undecodable;  // cut inside a character
      if (consumed == 0) return decodeOutcome::undecodable;            // no progress possible
    } else if (r > 0) {
      // A positive result counts irreversible conversions.
      lossy = true;  // the codec substituted something
    }
    const std::string_view piece(out.data(), static_cast<std::size_t>(op - out.data()));
    // Once lossy, the round trip is skipped but decoding goes on, so a later EILSEQ still gives
    // undecodable.
    if (!lossy) {
      iconv(codec.encode, nullptr, nullptr, nullptr, nullptr);
      char* ein = const_cast<char*>(piece.data());
      std::size_t einLeft = piece.size();
      char* bp = back.data();
      std::size_t backLeft = back.size();
      const std::size_t er = iconv(codec.encode, &ein, &einLeft, &bp, &backLeft);
      const std::string_view again(back.data(), static_cast<std::size_t>(bp - back.data()));
      // Compared with exactly the bytes this chunk consumed, not the whole chunk taken.
      if (er == static_cast<std::size_t>(-1) || einLeft != 0 || er > 0 || again != bytes.substr(pos, consumed)) {
        lossy = true;  // a decode error later in the value still takes precedence
      }
    }
    // Keeps at most maxPreviewCharacters + 1 code points. With a limit of 10 and 4 kept, the piece
    // is cut after 7, kept becomes 11, and later pieces are skipped.
    if (kept <= maxPreviewCharacters) {
      const std::size_t cut = cutOffset(piece, maxPreviewCharacters + 1 - kept);
      const std::string_view keep = cut == std::string_view::npos ? piece : piece.substr(0, cut);
      for (char c : keep) {
        if (!isContinuation(static_cast<unsigned char>(c))) ++kept;
      }
      preview.append(keep);
    }
    pos += consumed;
  }
  return lossy ? decodeOutcome::lossy : decodeOutcome::ok;
}

// The false third field marks the text as a summary, not decoded content.
decodedDisplayValue fallback(std::string_view value, std::string_view label) {
  auto summary = rawTextFallback(value, label);
  return {std::move(summary.text), summary.truncated, false};
}

decodedDisplayValue decodedText(std::string_view text) {
  auto limited = limitPreviewValue(text);
  return {std::move(limited.text), limited.truncated, true};
}

// Rule for joined texts: valid UTF-8 is shown (cut), anything else summarised.
displayValue joinedTextValue(std::string_view joined) {
  // The hex summary covers the first maxSummaryBytes bytes, and truncated is set only when the
  // text is longer.
  if (validUTF8(joined)) return limitPreviewValue(joined);
  std::string text = "非 UTF-8 文本 · " + std::to_string(joined.size()) + " 字节 · " +
                     hexText(joined.substr(0, maxSummaryBytes), hexCase::upper);
  return {std::move(text), joined.size() > maxSummaryBytes};
}

// Joins numbers with "\" and stops once the text is longer than a display text can be: the
// numbers are ASCII, so the cut is the same as cutting the whole joined text.
template <class List, class Format>
displayValue joinNumbers(const List& list, Format&& format) {
  std::string joined;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) joined.push_back('\\');
    joined += format(list[i]);
    // Stops after the first number that makes the text too long; limitPreviewValue then cuts it
    // and adds the marker.
    if (joined.size() > maxPreviewCharacters) break;
  }
  return joinedTextValue(joined);
}

std::string pixelDataText(std::uint32_t length) { return "像素数据 · " + std::to_string(length) + " 字节（不展开）"; }

}  // namespace

// A text of exactly maxPreviewCharacters code points has no cut point and is returned unchanged.
displayValue limitPreviewValue(std::string_view text) {
  const std::size_t cut = cutOffset(text, maxPreviewCharacters);
  if (cut == std::string_view::npos) return {std::string(text), false};
  std::string out(text.substr(0, cut));
  out += truncationMarker;
  return {std::move(out), true};
}

displayValue rawTextFallback(std::string_view value, std::string_view label) {
  std::string text(label);
  text += " · " + std::to_string(value.size()) + " 字节 · " + hexText(value.substr(0, maxSummaryBytes), hexCase::upper);
  // The ellipsis and the truncated flag appear only when bytes were left out of the hex.
  const bool longer = value.size() > maxSummaryBytes;
  if (longer) text += "…";
  return {std::move(text), longer};
}

decodedDisplayValue inspectDecodedTextValue(std::string_view value, std::string_view vr, std::string_view charset) {
  // UI values also lose trailing NULs; other VRs lose only trailing blanks.
  const std::string_view trimmed =
      vr == "UI" ? selvane::base::trimTrailingBlanksAndNuls(value) : selvane::base::trimTrailingBlanks(value);
  const std::string_view set = charsetApplies(vr) ? charset : std::string_view();
  // Any byte of 0x80 or above in the trimmed text sends the whole untrimmed value to the summary.
  if (set.empty() || set == "ISO_IR 6" || set == "ISO 2022 IR 6") {
    for (char c : trimmed) {
      if (static_cast<unsigned char>(c) >= 0x80) return fallback(value, "非 ASCII 原始文本");
    }
    return decodedText(trimmed);
  }
  if (set == "ISO_IR 192") {
    if (!validUTF8(trimmed)) return fallback(value, "无效 UTF-8 原始文本");
    return decodedText(trimmed);
  }
  // An unlisted charset and a listed one whose iconv_open failed get different labels.
  codecPair* codec = codecFor(set);
  if (!codec) return fallback(value, "未支持字符集的原始文本");
  if (!codec->usable()) return fallback(value, "无法解码的原始文本");
  std::string preview;
  // preview holds at most one code point beyond the limit, so decodedText can still tell the value
  // was longer and add the marker.
  switch (decodeStrict(*codec, trimmed, preview)) {
    case decodeOutcome::undecodable: return fallback(value, "无法解码的原始文本");
    case decodeOutcome::lossy: return fallback(value, "无法无损解码的原始文本");
    case decodeOutcome::ok: break;
  }
  return decodedText(preview);
}

displayValue inspectTextValue(std::string_view value, std::string_view vr, std::string_view charset) {
  auto decoded = inspectDecodedTextValue(value, vr, charset);
  return {std::move(decoded.text), decoded.truncated};
}

std::string_view inspectTextView(std::string_view value, std::string_view vr, std::string_view charset,
                                 std::string& scratch) {
  const std::string_view trimmed =
      vr == "UI" ? selvane::base::trimTrailingBlanksAndNuls(value) : selvane::base::trimTrailingBlanks(value);
  // Short pure-ASCII text is returned as a view into value with no copy, so the result lives only
  // as long as value does.
  const bool plain = trimmed.size() <= maxPreviewCharacters && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
                       return static_cast<unsigned char>(c) < 0x80;
                     });
  if (plain) {
    // Every supported set holds ASCII as itself; an unsupported one summarises even ASCII.
    const std::string_view set = charsetApplies(vr) ? charset : std::string_view();
    // ASCII stands as itself in every supported set. An unsupported or unopenable set goes on to
    // the full path for its summary.
    if (set.empty() || set == "ISO_IR 6" || set == "ISO 2022 IR 6" || set == "ISO_IR 192") return trimmed;
    if (const codecPair* codec = codecFor(set); codec && codec->usable()) return trimmed;
  }
  // The returned view points into scratch and stays valid until scratch changes.
  scratch = inspectTextValue(value, vr, charset).text;
  return scratch;
}

std::string formatFloat(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  std::array<char, 64> buf{};
  // Scientific format gives the shortest digits that read back to the same double; only the
  // exponent decides the layout below.
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  const std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  // The '+' is skipped before parsing the exponent.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  std::string out = negative ? "-" : "";
  // Outside 1e-4 to 1e5 the value stays in exponent form: 1e6 gives "1e+06", 1.5e-7 gives
  // "1.5e-07".
  if (exponent < -4 || exponent > 5) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    const int absExp = exponent < 0 ? -exponent : exponent;
    // The exponent always has at least two digits.
    if (absExp < 10) out += "0";
    out += std::to_string(absExp);
    return out;
  }
  if (exponent < 0) {
    // For 0.00012 the exponent is -4, so "0." plus three zeros plus "12".
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    return out;
  }
  // For 1234.5 the digits are "12345" and the exponent 3, so 4 integer digits give "1234.5". For
  // 120000 the digits "12" are padded to "120000".
  const auto intDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= intDigits) {
    out += digits + std::string(intDigits - digits.size(), '0');
  } else {
    out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
  }
  return out;
}

bool binaryVR(std::string_view vr) {
  for (std::string_view v : {"OB", "OD", "OF", "OL", "OV", "OW", "UN"}) {
    if (v == vr) return true;
  }
  return false;
}

displayValue tagDisplayValue(const parsedElement& element) {
  const tagNumber t = element.tag;
  // Pixel data is caught either by its tag or by the parser's kind, and only its length is shown.
  if (t == pixelDataTag || t == floatPixelDataTag || t == doublePixelDataTag ||
      element.kind == parsedElement::kind::pixelData)
    return {pixelDataText(element.length), false};
  // Decided by the VR, not by how the parser typed the value: overlay, curve or float data whose
  // bytes happen to be valid UTF-8 must not be listed as text.
  if (element.kind == parsedElement::kind::bytes || binaryVR(element.vr)) {
    // A texts-kind element with a binary VR takes its bytes from texts, because bytes is not the
    // field it was parsed into.
    const std::string_view b = element.kind == parsedElement::kind::texts ? element.texts : element.bytes;
    std::string text = "二进制 · " + std::to_string(b.size()) + " 字节";
    // An empty value shows only its zero byte count, with no hex part.
    if (!b.empty()) text += " · " + hexText(b.substr(0, maxSummaryBytes), hexCase::upper);
    const bool longer = b.size() > maxSummaryBytes;
    if (longer) text += "…";
    return {std::move(text), longer};
  }
  switch (element.kind) {
    case parsedElement::kind::texts: return joinedTextValue(element.texts);
    case parsedElement::kind::integers:
      // std::visit covers each integer width held in the variant; each entry is printed with
      // to_string.
      return std::visit([](const auto& list) { return joinNumbers(list, [](auto v) { return std::to_string(v); }); },
                        element.integers);
    case parsedElement::kind::floats:
      return std::visit(
          [](const auto& list) {
            return joinNumbers(list, [](auto v) { return formatFloat(static_cast<double>(v)); });
          },
          element.floats);
    case parsedElement::kind::bytes:
    case parsedElement::kind::pixelData:
    case parsedElement::kind::other: break;
  }
  // Reached by the other kind, since bytes and pixel data have already returned above.
  return {element.vr + " · " + std::to_string(element.length) + " 字节（不展开）", false};
}

}  // namespace dicomcore

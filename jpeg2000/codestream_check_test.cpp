// The codestream pre-check: one rule patched at a time on a small valid codestream, and the
// work budget at its boundaries.
#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codestream_builder.h"
#include "j2kbridge.h"
#include "j2kbridge_internal.h"

// GCC 12 warns on designated initialisers that leave members to their defaults, which is the
// point of the builder.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace j2ktest;

// Views the string's bytes as unsigned for the C interface, without copying.
const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Acceptance needs both checks: the SIZ against the structure the builder declares, and the full
// codestream walk. A case expecting refusal passes if either one refuses.
bool accepted(const Codestream& c) {
  const std::string b = c.bytes();
  return dcm_valid_siz(bytesOf(b), b.size(), c.argRows(), c.argColumns(), c.argBitsStored(),
                       c.argPixelRepresentation()) &&
         dcm_valid_codestream(bytesOf(b), b.size());
}

// Starts from the builder's COD defaults (5 levels, 64 x 64 code-blocks, one layer) and applies
// one change.
Cod codWith(const std::function<void(Cod&)>& f) {
  Cod c;
  f(c);
  return c;
}

// COM segments until the main header counts `total` bytes.
void fillMainHeader(Codestream& c, std::size_t total) {
  // 67 bytes are already in the main header: 45 for SOC and SIZ, 14 for COD and 8 for QCD. Each
  // COM added counts n bytes, 4 of them marker and length. total must be at least 67.
  std::size_t left = total - 67;
  while (left > 0) {
    // 65537 is the largest segment: Lcom 65535 plus the marker. Taking it whole only when more
    // than 65541 remain leaves at least 5 bytes for the next segment.
    std::size_t n = left > 65537 + 4 ? 65537 : left;
    // When the remainder is between 65538 and 65541 it is split in two halves, so no COM ends up
    // shorter than its 4 header bytes.
    if (n > 65537) n = left / 2;
    c.main.push_back(segment(0xFF64, std::string(n - 4, 'c')));
    left -= n;
  }
}

// A single-tile image whose code-block estimate is (2 + width / 4) x (2 + height / 4): one
// resolution, 4 x 4 code-blocks, no precincts.
void smallBlocks(Codestream& c, std::uint32_t width, std::uint32_t height) {
  // One tile covers the whole image, so the whole estimate comes from one tile.
  c.xsiz = c.xtsiz = width;
  c.ysiz = c.ytsiz = height;
  // Levels 0 gives one resolution, and exponents 0 give 4 x 4 code-blocks. The default precinct
  // exponent 15 gives one precinct, hence the (2 + w/4) x (2 + h/4) estimate.
  c.main = {codWith([](Cod& d) { d.coding.levels = 0, d.coding.cbw = 0, d.coding.cbh = 0; }).bytes(), qcd()};
}

// One table row: a readable name, a change applied to a default Codestream, and the expected
// result of accepted().
struct Case {
  const char* name;
  std::function<void(Codestream&)> mutate;
  bool accepted;
};

// The unchanged builder is a valid 64 x 48 single-tile codestream, and each row alters one field
// so that only one rule decides.
const Case cases[] = {
    {"valid", [](Codestream&) {}, true},
    // SIZ at its fixed place
    {"44 bytes", [](Codestream& c) { c.finish = [](std::string& b) { b.resize(44); }; }, false},
    {"no SOC", [](Codestream& c) { c.soc = 0xFF4E; }, false},
    {"SIZ not first", [](Codestream& c) { c.sizMarker = 0xFF52; }, false},
    {"three components", [](Codestream& c) { c.lsiz = 47, c.csiz = 3, c.sizExtra = "\x0B\x01\x01\x0B\x01\x01"; },
     false},
    {"two components, Lsiz 41", [](Codestream& c) { c.csiz = 2; }, false},
    {"Xsiz top bit",
     [](Codestream& c) { c.xsiz = 0x80000040u, c.xosiz = 0x80000000u, c.xtosiz = 0x80000000u, c.columns = 64; }, false},
    {"Ysiz top bit",
     [](Codestream& c) { c.ysiz = 0x80000030u, c.yosiz = 0x80000000u, c.ytosiz = 0x80000000u, c.rows = 48; }, false},
    {"Xsiz = XOsiz", [](Codestream& c) { c.xosiz = 64, c.xtosiz = 64, c.columns = 64; }, false},
    {"columns differ", [](Codestream& c) { c.columns = 63; }, false},
    {"rows differ", [](Codestream& c) { c.rows = 49; }, false},
    {"image offset 10, Xsiz 522 is 512 columns",
     [](Codestream& c) { c.xsiz = 522, c.xosiz = 10, c.xtsiz = 522, c.columns = 512; }, true},
    {"XTsiz 0", [](Codestream& c) { c.xtsiz = 0; }, false},
    {"XTsiz 8193", [](Codestream& c) { c.xtsiz = 8193; }, false},
    {"XTsiz 8192", [](Codestream& c) { c.xtsiz = 8192; }, true},
    {"YTsiz 8193", [](Codestream& c) { c.ytsiz = 8193; }, false},
    {"tile area 8192 x 2048", [](Codestream& c) { c.xtsiz = 8192, c.ytsiz = 2048; }, true},
    {"tile area 8192 x 2049", [](Codestream& c) { c.xtsiz = 8192, c.ytsiz = 2049; }, false},
    {"XTOsiz > XOsiz", [](Codestream& c) { c.xsiz = 74, c.xosiz = 10, c.xtosiz = 11; }, false},
    {"first tile ends at XOsiz",
     [](Codestream& c) {
       // With xtsiz 10, tile 0 spans 0..10 and ends exactly at XOsiz 10, which the geometry
       // refuses.
       c.xsiz = 74, c.xosiz = 10, c.xtsiz = 10;
       // Isot 1 names a tile that exists among the 8, so only the geometry rule can cause the
       // refusal.
       c.tileParts[0].isot = 1;
     },
     false},
    {"first tile covers XOsiz", [](Codestream& c) { c.xsiz = 74, c.xosiz = 10, c.xtsiz = 11; }, true},
    {"YTOsiz > YOsiz", [](Codestream& c) { c.ysiz = 58, c.yosiz = 10, c.ytosiz = 11; }, false},
    {"signed 12 bits", [](Codestream& c) { c.ssiz = 0x8B; }, true},
    {"signed codestream, unsigned image", [](Codestream& c) { c.ssiz = 0x8B, c.pixelRepresentation = 0; }, false},
    {"unsigned codestream, signed image", [](Codestream& c) { c.pixelRepresentation = 1; }, false},
    {"precision differs", [](Codestream& c) { c.bitsStored = 10; }, false},
    {"XRsiz 2", [](Codestream& c) { c.xrsiz = 2; }, false},
    {"YRsiz 2", [](Codestream& c) { c.yrsiz = 2; }, false},
    {"64 x 64 tiles of one pixel",
     [](Codestream& c) {
       // 64 x 64 one-pixel tiles are exactly the 4096-tile limit.
       c.xsiz = c.ysiz = 64, c.xtsiz = c.ytsiz = 1;
       // Levels 0 keeps each one-pixel tile at 9 estimated code-blocks, 36,864 in all, so only the
       // tile count is at stake.
       c.main = {codWith([](Cod& d) { d.coding.levels = 0; }).bytes(), qcd()};
     },
     true},
    {"65 x 64 tiles", [](Codestream& c) { c.xsiz = 65, c.ysiz = 64, c.xtsiz = c.ytsiz = 1; }, false},
    {"4097 tiles across", [](Codestream& c) { c.xsiz = 4097, c.xtsiz = 1, c.ysiz = c.ytsiz = 1; }, false},
    // main header
    {"TLM, QCD, QCC, CRG and COM",
     [](Codestream& c) {
       // Each marker gets a 2-byte body; the walk skips these bodies without reading them.
       for (std::uint32_t m : {0xFF55u, 0xFF5Du, 0xFF63u, 0xFF64u})
         c.main.push_back(segment(m, std::string("\x00\x01", 2)));
     },
     true},
    {"POC", [](Codestream& c) { c.main.push_back(segment(0xFF5F, std::string(7, '\0'))); }, false},
    {"PPM", [](Codestream& c) { c.main.push_back(segment(0xFF60, std::string(4, '\0'))); }, false},
    {"RGN", [](Codestream& c) { c.main.push_back(segment(0xFF5E, std::string(3, '\0'))); }, false},
    {"FF 54", [](Codestream& c) { c.main.push_back(segment(0xFF54, "")); }, false},
    {"CAP", [](Codestream& c) { c.main.push_back(segment(0xFF50, std::string(6, '\0'))); }, false},
    {"second SIZ", [](Codestream& c) { c.main.push_back(segment(0xFF51, std::string(39, '\0'))); }, false},
    {"segment length 1", [](Codestream& c) { c.main.push_back(be16(0xFF64) + be16(1)); }, false},
    {"segment past the end", [](Codestream& c) { c.main.push_back(be16(0xFF64) + be16(200)); }, false},
    {"no COD", [](Codestream& c) { c.main = {qcd()}; }, false},
    {"second COD", [](Codestream& c) { c.main.push_back(Cod{}.bytes()); }, false},
    {"COD body of 9 bytes", [](Codestream& c) { c.main[0] = segment(0xFF52, std::string("\0\0\0\1\0\5\4\4\0", 9)); },
     false},
    {"Scod 7 with precincts",
     [](Codestream& c) {
       // Scod 7 sets the precinct flag among its bits, so six precinct bytes follow for 5 levels.
       // 0x77 gives PPx = PPy = 7.
       c.main[0] =
           codWith([](Cod& d) { d.scod = 7, d.coding.precincts = {0x77, 0x77, 0x77, 0x77, 0x77, 0x77}; }).bytes();
     },
     true},
    {"Scod 8", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.scod = 8; }).bytes(); }, false},
    {"progression 5", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.progression = 5; }).bytes(); }, false},
    {"0 layers", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.layers = 0; }).bytes(); }, false},
    {"32 layers", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.layers = 32; }).bytes(); }, true},
    {"33 layers", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.layers = 33; }).bytes(); }, false},
    {"component transform", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.mct = 1; }).bytes(); }, false},
    {"15 levels", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.coding.levels = 15; }).bytes(); }, true},
    {"16 levels", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.coding.levels = 16; }).bytes(); }, false},
    {"code-block width exponent 11",
     [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.coding.cbw = 9, d.coding.cbh = 0; }).bytes(); }, false},
    {"code-block exponents 13",
     [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.coding.cbw = 5, d.coding.cbh = 4; }).bytes(); }, false},
    {"code-block exponents 12",
     [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.coding.cbw = 6, d.coding.cbh = 2; }).bytes(); }, true},
    {"code-block style 63", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.coding.style = 63; }).bytes(); },
     true},
    {"code-block style 64 (high-throughput)",
     [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.coding.style = 64; }).bytes(); }, false},
    {"wavelet 2", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.coding.wavelet = 2; }).bytes(); }, false},
    {"precinct flag without sizes", [](Codestream& c) { c.main[0] = codWith([](Cod& d) { d.scod = 1; }).bytes(); },
     false},
    {"sizes without the precinct flag",
     [](Codestream& c) {
       // Precinct bytes without Scod bit 0 make SPcod 11 bytes where exactly 5 are required.
       c.main[0] = codWith([](Cod& d) { d.coding.precincts = {0x77, 0x77, 0x77, 0x77, 0x77, 0x77}; }).bytes();
     },
     false},
    {"one precinct size short",
     [](Codestream& c) {
       // Five precinct bytes for six resolutions fail the exact-length rule.
       c.main[0] = codWith([](Cod& d) { d.scod = 1, d.coding.precincts = {0x77, 0x77, 0x77, 0x77, 0x77}; }).bytes();
     },
     false},
    {"PPx 0 at resolution 0",
     [](Codestream& c) {
       // 0x70 is PPx 0, PPy 7 at resolution 0, the one place a zero exponent is allowed.
       c.main[0] =
           codWith([](Cod& d) { d.scod = 1, d.coding.precincts = {0x70, 0x77, 0x77, 0x77, 0x77, 0x77}; }).bytes();
     },
     true},
    {"PPx 0 at resolution 1",
     [](Codestream& c) {
       c.main[0] =
           codWith([](Cod& d) { d.scod = 1, d.coding.precincts = {0x77, 0x70, 0x77, 0x77, 0x77, 0x77}; }).bytes();
     },
     false},
    {"PPy 0 at resolution 5",
     [](Codestream& c) {
       c.main[0] =
           codWith([](Cod& d) { d.scod = 1, d.coding.precincts = {0x77, 0x77, 0x77, 0x77, 0x77, 0x07}; }).bytes();
     },
     false},
    {"COC", [](Codestream& c) { c.main.push_back(Coc{}.bytes()); }, true},
    {"COC before COD", [](Codestream& c) { c.main.insert(c.main.begin(), Coc{}.bytes()); }, false},
    {"COC for component 1", [](Codestream& c) { c.main.push_back(Coc{.component = 1}.bytes()); }, false},
    {"two COCs",
     [](Codestream& c) {
       c.main.push_back(Coc{}.bytes());
       c.main.push_back(Coc{}.bytes());
     },
     false},
    {"Scoc 2", [](Codestream& c) { c.main.push_back(Coc{.scoc = 2}.bytes()); }, false},
    {"COC body of 6 bytes", [](Codestream& c) { c.main.push_back(segment(0xFF53, std::string("\0\0\5\4\4\0", 6))); },
     false},
    {"COC with precincts, PPx 0 at resolution 1",
     [](Codestream& c) {
       // The COC has 1 level and two precinct bytes; the second, 0x50, has PPx 0 at resolution 1.
       c.main.push_back(Coc{.scoc = 1, .coding = {.levels = 1, .precincts = {0x55, 0x50}}}.bytes());
     },
     false},
    // The main header counts 45 + COD 14 + QCD 8 bytes; the tile-part adds SOT 12 and SOD 2.
    {"header bytes 1,048,576 at SOD", [](Codestream& c) { fillMainHeader(c, 1048576 - 14); }, true},
    {"header bytes 1,048,577 at SOD", [](Codestream& c) { fillMainHeader(c, 1048576 - 13); }, false},
    {"main header bytes 1,048,577", [](Codestream& c) { fillMainHeader(c, 1048577); }, false},
    {"header bytes 1,048,577 at a tile-part COM",
     [](Codestream& c) {
       // The main header ends at 1,048,559. SOT brings the count to 1,048,571 and the 6-byte
       // tile-part COM to 1,048,577, so the cap is crossed before SOD.
       fillMainHeader(c, 1048576 - 12 - 6 + 1);
       c.tileParts[0].header = segment(0xFF64, std::string("\x00\x01", 2));
     },
     false},
    // tile-parts
    {"Psot 0 on the last tile-part", [](Codestream& c) { c.tileParts[0].psot = 0; }, true},
    {"Psot 0 and EOC 00",
     [](Codestream& c) {
       // Psot 0 makes the tile-part run to the end, so the end-of-data pad and EOC handling
       // decides.
       c.tileParts[0].psot = 0;
       c.tail += byte(0);
     },
     true},
    {"Psot 0 and EOC FF",
     [](Codestream& c) {
       c.tileParts[0].psot = 0;
       c.tail += byte(0xFF);
     },
     true},
    {"Psot 0 and EOC FF FF",
     [](Codestream& c) {
       // Only one pad byte is dropped, which leaves D9 FF as the last two bytes instead of EOC.
       c.tileParts[0].psot = 0;
       c.tail += byte(0xFF) + byte(0xFF);
     },
     false},
    {"Psot 0 and EOC 00 FF",
     [](Codestream& c) {
       c.tileParts[0].psot = 0;
       c.tail += byte(0) + byte(0xFF);
     },
     false},
    {"Psot 0 and EOC 01",
     [](Codestream& c) {
       c.tileParts[0].psot = 0;
       c.tail += byte(1);
     },
     false},
    {"Psot 0 and a pad byte without EOC",
     [](Codestream& c) {
       // The lone FF is dropped as a pad, and the bytes before it are tile data, not EOC.
       c.tileParts[0].psot = 0;
       c.tail = byte(0xFF);
     },
     false},
    {"Psot 0 without EOC",
     [](Codestream& c) {
       c.tileParts[0].psot = 0;
       c.tail = "";
     },
     false},
    {"Psot 0, EOC right after SOD",
     [](Codestream& c) {
       // SOD then EOC leaves exactly 4 bytes after the SOD position, the minimum allowed.
       c.tileParts[0].psot = 0;
       c.tileParts[0].data = "";
     },
     true},
    {"Psot 0, SOD ends the codestream",
     [](Codestream& c) {
       // Only SOD's 2 bytes remain, too few for EOC.
       c.tileParts[0].psot = 0;
       c.tileParts[0].data = "";
       c.tail = "";
     },
     false},
    {"Psot 13", [](Codestream& c) { c.tileParts[0].psot = 13; }, false},
    {"Psot 14",
     [](Codestream& c) {
       // Empty data makes the first tile-part exactly 14 bytes (SOT 12 + SOD 2). A default
       // tile-part follows it.
       c.tileParts[0].data = "";
       c.tileParts.push_back(TilePart{});
     },
     true},
    {"Psot past the end", [](Codestream& c) { c.tileParts[0].psot = 12 + 2 + 10 + 3; }, false},
    {"Lsot 11", [](Codestream& c) { c.tileParts[0].lsot = 11; }, false},
    {"Isot = number of tiles",
     [](Codestream& c) {
       // XTsiz 32 on 64 columns makes 2 tiles, so Isot 2 is out of range.
       c.xtsiz = 32;
       c.tileParts[0].isot = 2;
     },
     false},
    {"Isot = last tile",
     [](Codestream& c) {
       c.xtsiz = 32;
       c.tileParts[0].isot = 1;
     },
     true},
    {"PLT, QCD, QCC and COM in a tile-part",
     [](Codestream& c) {
       // The tile-part header allows these four markers, each with a 2-byte body.
       for (std::uint32_t m : {0xFF58u, 0xFF5Cu, 0xFF5Du, 0xFF64u})
         c.tileParts[0].header += segment(m, std::string("\x00\x01", 2));
     },
     true},
    {"COD in a tile-part", [](Codestream& c) { c.tileParts[0].header = Cod{}.bytes(); }, false},
    {"COC in a tile-part", [](Codestream& c) { c.tileParts[0].header = Coc{}.bytes(); }, false},
    {"POC in a tile-part", [](Codestream& c) { c.tileParts[0].header = segment(0xFF5F, std::string(7, '\0')); }, false},
    {"tile-part segment past the tile-part", [](Codestream& c) { c.tileParts[0].header = be16(0xFF64) + be16(40); },
     false},
    {"no SOD",
     [](Codestream& c) {
       // Without SOD, the COM is read as a header segment, and the walk reaches the tile-part's
       // end without finding SOD.
       c.tileParts[0].sod = false;
       c.tileParts[0].data = segment(0xFF64, std::string("\x00\x01", 2));
     },
     false},
    {"no tile-part", [](Codestream& c) { c.tileParts.clear(); }, false},
    {"no EOC", [](Codestream& c) { c.tail = ""; }, false},
    {"EOC 00", [](Codestream& c) { c.tail += byte(0); }, true},
    {"EOC FF", [](Codestream& c) { c.tail += byte(0xFF); }, true},
    {"EOC 00 00", [](Codestream& c) { c.tail += byte(0) + byte(0); }, false},
    {"EOC FF FF", [](Codestream& c) { c.tail += byte(0xFF) + byte(0xFF); }, false},
    {"EOC FF 00", [](Codestream& c) { c.tail += byte(0xFF) + byte(0); }, false},
    {"EOC 01", [](Codestream& c) { c.tail += byte(1); }, false},
    {"EOC FE", [](Codestream& c) { c.tail += byte(0xFE); }, false},
    {"EOC D9", [](Codestream& c) { c.tail += byte(0xD9); }, false},
    {"a marker other than SOT after a tile-part", [](Codestream& c) { c.tail = be16(0xFF64) + be16(2) + be16(0xFFD9); },
     false},
    {"one byte after the tile-parts", [](Codestream& c) { c.tail = byte(0xFF); }, false},
    {"16,384 tile-parts", [](Codestream& c) { c.tileParts.assign(16384, TilePart{.data = ""}); }, true},
    {"16,385 tile-parts", [](Codestream& c) { c.tileParts.assign(16385, TilePart{.data = ""}); }, false},
    // work budget
    {"code-block estimate 131,072", [](Codestream& c) { smallBlocks(c, 1016, 2040); }, true},
    {"code-block estimate 131,328", [](Codestream& c) { smallBlocks(c, 1016, 2044); }, false},
    {"64 x 64 code-blocks on the same image",
     [](Codestream& c) {
       // The default 64 x 64 code-blocks at levels 0 bring the same image down to (2 + 16) * (2 +
       // 32) = 612.
       smallBlocks(c, 1016, 2044);
       c.main[0] = Cod{.coding = {.levels = 0}}.bytes();
     },
     true},
    {"4 x 4 code-blocks from a COC",
     [](Codestream& c) {
       // The COC after the COD brings back 4 x 4 blocks, and its coding wins: (2 + 254) * (2 +
       // 511) = 131,328, over the cap.
       smallBlocks(c, 1016, 2044);
       c.main = {Cod{.coding = {.levels = 0}}.bytes(), qcd(), Coc{.coding = {.levels = 0, .cbw = 0, .cbh = 0}}.bytes()};
     },
     false},
    {"4096 x 4096 as one tile (estimate 17,932)",
     [](Codestream& c) {
       // One 4096 x 4096 tile with the default 5 levels and 64 x 64 blocks stays well under every
       // cap.
       c.xsiz = c.ysiz = c.xtsiz = c.ytsiz = 4096;
       c.main = {Cod{.coding = {.cbw = 4, .cbh = 4}}.bytes(), qcd()};
     },
     true},
    {"4096 x 4096 in 4096 tiles of 64 x 64",
     [](Codestream& c) {
       // Each 64 x 64 tile adds 27 code-blocks at each of five three-band resolutions plus 9 at
       // resolution 0. That is 144 per tile, and 4096 tiles pass 131,072.
       c.xsiz = c.ysiz = 4096, c.xtsiz = c.ytsiz = 64;
       c.main = {Cod{.coding = {.cbw = 4, .cbh = 4}}.bytes(), qcd()};
     },
     false},
};

class PreCheck : public ::testing::TestWithParam<Case> {};

// Each case starts from a fresh default codestream, so no change carries over from one case to the
// next.
TEST_P(PreCheck, AcceptsOrRefuses) {
  Codestream c;
  GetParam().mutate(c);
  EXPECT_EQ(accepted(c), GetParam().accepted);
}

// Test names may hold only letters, digits and underscores. The index is appended so that names
// that clean up alike stay distinct.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Mutations, PreCheck, ::testing::ValuesIn(cases), caseName);

// A refusal surfaces as result 2 before any decoder exists, and leaves the buffer as it was.
TEST(PreCheckResult, RefusalIsTwoAndWritesNothing) {
  Codestream c;
  // Only QCD remains, so the main header has no COD and the pre-check refuses.
  c.main = {qcd()};
  const std::string b = c.bytes();
  // The buffer is sized for 64 x 48 two-byte samples and filled with a marker byte, so any write
  // would show.
  std::vector<std::uint8_t> out(64 * 48 * 2, 0xAB);
  EXPECT_EQ(dcm_jpeg2000_decode(bytesOf(b), b.size(), out.data(), out.size(), 48, 64, 16, 12, 11, 0), DCM_J2K_REFUSED);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<long>(out.size()));
}

// The decoder is given the codestream through EOC: a pad byte after it stays out.
TEST(PreCheckResult, EndIsAfterEOCWithoutThePadByte) {
  // Every mix of a sized or Psot-0 last tile-part with no pad, a 00 pad or an FF pad must end
  // right after EOC.
  for (const bool psotZero : {false, true}) {
    for (const std::string& pad : {std::string(), byte(0), byte(0xFF)}) {
      SCOPED_TRACE(std::string(psotZero ? "Psot 0" : "Psot set") + ", pad of " + std::to_string(pad.size()));
      Codestream c;
      c.tileParts.push_back(TilePart{});
      if (psotZero) c.tileParts.back().psot = 0;
      // plain is built before the pad is added, so its length is the expected end.
      const std::string plain = c.bytes();
      c.tail += pad;
      const std::string b = c.bytes();
      EXPECT_EQ(dcm_codestream_end(bytesOf(b), b.size()), plain.size());
    }
  }
  Codestream refused;
  // 01 is not a pad byte, so the end is 0.
  refused.tail += byte(1);
  const std::string b = refused.bytes();
  EXPECT_EQ(dcm_codestream_end(bytesOf(b), b.size()), 0u);
}

// Every prefix of a valid codestream is refused without reading past its end (ASan watches).
TEST(PreCheckResult, EveryTruncationIsRefused) {
  Codestream c;
  // A COC with precincts and a tile-part PLT make the truncation points cross every kind of
  // segment the walk reads.
  c.main.push_back(Coc{.scoc = 1, .coding = {.precincts = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55}}}.bytes());
  c.tileParts[0].header = segment(0xFF58, std::string("\x00\x01", 2));
  const std::string whole = c.bytes();
  for (std::size_t n = 0; n < whole.size(); ++n) {
    // Each prefix is copied into a buffer of exactly n bytes, so any read past n lands outside the
    // allocation.
    std::vector<std::uint8_t> exact(whole.begin(), whole.begin() + static_cast<long>(n));
    EXPECT_FALSE(dcm_valid_codestream(exact.data(), exact.size())) << n;
  }
  EXPECT_TRUE(dcm_valid_codestream(bytesOf(whole), whole.size()));
}

TEST(ComponentCoding, FillsTheStyle) {
  dcm_coding_style style{};
  // Levels 2 needs three precinct bytes. 0x10 gives PPx 0 and PPy 1 at resolution 0, 0x43 gives
  // PPx 3 and PPy 4 at resolution 2, and slot 3 keeps 15.
  const std::string spcod = ComponentCoding{.levels = 2, .cbw = 3, .cbh = 1, .precincts = {0x10, 0x21, 0x43}}.bytes();
  ASSERT_TRUE(dcm_parse_component_coding(bytesOf(spcod), spcod.size(), true, &style));
  EXPECT_EQ(style.resolutions, 3u);
  // Stored exponents 3 and 1 become 5 and 3 after the offset of 2.
  EXPECT_EQ(style.xcb, 5u);
  EXPECT_EQ(style.ycb, 3u);
  EXPECT_EQ(style.ppx[0], 0);
  EXPECT_EQ(style.ppy[0], 1);
  EXPECT_EQ(style.ppx[2], 3);
  EXPECT_EQ(style.ppy[2], 4);
  EXPECT_EQ(style.ppx[3], 15);

  // The same style is parsed again without precincts, which resets every slot to 15.
  const std::string plain = ComponentCoding{}.bytes();
  ASSERT_TRUE(dcm_parse_component_coding(bytesOf(plain), plain.size(), false, &style));
  EXPECT_EQ(style.ppx[0], 15);
  EXPECT_EQ(style.ppy[5], 15);
  // A null pointer and a length below the five fixed bytes are both refused.
  EXPECT_FALSE(dcm_parse_component_coding(nullptr, 5, false, &style));
  EXPECT_FALSE(dcm_parse_component_coding(bytesOf(plain), 4, false, &style));
}

}  // namespace

/* Pre-check of a raw JPEG 2000 codestream, on its bytes alone: the single-component image the
 * caller declares, a small subset of the main and tile-part headers, and a bound on the
 * decoder's bookkeeping before OpenJPEG allocates anything. Every product is taken in 64 bits. */
#include "j2kbridge_internal.h"

/* Only the markers the pre-check handles are named. Every other marker is refused wherever it
   appears. */
enum {
  MARKER_SOC = 0xFF4F,
  MARKER_SIZ = 0xFF51,
  MARKER_COD = 0xFF52,
  MARKER_COC = 0xFF53,
  MARKER_TLM = 0xFF55,
  MARKER_PLT = 0xFF58,
  MARKER_QCD = 0xFF5C,
  MARKER_QCC = 0xFF5D,
  MARKER_CRG = 0xFF63,
  MARKER_COM = 0xFF64,
  MARKER_SOT = 0xFF90,
  MARKER_SOD = 0xFF93,
  MARKER_EOC = 0xFFD9
};

/* SOC (2 bytes), then the SIZ marker (2) and its Lsiz of 41 bytes for a single component, so the
   first main-header segment starts at offset 45. */
#define MAIN_HEADER_START 45u
/* Cap on all header bytes counted together: SOC and SIZ, main-header segments, and each
   tile-part's SOT, segments and SOD. */
#define MAX_HEADER_BYTES 1048576u
#define MAX_PRECINCT_BANDS 131072u
#define MAX_CODE_BLOCKS 131072u
#define MAX_TILE_PACKETS 8388608u
#define MAX_TOTAL_PACKETS 33554432u
#define MAX_TILE_PARTS 16384u
#define MAX_TILE_SIDE 8192u
#define MAX_TILE_AREA 16777216u
#define MAX_TILES 4096u

/* SIZ fields widened to 64 bits, so sums such as xtosiz + xtsiz and products such as xtsiz * ytsiz
   cannot overflow. tiles_across and tiles_down are derived by read_geometry. */
typedef struct {
  uint64_t xsiz, ysiz, xosiz, yosiz, xtsiz, ytsiz, xtosiz, ytosiz;
  uint64_t tiles_across, tiles_down;
} siz_geometry;

/* Big-endian 16-bit read; the caller must guarantee two readable bytes. */
static uint32_t read16(const uint8_t* p) { return (uint32_t)p[0] << 8 | (uint32_t)p[1]; }

static uint64_t read32(const uint8_t* p) {
  return (uint64_t)p[0] << 24 | (uint64_t)p[1] << 16 | (uint64_t)p[2] << 8 | (uint64_t)p[3];
}

/* Rounds up; for example ceil_div(74, 11) = 7. Callers pass b >= 1, since XTsiz and YTsiz are
   checked first. */
static uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

/* ceil(a / 2^s); for example ceil_shift(5, 1) = 3. This is how tile and precinct coordinates are
   reduced to a resolution. */
static uint64_t ceil_shift(uint64_t a, uint32_t s) { return (a + ((uint64_t)1 << s) - 1) >> s; }

static uint64_t min64(uint64_t a, uint64_t b) { return a < b ? a : b; }

static uint64_t max64(uint64_t a, uint64_t b) { return a > b ? a : b; }

/* The SIZ rules that do not depend on the caller's image structure. */
static bool read_geometry(const uint8_t* cs, size_t length, siz_geometry* g) {
  /* 45 bytes are needed because the fixed SIZ reads go up to cs[44]. */
  if (!cs || length < MAIN_HEADER_START) return false;
  /* Lsiz 41 leaves room for exactly one Ssiz/XRsiz/YRsiz triple, so a multi-component SIZ is
     refused here. */
  if (read16(cs) != MARKER_SOC || read16(cs + 2) != MARKER_SIZ || read16(cs + 4) != 41) return false;
  g->xsiz = read32(cs + 8);
  g->ysiz = read32(cs + 12);
  g->xosiz = read32(cs + 16);
  g->yosiz = read32(cs + 20);
  g->xtsiz = read32(cs + 24);
  g->ytsiz = read32(cs + 28);
  g->xtosiz = read32(cs + 32);
  g->ytosiz = read32(cs + 36);
  /* Widths must be below 2^31 and positive. Because xsiz > xosiz, columns = xsiz - xosiz is at
     least 1. */
  if (g->xsiz >= 0x80000000u || g->xsiz <= g->xosiz) return false;
  if (g->ysiz >= 0x80000000u || g->ysiz <= g->yosiz) return false;
  if (g->xtsiz < 1 || g->xtsiz > MAX_TILE_SIDE) return false;
  /* Tiles are at most 8192 on a side and 2^24 pixels in area: 8192 x 2048 passes, 8192 x 2049
     fails. */
  if (g->ytsiz < 1 || g->ytsiz > MAX_TILE_SIDE || g->xtsiz * g->ytsiz > MAX_TILE_AREA) return false;
  /* The tile grid must start at or before the image origin, and tile 0 must reach past it. With
     xosiz 10, xtosiz 0 and xtsiz 10, tile 0 ends at 10 and is refused. */
  if (g->xtosiz > g->xosiz || g->xtosiz + g->xtsiz <= g->xosiz) return false;
  if (g->ytosiz > g->yosiz || g->ytosiz + g->ytsiz <= g->yosiz) return false;
  /* Csiz (bytes 40-41) and the sampling factors XRsiz and YRsiz (bytes 43, 44) must all be 1. Ssiz
     at byte 42 is left to dcm_valid_siz. */
  if (read16(cs + 40) != 1 || cs[43] != 1 || cs[44] != 1) return false;
  /* Tiles are counted from the tile-grid origin, not the image origin. */
  g->tiles_across = ceil_div(g->xsiz - g->xtosiz, g->xtsiz);
  g->tiles_down = ceil_div(g->ysiz - g->ytosiz, g->ytsiz);
  /* The product is checked as well, since two counts of 4096 would still allow 2^24 tiles. 64 x 64
     passes; 65 x 64 fails. */
  return g->tiles_across <= MAX_TILES && g->tiles_down <= MAX_TILES && g->tiles_across * g->tiles_down <= MAX_TILES;
}

bool dcm_valid_siz(const uint8_t* codestream, size_t length, uint32_t rows, uint32_t columns, uint32_t bits_stored,
                   uint32_t pixel_representation) {
  siz_geometry g;
  if (!read_geometry(codestream, length, &g)) return false;
  /* Image size is the extent minus the offset: Xsiz 522 with XOsiz 10 is 512 columns. */
  if (g.xsiz - g.xosiz != columns || g.ysiz - g.yosiz != rows) return false;
  /* Bit 7 of Ssiz is the sign and the low seven bits are precision minus 1; 0x8B is signed, 12
     bits. */
  const uint32_t ssiz = codestream[42];
  return (ssiz >> 7) == pixel_representation && (ssiz & 0x7Fu) + 1 == bits_stored;
}

/* Fills style from the SPcod or SPcoc bytes: levels, the two code-block exponents minus 2, style,
   wavelet, then precinct bytes when the flag is set. Style may be partly written when false is
   returned. */
bool dcm_parse_component_coding(const uint8_t* bytes, size_t length, bool precincts, dcm_coding_style* style) {
  if (!bytes || !style || length < 5) return false;
  const uint32_t levels = bytes[0];
  /* At most 15 levels, so 16 resolutions fit ppx[16]. Stored code-block exponents are at most 8
     each and at most 8 together, so the true exponents are at most 10 and sum to at most 12. */
  if (levels > 15 || bytes[1] > 8 || bytes[2] > 8 || bytes[1] + bytes[2] > 8) return false;
  /* Style bits above 63 and any wavelet other than 0 or 1 are refused. */
  if (bytes[3] > 63 || bytes[4] > 1) return false;
  /* With precincts there must be exactly one byte per resolution after the five fixed bytes; for 5
     levels that is 11 bytes. Without precincts there must be exactly 5. */
  if (length != (precincts ? (size_t)levels + 6 : 5)) return false;
  /* Every slot first gets 15, the maximal precinct exponent, which is kept when no precinct bytes
     are given and for resolutions above the last one. */
  for (uint32_t r = 0; r < 16; ++r) {
    style->ppx[r] = 15;
    style->ppy[r] = 15;
  }
  if (precincts) {
    for (uint32_t r = 0; r <= levels; ++r) {
      /* The low nibble is PPx and the high nibble is PPy: 0x43 gives PPx 3 and PPy 4. */
      const uint8_t ppx = bytes[5 + r] & 0x0F;
      const uint8_t ppy = (uint8_t)(bytes[5 + r] >> 4);
      /* Only the lowest resolution may have a zero exponent: the others give code-blocks of
       * size 2^(PP - 1). */
      if (r >= 1 && (ppx == 0 || ppy == 0)) return false;
      style->ppx[r] = ppx;
      style->ppy[r] = ppy;
    }
  }
  style->resolutions = levels + 1;
  /* Stored exponents are offset by 2, so a stored 4 means 64-sample code-blocks. */
  style->xcb = bytes[1] + 2u;
  style->ycb = bytes[2] + 2u;
  return true;
}

/* Walks the main header from offset 45; on success *position is where the walk stopped. */
static bool walk_main_header(const uint8_t* cs, size_t length, size_t* position, uint64_t* header_bytes,
                             dcm_coding_style* style) {
  size_t pos = MAIN_HEADER_START;
  bool have_cod = false;
  bool have_coc = false;
  /* The walk stops before any segment that would not leave four bytes for marker and length. What
     follows is left to walk_tile_parts, which then refuses it. */
  while (length - pos >= 4) {
    const uint32_t marker = read16(cs + pos);
    /* SOT ends the main header; its length is read by the tile-part walk. */
    if (marker == MARKER_SOT) break;
    const uint32_t seglen = read16(cs + pos + 2);
    /* The length counts itself but not the marker, so a segment takes seglen + 2 bytes and must
       fit in what remains. */
    if (seglen < 2 || (uint64_t)seglen + 2 > length - pos) return false;
    /* Range pre-filter from COD to COM. The switch then refuses the unlisted markers inside it,
       such as POC, RGN and PPM. */
    if (marker < MARKER_COD || marker > MARKER_COM) return false;
    const uint8_t* body = cs + pos + 4;
    const size_t body_length = seglen - 2u;
    switch (marker) {
      /* These segments are allowed but their bodies are not read. */
      case MARKER_TLM:
      case MARKER_QCD:
      case MARKER_QCC:
      case MARKER_CRG:
      case MARKER_COM: break;
      case MARKER_COD: {
        /* The COD body holds Scod, progression, layers (2 bytes) and MCT before at least five
           SPcod bytes, so it needs 10 bytes. */
        if (have_cod || body_length < 10) return false;
        const uint32_t scod = body[0];
        const uint32_t layers = read16(body + 2);
        /* Scod must be 7 or less, progression 4 or less, layers 1 to 32, and the component
           transform off. */
        if (scod > 7 || body[1] > 4 || layers < 1 || layers > 32 || body[4] != 0) return false;
        style->layers = layers;
        /* seglen - 7 leaves the SPcod bytes: 2 length bytes and 5 fixed bytes are removed. Bit 0
           of Scod says precinct sizes follow. */
        if (!dcm_parse_component_coding(body + 5, seglen - 7u, (scod & 1u) != 0, style)) return false;
        have_cod = true;
        break;
      }
      case MARKER_COC: {
        /* COC must follow COD and appear at most once. Its body is Ccoc, Scoc and at least five
           SPcoc bytes. */
        if (!have_cod || have_coc || body_length < 7) return false;
        if (body[0] != 0 || body[1] > 1) return false;
        /* The COC applies to component 0, the only one, so its coding replaces the COD's; layers
           stay as the COD set them. */
        if (!dcm_parse_component_coding(body + 2, seglen - 4u, body[1] != 0, style)) return false;
        have_coc = true;
        break;
      }
      default: return false;
    }
    /* header_bytes continues from the caller's 45 and is shared with the tile-part walk. */
    pos += (size_t)seglen + 2;
    *header_bytes += (uint64_t)seglen + 2;
    if (*header_bytes > MAX_HEADER_BYTES) return false;
  }
  *position = pos;
  /* Reaching SOT or the end is success only if a COD was seen. */
  return have_cod;
}

/* Estimates OpenJPEG's per-tile bookkeeping (precinct-bands, code-blocks and packets) from the
   geometry and coding style alone, and refuses as soon as a running total passes its cap. */
static bool within_budget(const siz_geometry* g, const dcm_coding_style* style) {
  uint64_t precinct_bands = 0;
  uint64_t code_blocks = 0;
  uint64_t packets_total = 0;
  const uint32_t levels = style->resolutions - 1;
  for (uint64_t ty = 0; ty < g->tiles_down; ++ty) {
    for (uint64_t tx = 0; tx < g->tiles_across; ++tx) {
      /* Tile bounds are the grid cell clipped to the image area. */
      const uint64_t tx0 = max64(g->xtosiz + tx * g->xtsiz, g->xosiz);
      const uint64_t tx1 = min64(g->xtosiz + (tx + 1) * g->xtsiz, g->xsiz);
      const uint64_t ty0 = max64(g->ytosiz + ty * g->ytsiz, g->yosiz);
      const uint64_t ty1 = min64(g->ytosiz + (ty + 1) * g->ytsiz, g->ysiz);
      uint64_t largest_precincts = 0;
      for (uint32_t r = 0; r <= levels; ++r) {
        /* Resolution r is the tile reduced by 2^(levels - r), so resolution 0 is the smallest. */
        const uint32_t s = levels - r;
        const uint64_t trx0 = ceil_shift(tx0, s), trx1 = ceil_shift(tx1, s);
        const uint64_t try0 = ceil_shift(ty0, s), try1 = ceil_shift(ty1, s);
        /* A tile can be empty at a low resolution; it then adds nothing. */
        if (trx0 >= trx1 || try0 >= try1) continue;
        const uint32_t ppx = style->ppx[r], ppy = style->ppy[r];
        /* Precinct count is ceil(end / 2^PP) minus floor(start / 2^PP): 0..64 with PPx 5 gives 2.
           The default of 15 gives 1 for any side below 32768. */
        const uint64_t npx = ceil_shift(trx1, ppx) - (trx0 >> ppx);
        const uint64_t npy = ceil_shift(try1, ppy) - (try0 >> ppy);
        largest_precincts = max64(largest_precincts, npx * npy);
        /* Resolution 0 has one subband and every higher resolution has three. */
        const uint64_t bands = r == 0 ? 1 : 3;
        precinct_bands += npx * npy * bands;
        if (precinct_bands > MAX_PRECINCT_BANDS) return false;
        /* Above resolution 0 a precinct of a subband is half the resolution's precinct. */
        const uint32_t xcb = (uint32_t)min64(style->xcb, r > 0 ? ppx - 1u : ppx);
        const uint32_t ycb = (uint32_t)min64(style->ycb, r > 0 ? ppy - 1u : ppy);
        /* Per axis, two blocks per precinct for edge fragments plus the span over the block size.
           At 1016 x 2040 with 4 x 4 blocks and one precinct: (2 + 254) * (2 + 510) = 131,072,
           exactly the cap. */
        code_blocks += bands * (2 * npx + ceil_shift(trx1 - trx0, xcb)) * (2 * npy + ceil_shift(try1 - try0, ycb));
        if (code_blocks > MAX_CODE_BLOCKS) return false;
      }
      /* Packets are bounded by the largest precinct count times resolutions times layers plus one.
         The defaults give 1 * 6 * 2 = 12. */
      const uint64_t packets = largest_precincts * style->resolutions * (style->layers + 1u);
      if (packets > MAX_TILE_PACKETS) return false;
      packets_total += packets;
      if (packets_total > MAX_TOTAL_PACKETS) return false;
    }
  }
  return true;
}

/* Encapsulated fragments have even length, and encoders pad an odd codestream with one 0x00 or
 * 0xFF after EOC. */
static bool pad_byte(uint8_t b) { return b == 0x00 || b == 0xFF; }

/* Returns the length of the codestream through EOC, or 0 when it is refused. */
static size_t walk_tile_parts(const uint8_t* cs, size_t length, size_t pos, uint64_t header_bytes, uint64_t tiles) {
  uint32_t tile_parts = 0;
  for (;;) {
    /* left is never negative: pos is at most length on each pass. */
    const size_t left = length - pos;
    if (left < 2) return 0;
    const uint32_t marker = read16(cs + pos);
    /* EOC is accepted only after at least one tile-part and followed by nothing or one pad byte.
       The returned end includes EOC but not the pad. */
    if (marker == MARKER_EOC) {
      if (tile_parts == 0) return 0;
      return left == 2 || (left == 3 && pad_byte(cs[pos + 2])) ? pos + 2 : 0;
    }
    /* SOT is marker, Lsot, Isot, Psot (4), TPsot and TNsot: 12 bytes, with Lsot fixed at 10. */
    if (marker != MARKER_SOT || left < 12 || read16(cs + pos + 2) != 10) return 0;
    /* Isot must name an existing tile: with 2 tiles, Isot 2 is refused. */
    if (read16(cs + pos + 4) >= tiles) return 0;
    if (++tile_parts > MAX_TILE_PARTS) return 0;
    const uint64_t psot = read32(cs + pos + 6);
    /* Psot counts from the SOT marker. Its minimum of 14 is SOT plus SOD, and it must fit in what
       is left. */
    if (psot != 0 && (psot < 14 || psot > left)) return 0;
    /* Psot 0 means the tile-part runs to the end of the data. */
    const size_t end = psot == 0 ? length : pos + (size_t)psot;
    header_bytes += 12;

    size_t q = pos + 12;
    for (;;) {
      /* The tile-part header must reach SOD before the tile-part ends. */
      if (end - q < 2) return 0;
      const uint32_t m = read16(cs + q);
      if (m == MARKER_SOD) break;
      if (end - q < 4) return 0;
      const uint32_t seglen = read16(cs + q + 2);
      if (seglen < 2 || (uint64_t)seglen + 2 > end - q) return 0;
      /* Only PLT, QCD, QCC and COM are allowed in a tile-part header. */
      if (m != MARKER_PLT && m != MARKER_QCD && m != MARKER_QCC && m != MARKER_COM) return 0;
      header_bytes += (uint64_t)seglen + 2;
      if (header_bytes > MAX_HEADER_BYTES) return 0;
      q += (size_t)seglen + 2;
    }
    /* SOD's 2 bytes are counted, so the budget is checked as of SOD. */
    header_bytes += 2;
    if (header_bytes > MAX_HEADER_BYTES) return 0;

    /* A sized tile-part is skipped whole; its data are not inspected. */
    if (psot != 0) {
      pos += (size_t)psot;
      continue;
    }
    /* The last tile-part runs to the end, which may carry one pad byte after EOC. */
    size_t n = length;
    /* One trailing 00 or FF is dropped. EOC's last byte is D9, so an unpadded end is kept. */
    if (pad_byte(cs[n - 1])) --n;
    /* At least SOD and EOC must remain after q, and the data must end in EOC. EOC right after SOD
       gives n - q = 4 and passes. */
    if (n - q < 4 || read16(cs + n - 2) != MARKER_EOC) return 0;
    return n;
  }
}

/* Checks run in order: SIZ geometry, main header, work budget, tile-parts. The result is the byte
   count through EOC without any pad byte, or 0 on refusal. */
size_t dcm_codestream_end(const uint8_t* codestream, size_t length) {
  siz_geometry g;
  if (!read_geometry(codestream, length, &g)) return 0;
  dcm_coding_style style = {0};
  /* Header bytes start at 45 so that SOC and SIZ count toward the 1 MiB cap. */
  uint64_t header_bytes = MAIN_HEADER_START;
  size_t pos = MAIN_HEADER_START;
  if (!walk_main_header(codestream, length, &pos, &header_bytes, &style)) return 0;
  if (!within_budget(&g, &style)) return 0;
  /* The tile count is at most 4096 here, already checked by read_geometry. */
  return walk_tile_parts(codestream, length, pos, header_bytes, g.tiles_across * g.tiles_down);
}

/* Valid exactly when an end is found; the pad byte does not matter here. */
bool dcm_valid_codestream(const uint8_t* codestream, size_t length) {
  return dcm_codestream_end(codestream, length) != 0;
}

/* Internal pieces of libj2kbridge (hidden in the shared library), declared for its tests,
 * its fuzz target and its benchmark. */
#ifndef J2KBRIDGE_INTERNAL_H
#define J2KBRIDGE_INTERNAL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <openjpeg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The user data of OpenJPEG's input stream: a view of the caller's codestream. */
typedef struct {
  const uint8_t* data;
  size_t length;
  size_t position;
} dcm_memory_stream;

OPJ_SIZE_T dcm_read(void* destination, OPJ_SIZE_T count, void* stream);
OPJ_OFF_T dcm_skip(OPJ_OFF_T count, void* stream);
OPJ_BOOL dcm_seek(OPJ_OFF_T offset, void* stream);

bool dcm_valid_image(const opj_image_t* image, uint32_t rows, uint32_t columns, uint32_t bits_stored,
                     uint32_t pixel_representation);

/* Coding style of component 0: COD, overridden by a COC. */
typedef struct {
  uint32_t layers;
  uint32_t resolutions;
  uint32_t xcb;
  uint32_t ycb;
  uint8_t ppx[16];
  uint8_t ppy[16];
} dcm_coding_style;

/* SIZ directly after SOC, matching the declared image, and the tile-count limits. */
bool dcm_valid_siz(const uint8_t* codestream, size_t length, uint32_t rows, uint32_t columns, uint32_t bits_stored,
                   uint32_t pixel_representation);
/* Main header, work budget and tile-parts. */
bool dcm_valid_codestream(const uint8_t* codestream, size_t length);
/* The same check; the length of the codestream through its EOC (without a pad byte after it),
 * or 0 when it is refused. */
size_t dcm_codestream_end(const uint8_t* codestream, size_t length);
bool dcm_parse_component_coding(const uint8_t* bytes, size_t length, bool precincts, dcm_coding_style* style);

/* Seam on the sample writer: called with component 0's decoded samples right before the range
 * check, so tests can plant samples that OpenJPEG itself would never produce. */
typedef void (*dcm_sample_seam)(int32_t* samples, size_t count, void* context);

int32_t dcm_decode_with_seam(const uint8_t* codestream, size_t codestream_length, uint8_t* output, size_t output_length,
                             uint32_t rows, uint32_t columns, uint32_t bits_allocated, uint32_t bits_stored,
                             uint32_t high_bit, uint32_t pixel_representation, dcm_sample_seam seam,
                             void* seam_context);

#ifdef __cplusplus
}
#endif

#endif

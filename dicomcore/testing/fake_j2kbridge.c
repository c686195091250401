/* Stand-ins for the JPEG 2000 decoder library in loader tests: built once with the entry point
 * (it fills the output with the low byte of rows and answers pixel_representation as its result),
 * once without it, and once planted: with the entry point and a constructor that writes a marker
 * file (named by SELVANE_PLANTED_MARKER) as soon as anything loads it. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef PLANTED
__attribute__((constructor)) static void leave_marker(void) {
  const char* marker = getenv("SELVANE_PLANTED_MARKER");
  if (!marker) return;
  FILE* f = fopen(marker, "w");
  if (f) fclose(f);
}
#endif

#ifdef WITH_ENTRY_POINT
/* The decoder library's C entry point and its parameters keep their C names. */
/* NOLINTBEGIN(readability-identifier-naming) */
__attribute__((visibility("default"))) int32_t dcm_jpeg2000_decode(const uint8_t* codestream, size_t codestream_length,
                                                                   uint8_t* output, size_t output_length, uint32_t rows,
                                                                   uint32_t columns, uint32_t bits_allocated,
                                                                   uint32_t bits_stored, uint32_t high_bit,
                                                                   uint32_t pixel_representation) {
  (void)codestream;
  (void)codestream_length;
  (void)columns;
  (void)bits_allocated;
  (void)bits_stored;
  (void)high_bit;
  memset(output, (int)(rows & 0xFF), output_length);
  return (int32_t)pixel_representation;
}
/* NOLINTEND(readability-identifier-naming) */
#else
__attribute__((visibility("default"))) int32_t dcm_other_entry(void) { return 0; }
#endif

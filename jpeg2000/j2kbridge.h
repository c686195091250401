/* libj2kbridge: checks a raw JPEG 2000 codestream against the image structure a DICOM file
 * declares and decodes it through OpenJPEG into DICOM native sample layout. */
#ifndef J2KBRIDGE_H
#define J2KBRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of dcm_jpeg2000_decode. */
enum {
  DCM_J2K_DECODED = 0,
  DCM_J2K_BAD_ARGUMENTS = 1,
  DCM_J2K_REFUSED = 2,
  DCM_J2K_SETUP_FAILED = 3,
  DCM_J2K_HEADER_MISMATCH = 4,
  DCM_J2K_DECODE_FAILED = 5,
  DCM_J2K_SAMPLE_OUT_OF_RANGE = 6
};

/* Decodes one frame. The output buffer must be exactly rows x columns x bits_allocated/8 bytes;
 * it is written only when the result is 0. Keeps no state: callable from several threads. */
__attribute__((visibility("default"))) int32_t dcm_jpeg2000_decode(const uint8_t* codestream, size_t codestream_length,
                                                                   uint8_t* output, size_t output_length, uint32_t rows,
                                                                   uint32_t columns, uint32_t bits_allocated,
                                                                   uint32_t bits_stored, uint32_t high_bit,
                                                                   uint32_t pixel_representation);

#ifdef __cplusplus
}
#endif

#endif

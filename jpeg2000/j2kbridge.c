/* The decoder entry point: argument checks, the pre-check, an OpenJPEG decode from a memory
 * stream on the calling thread, and the samples written into DICOM native layout. */
#include "j2kbridge.h"

#include <string.h>

#include "j2kbridge_internal.h"

/* Limits that valid_arguments enforces: each side at most 8192, rows times columns at most
   16,777,216 (8192 × 2048, so 8192 × 2049 is refused), and a codestream of 1 to 134,217,728 bytes.
   STREAM_BUFFER is the buffer size handed to opj_stream_create. */
#define MAX_SIDE 8192u
#define MAX_PIXELS 16777216u
#define MAX_CODESTREAM 134217728u
#define STREAM_BUFFER 65536u

/* Read callback for OpenJPEG: copies up to count bytes from the current position and advances it,
   so with 5 bytes at position 3 a request for 8 returns 2. The end check comes before the
   zero-count check, so at the end even a 0-byte read returns (OPJ_SIZE_T)-1, the end-of-stream
   value. */
OPJ_SIZE_T dcm_read(void* destination, OPJ_SIZE_T count, void* stream) {
  dcm_memory_stream* s = (dcm_memory_stream*)stream;
  if (!s || s->position >= s->length) return (OPJ_SIZE_T)-1;
  if (count == 0) return 0;
  if (!destination) return (OPJ_SIZE_T)-1;
  const size_t left = s->length - s->position;
  const size_t n = count < left ? count : left;
  memcpy(destination, s->data + s->position, n);
  s->position += n;
  return n;
}

/* Relative move that returns count on success and -1 without moving when the target would leave
   0..length; a forward skip may land exactly on length. The position > length guard keeps length -
   position from wrapping. */
OPJ_OFF_T dcm_skip(OPJ_OFF_T count, void* stream) {
  dcm_memory_stream* s = (dcm_memory_stream*)stream;
  if (!s || s->position > s->length) return -1;
  if (count >= 0) {
    if ((uint64_t)count > s->length - s->position) return -1;
    s->position += (size_t)count;
  } else {
    /* -(count + 1) + 1 keeps INT64_MIN from overflowing. */
    const uint64_t back = (uint64_t)(-(count + 1)) + 1;
    /* For example, at position 5 a count of -5 gives back 5 and position 0, while -6 fails. */
    if (back > s->position) return -1;
    s->position -= (size_t)back;
  }
  return count;
}

/* Absolute move; an offset equal to length is accepted and puts the stream at its end, where the
   next read reports end of stream. */
OPJ_BOOL dcm_seek(OPJ_OFF_T offset, void* stream) {
  dcm_memory_stream* s = (dcm_memory_stream*)stream;
  if (offset < 0 || !s || (uint64_t)offset > s->length) return OPJ_FALSE;
  s->position = (size_t)offset;
  return OPJ_TRUE;
}

/* Installed as the info, warning and error handler, so OpenJPEG's messages are dropped and callers
   learn only the result code. */
static void dcm_ignore_message(const char* message, void* user_data) {
  (void)message;
  (void)user_data;
}

/* Requires exactly one component whose size is the declared rows and columns, whose precision and
   signedness match bits_stored and pixel_representation, with dx and dy 1, the image's origin and
   reduction factor 0. The extent ordering is checked first so x1 - x0 and y1 - y0 cannot wrap.
   Called after the header read and again after the decode. */
bool dcm_valid_image(const opj_image_t* image, uint32_t rows, uint32_t columns, uint32_t bits_stored,
                     uint32_t pixel_representation) {
  if (!image || image->numcomps != 1 || !image->comps) return false;
  if (image->x1 <= image->x0 || image->y1 <= image->y0) return false;
  if (image->x1 - image->x0 != columns || image->y1 - image->y0 != rows) return false;
  const opj_image_comp_t* c = &image->comps[0];
  return c->w == columns && c->h == rows && c->prec == bits_stored && c->sgnd == pixel_representation && c->dx == 1 &&
         c->dy == 1 && c->x0 == image->x0 && c->y0 == image->y0 && c->factor == 0;
}

/* Side limits come before the product, which is taken in 64 bits. high_bit + 1 >= bits_stored
   keeps write_samples' shift non-negative. The output length must match exactly: 48 rows × 64
   columns at 16 bits allocated needs 6144 bytes, so 6143, 6145 or 3072 are refused. */
static bool valid_arguments(const uint8_t* codestream, size_t codestream_length, const uint8_t* output,
                            size_t output_length, uint32_t rows, uint32_t columns, uint32_t bits_allocated,
                            uint32_t bits_stored, uint32_t high_bit, uint32_t pixel_representation) {
  if (columns > MAX_SIDE || rows > MAX_SIDE) return false;
  if (codestream_length < 1 || codestream_length > MAX_CODESTREAM) return false;
  if (!codestream || !output || rows == 0 || columns == 0) return false;
  const uint64_t pixels = (uint64_t)rows * columns;
  if (pixels > MAX_PIXELS) return false;
  if (high_bit >= bits_allocated || (bits_allocated != 8 && bits_allocated != 16)) return false;
  if (bits_stored < 1 || bits_stored > bits_allocated || high_bit + 1 < bits_stored) return false;
  if (pixel_representation > 1) return false;
  return output_length == pixels * (bits_allocated / 8);
}

/* Every sample is checked before the first byte is written, so a refusal leaves the buffer as
 * the caller gave it. */
static int32_t write_samples(const int32_t* samples, size_t count, uint8_t* output, uint32_t bits_allocated,
                             uint32_t bits_stored, uint32_t high_bit, uint32_t pixel_representation) {
  int64_t lowest = 0;
  /* Unsigned range is 0 to 2^bits_stored − 1, 0..4095 for 12 bits; signed is two's complement,
     −2048..2047 for 12 bits. */
  int64_t highest = ((int64_t)1 << bits_stored) - 1;
  if (pixel_representation == 1) {
    lowest = -((int64_t)1 << (bits_stored - 1));
    highest = ((int64_t)1 << (bits_stored - 1)) - 1;
  }
  for (size_t i = 0; i < count; ++i) {
    if (samples[i] < lowest || samples[i] > highest) return DCM_J2K_SAMPLE_OUT_OF_RANGE;
  }
  /* The mask keeps only the stored bits, so a negative sample becomes its two's complement in
     bits_stored bits, and the shift puts the top stored bit at high_bit: −1 with 12 stored bits
     and high bit 15 gives 0xFFF << 4 = 0xFFF0. */
  const uint32_t mask = (uint32_t)(((uint64_t)1 << bits_stored) - 1);
  const uint32_t shift = high_bit + 1 - bits_stored;
  if (bits_allocated == 8) {
    for (size_t i = 0; i < count; ++i) {
      output[i] = (uint8_t)(((uint32_t)samples[i] & mask) << shift);
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      const uint32_t w = ((uint32_t)samples[i] & mask) << shift;
      /* Words go out little-endian, low byte first, so 0xFFF0 is written F0 FF. */
      output[2 * i] = (uint8_t)(w & 0xFFu);
      output[2 * i + 1] = (uint8_t)(w >> 8);
    }
  }
  return DCM_J2K_DECODED;
}

int32_t dcm_decode_with_seam(const uint8_t* codestream, size_t codestream_length, uint8_t* output, size_t output_length,
                             uint32_t rows, uint32_t columns, uint32_t bits_allocated, uint32_t bits_stored,
                             uint32_t high_bit, uint32_t pixel_representation, dcm_sample_seam seam,
                             void* seam_context) {
  /* Steps run from cheapest to costliest, each with its own result: arguments, the SIZ pre-check,
     the codestream end, OpenJPEG setup, header, decode and finally the sample write. */
  if (!valid_arguments(codestream, codestream_length, output, output_length, rows, columns, bits_allocated, bits_stored,
                       high_bit, pixel_representation)) {
    return DCM_J2K_BAD_ARGUMENTS;
  }
  if (!dcm_valid_siz(codestream, codestream_length, rows, columns, bits_stored, pixel_representation)) {
    return DCM_J2K_REFUSED;
  }
  /* OpenJPEG reads the codestream through EOC only: a last tile-part with Psot 0 runs to the end
   * of its stream, which must not take a pad byte in. */
  const size_t end = dcm_codestream_end(codestream, codestream_length);
  /* 0 is the codestream scan's refusal, reported like a failed SIZ check. */
  if (end == 0) return DCM_J2K_REFUSED;

  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  if (!codec) return DCM_J2K_SETUP_FAILED;
  opj_set_info_handler(codec, dcm_ignore_message, NULL);
  opj_set_warning_handler(codec, dcm_ignore_message, NULL);
  opj_set_error_handler(codec, dcm_ignore_message, NULL);
  opj_stream_t* stream = NULL;
  /* Strict mode makes OpenJPEG fail on a truncated codestream instead of returning what it could
     decode. If any of these setup calls fails, stream stays NULL and only the codec is freed. */
  if (opj_setup_decoder(codec, &parameters) && opj_decoder_set_strict_mode(codec, OPJ_TRUE) &&
      /* OpenJPEG's pool of 1 starts a worker thread; 0 decodes on the calling thread. */
      opj_codec_set_threads(codec, 0)) {
    stream = opj_stream_create(STREAM_BUFFER, OPJ_TRUE);
  }
  if (!stream) {
    opj_destroy_codec(codec);
    return DCM_J2K_SETUP_FAILED;
  }
  /* The stream sees only the bytes through EOC, so a trailing pad byte is never offered to
     OpenJPEG. memory lives in this stack frame, so no free function is passed and the stream is
     destroyed before returning. */
  dcm_memory_stream memory = {codestream, end, 0};
  opj_stream_set_user_data(stream, &memory, NULL);
  opj_stream_set_user_data_length(stream, end);
  opj_stream_set_read_function(stream, dcm_read);
  opj_stream_set_skip_function(stream, dcm_skip);
  opj_stream_set_seek_function(stream, dcm_seek);

  int32_t result = DCM_J2K_DECODED;
  opj_image_t* image = NULL;
  /* image may already be set on either failure branch, so the cleanup below frees it whenever it
     is non-NULL. */
  if (!opj_read_header(stream, codec, &image) ||
      !dcm_valid_image(image, rows, columns, bits_stored, pixel_representation)) {
    result = DCM_J2K_HEADER_MISMATCH;
  } else if (!opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream) ||
             !dcm_valid_image(image, rows, columns, bits_stored, pixel_representation) || !image->comps[0].data) {
    result = DCM_J2K_DECODE_FAILED;
  } else {
    /* dcm_valid_image has tied the component to rows × columns, so count fits both the sample
       array and the output buffer. */
    const size_t count = (size_t)rows * columns;
    /* The seam sees the samples after decoding and before the range check, so planted values pass
       through the same check. */
    if (seam) seam(image->comps[0].data, count, seam_context);
    result =
        write_samples(image->comps[0].data, count, output, bits_allocated, bits_stored, high_bit, pixel_representation);
  }
  /* Freed in the order image, stream, codec on every path that reached stream creation. */
  if (image) opj_image_destroy(image);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  return result;
}

/* Public form of dcm_decode_with_seam, with no seam. */
int32_t dcm_jpeg2000_decode(const uint8_t* codestream, size_t codestream_length, uint8_t* output, size_t output_length,
                            uint32_t rows, uint32_t columns, uint32_t bits_allocated, uint32_t bits_stored,
                            uint32_t high_bit, uint32_t pixel_representation) {
  return dcm_decode_with_seam(codestream, codestream_length, output, output_length, rows, columns, bits_allocated,
                              bits_stored, high_bit, pixel_representation, NULL, NULL);
}

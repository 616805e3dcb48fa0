/* Encoding a BGR picture to JPEG bytes in memory with the libjpeg API. */
#ifndef CONV_JPEG_ENCODE_H
#define CONV_JPEG_ENCODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CONV_JPEG_OK = 0, CONV_JPEG_NO_MEMORY = 1, CONV_JPEG_FAILED = 2, CONV_JPEG_NO_ROW = 3 };

/* Gives row y (0 = top) of the picture: 3 * width bytes, blue, green, red.
 * Rows are asked for in order, each once. Returns NULL when the row cannot
 * be had, which ends the encoding with CONV_JPEG_NO_ROW. */
typedef const uint8_t *(*conv_row_source)(void *context, int y);

/*
 * Encodes a width x height picture, taken row by row from `rows`, as a
 * baseline JFIF JPEG with 4:2:0 chroma, the given quality and optimized
 * Huffman tables, and nothing else (no comment, no EXIF). The levels of
 * each block are chosen by rate against distortion (conv_quantize_block). On success *jpeg
 * holds the bytes (to release with free()) and *jpegSize their count.
 * libjpeg's errors come back as a result; they never end the process.
 */
int conv_encode_jpeg(conv_row_source rows, void *context, int width, int height, int quality,
                     double luma_scale, unsigned char **jpeg, unsigned long *jpegSize);

/*
 * The scale of the luma table for this picture (3 * width bytes a row,
 * blue, green, red) at `quality`: the coarsest at which the picture's luma
 * keeps as much structure (SSIM, measured block by block on the DCT
 * coefficients, with the levels the encoder chooses) as the standard
 * table at that quality keeps. Some milliseconds for an e-mail-sized
 * picture: at most 768 blocks are measured, spread over the picture.
 */
double conv_luma_scale(const uint8_t *bgr, int width, int height, int quality);

/*
 * Quantizes one 8 x 8 block of DCT coefficients (natural order, the
 * orthonormal DCT of samples centred on 0) with the given steps: the levels
 * that minimise the sum over the AC coefficients of weight x squared error,
 * plus lambda x the bits of the block's AC symbols, where bits[run << 4 |
 * size] is the code length of each run/size symbol (0x00 the end of block,
 * 0xF0 sixteen zeros) and a non-zero level adds its size in bits. Each AC
 * level is the rounded one, the one below it or zero, of the same sign; the
 * DC is rounded. lambda = 0 gives plain rounding.
 */
void conv_quantize_block(const float coef[64], const float step[64], const float weight[64],
                         float lambda, const float bits[256], short levels[64]);

/* The bits of a block's AC levels (natural order) with those code lengths. */
float conv_block_bits(const short levels[64], const float bits[256]);

#ifdef __cplusplus
}
#endif

#endif

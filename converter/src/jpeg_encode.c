/* The JPEG encoder's settings, and why.
 *
 * Chosen by rate against distortion with bench/converter's
 * converter_encoder_bench: real photos reduced by our resampler to their
 * e-mail size, encoded at many qualities, compared with a double-precision
 * Lanczos-3 reduction (SSIM on luma, and on Cb and Cr). The yardstick is
 * the file Pillow writes by default (standard tables, baseline, the
 * standard's Huffman tables, 4:2:0). Tuned on 12 pictures (4 of the
 * benchmark photos, each also cropped to its middle and to a quarter turned
 * upright); the figures quoted in the report come from the other 15.
 * Bytes at the same luma SSIM as the yardstick, at qualities 50 / 75 / 90,
 * as a ratio to its bytes:
 *   optimized Huffman tables                        0.960 0.982 0.982
 *   those and a smoothing of 7 before the DCT       0.959 0.981 0.985
 *   progressive scans (and optimized tables)        0.964 0.967 0.941
 *   4:4:4 chroma                                    1.19  1.23  1.23
 *   the settings below                              0.902 0.884 0.857
 *
 * - Progressive, libjpeg's simple script: the same coefficients in fewer
 *   bytes; every browser and mail reader shows progressive JPEG.
 * - Optimized Huffman tables (progressive scans need them anyway).
 * - No smoothing before the DCT: it saves no bytes at equal quality.
 * - 4:2:0 chroma, and the standard chroma table at libjpeg's scaling of the
 *   quality: exactly the colour steps any libjpeg program uses at that
 *   quality, so no byte is saved at the expense of the colours.
 * - Luma: the standard table blended 60 % of the way towards its geometric
 *   mean (in logarithms), which sends the fine detail a reduced photo is
 *   made of with steps nearer the coarse ones. At quality 75: 45 % gives
 *   0.896, 60 % 0.884, 75 % 0.880, 90 % no better; 60 % is taken as the
 *   more moderate table, for 0.4 % of the bytes: the flatter one makes the
 *   low-frequency steps coarser still, which luma SSIM weighs little.
 *   Its DC step is kept no coarser than the standard's, so that skies keep
 *   their smooth gradients (this costs 0.3 % of the bytes).
 * - The quality number keeps its meaning: the luma table's scale at each
 *   quality (luma_scales, linear in between) is the one at which the mean
 *   luma SSIM over the tuning pictures passes the standard tables' at the
 *   same quality by 0.0004. So quality 75 looks at least as good as any
 *   program's quality 75 with the standard tables, in fewer bytes.
 * - The slow integer DCT: the float one gains 0.3 % to 1 % but may round
 *   differently from one processor to another.
 */
#include "jpeg_encode.h"

#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>
#include <jerror.h>

/* Everything one encoding needs, on the heap so that nothing local to
 * conv_encode_jpeg changes between its setjmp and a longjmp back to it. */
struct encoder {
    struct jpeg_compress_struct cinfo; /* first: callbacks cast cinfo back to the encoder */
    struct jpeg_error_mgr err;
    struct jpeg_destination_mgr dest;
    jmp_buf back;
    unsigned char *bytes; /* the JPEG so far, grown by doubling */
    size_t capacity;
    size_t length;
};

/* libjpeg reports a fatal error by calling error_exit, which by default ends
 * the process; ours jumps back to conv_encode_jpeg instead. */
static void on_error(j_common_ptr cinfo)
{
    longjmp(((struct encoder *)cinfo)->back, 1);
}

static void no_message(j_common_ptr cinfo, int level)
{
    (void)cinfo;
    (void)level;
}

/* The example tables of the JPEG standard (Annex K), in natural order. */
static const double standard_luma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
static const double standard_chroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

/* How far the luma table is blended towards its geometric mean, and its
 * scale at each quality (linear in between): see the top of this file. */
#define LUMA_FLATTEN 0.60
static const struct {
    int quality;
    double scale;
} luma_scales[] = {{50, 0.71},  {60, 0.75}, {70, 0.78}, {75, 0.80},
                   {80, 0.845}, {90, 0.92}, {100, 1.0}};

static double luma_scale(int quality)
{
    const int n = (int)(sizeof luma_scales / sizeof luma_scales[0]);
    int i;
    if (quality <= luma_scales[0].quality)
        return luma_scales[0].scale;
    for (i = 1; i < n; ++i)
        if (quality <= luma_scales[i].quality) {
            const double t = (double)(quality - luma_scales[i - 1].quality) /
                             (luma_scales[i].quality - luma_scales[i - 1].quality);
            return luma_scales[i - 1].scale + t * (luma_scales[i].scale - luma_scales[i - 1].scale);
        }
    return luma_scales[n - 1].scale;
}

/* The standard's value v at libjpeg's scaling of the quality, as
 * jpeg_set_quality() computes it (rounded, within 1 .. 255). */
static unsigned int standard_step(double v, int scaling)
{
    long r = ((long)v * scaling + 50) / 100;
    return (unsigned int)(r < 1 ? 1 : r > 255 ? 255 : r);
}

static void set_tables(j_compress_ptr cinfo, int quality)
{
    const int scaling = jpeg_quality_scaling(quality);
    const double scale = luma_scale(quality) * scaling / 100.0;
    unsigned int luma[64], chroma[64];
    double log_mean = 0.0;
    int i;
    for (i = 0; i < 64; ++i)
        log_mean += log(standard_luma[i]) / 64.0;
    for (i = 0; i < 64; ++i) {
        const long r = lround(
            exp((1.0 - LUMA_FLATTEN) * log(standard_luma[i]) + LUMA_FLATTEN * log_mean) * scale);
        luma[i] = (unsigned int)(r < 1 ? 1 : r > 255 ? 255 : r);
        chroma[i] = standard_step(standard_chroma[i], scaling);
    }
    /* The DC step no coarser than the standard table's: smooth skies keep
     * their gradients. */
    if (luma[0] > standard_step(standard_luma[0], scaling))
        luma[0] = standard_step(standard_luma[0], scaling);
    /* The values are final: a scale factor of 100 % keeps them. */
    jpeg_add_quant_table(cinfo, 0, luma, 100, TRUE);
    jpeg_add_quant_table(cinfo, 1, chroma, 100, TRUE);
}

static void dest_init(j_compress_ptr cinfo)
{
    struct encoder *e = (struct encoder *)cinfo;
    e->capacity = 64 * 1024;
    e->bytes = malloc(e->capacity);
    if (!e->bytes)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    e->dest.next_output_byte = e->bytes;
    e->dest.free_in_buffer = e->capacity;
}

static boolean dest_grow(j_compress_ptr cinfo)
{
    struct encoder *e = (struct encoder *)cinfo;
    size_t grown = e->capacity * 2;
    unsigned char *b = realloc(e->bytes, grown);
    if (!b)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    e->bytes = b;
    e->dest.next_output_byte = b + e->capacity;
    e->dest.free_in_buffer = grown - e->capacity;
    e->capacity = grown;
    return TRUE;
}

static void dest_term(j_compress_ptr cinfo)
{
    struct encoder *e = (struct encoder *)cinfo;
    e->length = e->capacity - e->dest.free_in_buffer;
}

int conv_encode_jpeg(conv_row_source rows, void *context, int width, int height, int quality,
                     unsigned char **jpeg, unsigned long *jpegSize)
{
    struct encoder *e = calloc(1, sizeof *e);
    j_compress_ptr cinfo;
    int rc;

    *jpeg = NULL;
    *jpegSize = 0;
    if (!e)
        return CONV_JPEG_NO_MEMORY;
    cinfo = &e->cinfo;
    cinfo->err = jpeg_std_error(&e->err);
    e->err.error_exit = on_error;
    e->err.emit_message = no_message;
    if (setjmp(e->back)) {
        rc = e->err.msg_code == JERR_OUT_OF_MEMORY ? CONV_JPEG_NO_MEMORY : CONV_JPEG_FAILED;
        jpeg_destroy_compress(cinfo);
        free(e->bytes);
        free(e);
        return rc;
    }
    jpeg_create_compress(cinfo);
    e->dest.init_destination = dest_init;
    e->dest.empty_output_buffer = dest_grow;
    e->dest.term_destination = dest_term;
    cinfo->dest = &e->dest;

    cinfo->image_width = (JDIMENSION)width;
    cinfo->image_height = (JDIMENSION)height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo); /* YCbCr, a JFIF marker */
    set_tables(cinfo, quality);
    cinfo->optimize_coding = TRUE;
    cinfo->dct_method = JDCT_ISLOW;
    jpeg_simple_progression(cinfo);
    /* 4:2:0: luma at full size, both chroma planes halved each way. */
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
    cinfo->comp_info[1].h_samp_factor = 1;
    cinfo->comp_info[1].v_samp_factor = 1;
    cinfo->comp_info[2].h_samp_factor = 1;
    cinfo->comp_info[2].v_samp_factor = 1;

    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = (JSAMPROW)rows(context, (int)cinfo->next_scanline);
        if (!row) {
            jpeg_destroy_compress(cinfo);
            free(e->bytes);
            free(e);
            return CONV_JPEG_NO_ROW;
        }
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    *jpeg = e->bytes;
    *jpegSize = (unsigned long)e->length;
    free(e);
    return CONV_JPEG_OK;
}

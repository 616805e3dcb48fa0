/* The JPEG encoder's settings, and why.
 *
 * Chosen by rate against distortion with bench/converter's
 * converter_encoder_bench and converter_bench: real photos reduced to their
 * e-mail size, encoded at many qualities, compared with a double-precision
 * Lanczos-3 reduction (SSIM on luma; Cb and Cr too). The yardstick is the
 * file Pillow writes by default (the standard tables, baseline, the
 * standard's Huffman tables, 4:2:0). Tuned on 12 pictures (4 of the
 * benchmark photos, each also cropped to its middle and to a quarter turned
 * upright); checked on 15 others made the same way from the other 5 photos.
 *
 * Bytes at the yardstick's luma SSIM, at qualities 50 / 75 / 90, as a ratio
 * to its bytes (tuning pictures, the same resized picture for all):
 *   optimized Huffman tables                        0.960 0.982 0.982
 *   those and a smoothing of 7 before the DCT       0.959 0.981 0.985
 *   progressive scans (and optimized tables)        0.964 0.967 0.941
 *   4:4:4 chroma                                    1.19  1.23  1.23
 * - Baseline (sequential) JPEG/JFIF, not progressive: photo frames, older
 *   phones and embedded viewers show only baseline files. Progressive scans
 *   (libjpeg's simple script) would send the same coefficients of the nine
 *   benchmark photos in 1.2 % fewer bytes at quality 75, 3.1 % fewer at 90
 *   and 0.5 % more at 50 (our files made progressive by jpegtran); a photo
 *   that some of its recipients cannot open is not worth that.
 * - Optimized Huffman tables: the same file for every decoder, fewer bytes.
 * - No smoothing before the DCT: it saves no bytes at equal quality.
 * - 4:2:0 chroma, and the standard chroma table at libjpeg's scaling of the
 *   quality: exactly the colour steps any libjpeg program uses at that
 *   quality, so no byte is saved at the expense of the colours.
 * - The slow integer DCT: the float one gains 0.3 % to 1 % but may round
 *   differently from one processor to another.
 *
 * The luma table. The standard table blended towards its geometric mean
 * (in logarithms) sends the fine detail a reduced photo is made of with
 * steps nearer the coarse ones, and at the same SSIM saves bytes on every
 * photo; how much blending pays grows with the quality (best: 30 % at
 * quality 50, 45 % at 75, 60 % at 90; luma_shapes). Its DC step is kept no
 * coarser than the standard's, so that skies keep their smooth gradients
 * (0.3 % of the bytes). But no single scale of such a table keeps the
 * yardstick's SSIM on every photo: scaled so that the median photo keeps
 * it, a smooth photo lost 0.003 and a detailed one gained 0.02. So the
 * scale is measured on each picture (conv_luma_scale): the coarsest at
 * which the picture's luma keeps the SSIM that the standard table at the
 * same quality keeps, SSIM taken block by block straight from the DCT
 * coefficients, which costs some milliseconds. The quality number thus
 * keeps its meaning: at quality q the luma measures at least as well as
 * with the standard tables at q, in fewer bytes.
 *
 * Figures from converter_bench against Pillow itself (its own resize), on
 * the nine benchmark photos, baseline files: at quality 75 SSIM +0.0009
 * (each photo +0.0003 or more) for 0.934 of the bytes, and 0.916 of them
 * for Pillow's SSIM; at quality 50, +0.0009 for 0.939; at 90, +0.0005 for
 * 0.899. (Progressive, the files had been 0.92 of Pillow's at quality 75.)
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

/* How far the luma table is blended towards its geometric mean at each
 * quality (linear in between), and the scale that keeps the yardstick's SSIM
 * for the median tuning picture, used only when the picture's own scale
 * cannot be measured for want of memory: see the top of this file. */
static const struct {
    int quality;
    double flatten, scale;
} luma_shapes[] = {{50, 0.30, 0.80},  {60, 0.30, 0.82},  {70, 0.45, 0.753}, {75, 0.45, 0.775},
                   {80, 0.45, 0.811}, {90, 0.60, 0.863}, {100, 0.60, 1.0}};

static void luma_shape(int quality, double *flatten, double *scale)
{
    const int n = (int)(sizeof luma_shapes / sizeof luma_shapes[0]);
    int i;
    *flatten = luma_shapes[0].flatten;
    *scale = luma_shapes[0].scale;
    if (quality <= luma_shapes[0].quality)
        return;
    for (i = 1; i < n; ++i)
        if (quality <= luma_shapes[i].quality) {
            const double t = (double)(quality - luma_shapes[i - 1].quality) /
                             (luma_shapes[i].quality - luma_shapes[i - 1].quality);
            *flatten = luma_shapes[i - 1].flatten +
                       t * (luma_shapes[i].flatten - luma_shapes[i - 1].flatten);
            *scale =
                luma_shapes[i - 1].scale + t * (luma_shapes[i].scale - luma_shapes[i - 1].scale);
            return;
        }
    *flatten = luma_shapes[n - 1].flatten;
    *scale = luma_shapes[n - 1].scale;
}

/* The standard's value v at libjpeg's scaling of the quality, as
 * jpeg_set_quality() computes it (rounded, within 1 .. 255). */
static unsigned int standard_step(double v, int scaling)
{
    long r = ((long)v * scaling + 50) / 100;
    return (unsigned int)(r < 1 ? 1 : r > 255 ? 255 : r);
}

/* The luma table for `quality` with the given scale (natural order): the
 * standard table blended towards its geometric mean by the quality's
 * flattening, times `scale` and libjpeg's scaling of the quality, rounded,
 * within 1 .. 255, its DC step no coarser than the standard's (smooth skies
 * keep their gradients). */
static void luma_table(int quality, double scale, unsigned int luma[64])
{
    const int scaling = jpeg_quality_scaling(quality);
    double flatten, unused, log_mean = 0.0;
    int i;
    luma_shape(quality, &flatten, &unused);
    scale *= scaling / 100.0;
    for (i = 0; i < 64; ++i)
        log_mean += log(standard_luma[i]) / 64.0;
    for (i = 0; i < 64; ++i) {
        const long r =
            lround(exp((1.0 - flatten) * log(standard_luma[i]) + flatten * log_mean) * scale);
        luma[i] = (unsigned int)(r < 1 ? 1 : r > 255 ? 255 : r);
    }
    if (luma[0] > standard_step(standard_luma[0], scaling))
        luma[0] = standard_step(standard_luma[0], scaling);
}

static void set_tables(j_compress_ptr cinfo, int quality, double scale)
{
    const int scaling = jpeg_quality_scaling(quality);
    unsigned int luma[64], chroma[64];
    int i;
    luma_table(quality, scale, luma);
    for (i = 0; i < 64; ++i)
        chroma[i] = standard_step(standard_chroma[i], scaling);
    /* The values are final: a scale factor of 100 % keeps them. */
    jpeg_add_quant_table(cinfo, 0, luma, 100, TRUE);
    jpeg_add_quant_table(cinfo, 1, chroma, 100, TRUE);
}

/* The luma of the picture in 8 x 8 blocks, as the encoder's DCT sees it:
 * Y - 128 (JFIF's weights), each block's orthonormal DCT coefficients in
 * natural order. Edge blocks repeat the last row and column, as libjpeg
 * pads them. At most max_blocks blocks, spread evenly over the picture. */
static int luma_blocks(const uint8_t *bgr, int width, int height, float *coef, int max_blocks)
{
    static const double pi = 3.14159265358979323846;
    float m[8][8];
    const int bw = (width + 7) / 8, bh = (height + 7) / 8;
    const long total = (long)bw * bh;
    const long step = (total + max_blocks - 1) / max_blocks;
    int u, x, n = 0;
    long b;
    for (u = 0; u < 8; ++u)
        for (x = 0; x < 8; ++x)
            m[u][x] = (float)((u == 0 ? sqrt(1.0 / 8) : 0.5) * cos((2 * x + 1) * u * pi / 16));
    for (b = 0; b < total; b += step, ++n) {
        const int bx = (int)(b % bw) * 8, by = (int)(b / bw) * 8;
        float pix[8][8], tmp[8][8];
        float *out = coef + (size_t)n * 64;
        int y, v;
        for (y = 0; y < 8; ++y)
            for (x = 0; x < 8; ++x) {
                const int sx = bx + x < width ? bx + x : width - 1;
                const int sy = by + y < height ? by + y : height - 1;
                const uint8_t *p = bgr + ((size_t)sy * width + sx) * 3;
                pix[y][x] = 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0] - 128.0f;
            }
        /* Rows, then columns: tmp = pix m^T, out = m tmp. */
        for (y = 0; y < 8; ++y)
            for (u = 0; u < 8; ++u) {
                float acc = 0;
                for (x = 0; x < 8; ++x)
                    acc += m[u][x] * pix[y][x];
                tmp[y][u] = acc;
            }
        for (v = 0; v < 8; ++v) {
            float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            for (y = 0; y < 8; ++y)
                for (u = 0; u < 8; ++u)
                    acc[u] += m[v][y] * tmp[y][u];
            for (u = 0; u < 8; ++u)
                out[v * 8 + u] = acc[u];
        }
    }
    return n;
}

/* Mean SSIM over the blocks between each block and itself quantized with
 * `table`, computed from the DCT coefficients alone: the mean is DC / 8,
 * the variances and the covariance are sums over the AC coefficients / 64
 * (the DCT keeps sums of squares and of products). Rounding to the nearest
 * step by adding and taking away 1.5 * 2^23, which vector units do fast. */
static double block_ssim(const float *coef, int blocks, const unsigned int table[64])
{
    const float c1 = (0.01f * 255) * (0.01f * 255), c2 = (0.03f * 255) * (0.03f * 255);
    const float magic = 12582912.0f;
    float step[64], inverse[64];
    double total = 0;
    int b, k;
    for (k = 0; k < 64; ++k) {
        step[k] = (float)table[k];
        inverse[k] = 1.0f / step[k];
    }
    for (b = 0; b < blocks; ++b) {
        const float *c = coef + (size_t)b * 64;
        float q[64], sxx = 0, syy = 0, sxy = 0, mx, my;
        volatile float keep = magic; /* (x + magic) - magic must not fold to x */
        const float mg = keep;
        for (k = 0; k < 64; ++k)
            q[k] = ((c[k] * inverse[k] + mg) - mg) * step[k];
        for (k = 1; k < 64; ++k) {
            sxx += c[k] * c[k];
            syy += q[k] * q[k];
            sxy += c[k] * q[k];
        }
        mx = c[0] / 8 + 128;
        my = q[0] / 8 + 128;
        total += (2 * mx * my + c1) * (2 * sxy / 64 + c2) /
                 ((mx * mx + my * my + c1) * ((sxx + syy) / 64 + c2));
    }
    return blocks > 0 ? total / blocks : 1.0;
}

double conv_luma_scale(const uint8_t *bgr, int width, int height, int quality)
{
    enum { max_blocks = 4096 };
    double flatten, fixed, lo = 0.45, hi = 1.6, target;
    unsigned int table[64];
    float *coef;
    int blocks, i;
    luma_shape(quality, &flatten, &fixed);
    coef = malloc(sizeof(float) * 64 * max_blocks);
    if (!coef)
        return fixed;
    blocks = luma_blocks(bgr, width, height, coef, max_blocks);
    for (i = 0; i < 64; ++i)
        table[i] = standard_step(standard_luma[i], jpeg_quality_scaling(quality));
    target = block_ssim(coef, blocks, table);
    /* The largest scale whose table keeps the target, within 0.5 %: the
     * proxy falls as the scale grows (in steps, as the table's values are
     * whole). */
    luma_table(quality, lo, table);
    if (block_ssim(coef, blocks, table) < target) {
        free(coef);
        return lo;
    }
    for (i = 0; i < 8; ++i) {
        const double mid = sqrt(lo * hi);
        luma_table(quality, mid, table);
        if (block_ssim(coef, blocks, table) >= target)
            lo = mid;
        else
            hi = mid;
    }
    free(coef);
    return lo;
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
                     double luma_scale, unsigned char **jpeg, unsigned long *jpegSize)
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
    set_tables(cinfo, quality, luma_scale);
    cinfo->optimize_coding = TRUE;
    cinfo->dct_method = JDCT_ISLOW;
    /* Baseline: one interleaved scan, no progression script (see the top). */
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

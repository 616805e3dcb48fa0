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
 * - The encoder's own colour conversion, 4:2:0 averaging and DCT, in
 *   single precision without rounding the samples (libjpeg's float DCT
 *   gained 0.3 % to 1 % over its slow integer one), compiled without fused
 *   multiply-adds, so that every processor computes the same sums and
 *   writes the same bytes. libjpeg writes the levels the quantizer chose
 *   (jpeg_write_coefficients) with Huffman tables optimised for them.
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
 * the nine benchmark photos, baseline files, levels chosen by rate against
 * distortion: at quality 75 SSIM +0.0014 for 0.912 of the bytes (rounding
 * every level, +0.0009 for 0.934). On the same pixels, the bytes for
 * Pillow's SSIM at 75 and 50 are 0.885 and 0.889 of Pillow's, for its
 * butteraugli score 0.911 and 0.892 (rounding: 0.921, 0.922; 0.930, 0.912);
 * docs/performance.md has them beside cjpeg and mozjpeg.
 */
#include "jpeg_encode.h"

#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

/* What a block's AC symbols cost, times lambda: run[size][r] for r zeros
 * (the sixteen-zero symbols included) then a level of `size` bits, its
 * magnitude bits included; end for the end of block. Made once for the
 * code lengths of a pass, so that the search adds one number a step. */
struct rd_costs {
    float run[11][64];
    float end;
};

/* A block's quantizer, in zigzag order: steps, weights, half steps (the
 * least magnitude that can be kept) and the flat-block threshold. */
struct zigzag_quantizer {
    float step[64], weight[64], half[64];
    float flat;
};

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
    float *strip;           /* the rows being transformed */
    float *samples;         /* one row's bytes as numbers */
    float bits[2][256];     /* the estimated code length of each AC symbol, luma and chroma */
    int rate_distortion[2]; /* luma's and chroma's levels chosen by rate against distortion, else
                               rounded */
    struct plane {
        int blocks_wide, blocks_high;
        jvirt_barray_ptr blocks; /* libjpeg's: 64 a block, natural order; the DCT
                                  * coefficients in sixteenths, then the levels */
    } planes[3];
    struct quantizer {
        float step[64], inverse[64], weight[64], lambda, flat;
    } quantizers[2]; /* luma, chroma */
    struct zigzag_quantizer zigzag_quantizers[2];
    struct rd_costs costs[2]; /* for the code lengths in bits */
    unsigned int tables[2][64];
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

/* Both tables (natural order), values final: a scale factor of 100 % keeps
 * them in libjpeg. */
static void tables_for(int quality, double scale, unsigned int luma[64], unsigned int chroma[64])
{
    const int scaling = jpeg_quality_scaling(quality);
    int i;
    luma_table(quality, scale, luma);
    for (i = 0; i < 64; ++i)
        chroma[i] = standard_step(standard_chroma[i], scaling);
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

/* ---- Quantization by rate against distortion ----
 *
 * Rounding each coefficient to its nearest step gives the least distortion,
 * but not the fewest bits for it: a lone 1 far down the zigzag costs a long
 * run/size symbol and its sign, a 3 where a 2 would do costs one bit more,
 * and both buy very little. The quantizer chooses instead, block by block,
 * the levels that minimise distortion + lambda x bits, where the bits are
 * what the block's run/size symbols cost in the picture's own Huffman codes
 * (their lengths estimated from the symbols' counts) plus the magnitude
 * bits. Each coefficient may take its rounded level, the level below it, or
 * zero; the best choice for the whole block is found exactly by dynamic
 * programming over the position of the last non-zero coefficient, as a
 * run/size symbol only depends on the distance to the previous one:
 *   best(i, l) = D(i, l) + min over p < i of [ E(p) + zeros(p+1 .. i-1)
 *                + lambda x bits(run i - p - 1, size of l) ]
 * with E(p) the best cost of a block whose last non-zero coefficient is at
 * p (E(0) = 0: only the DC), zeros(a .. b) the distortion of dropping those
 * coefficients, and at the end the end-of-block symbol's bits unless the
 * last coefficient is the 63rd. Only coefficients of at least half a step
 * can be non-zero, so the search runs over few positions.
 *
 * The distortion of a coefficient is its squared error weighted by
 * (reference step / its step)^(2 alpha): alpha = 0 is the plain squared
 * error, alpha = 1 the error counted in steps, which takes the table as the
 * measure of how much each frequency shows. lambda is a number of squared
 * reference steps per bit, the reference step being the geometric mean of
 * the table's AC steps, so that the quantizer keeps its strength at every
 * quality. A flat block shows whatever is dropped from it, where a busy one
 * hides it: a block's distortion counts 1 + flat / (its weighted AC energy)
 * times, flat in squared reference steps. The DC is rounded: each block's
 * DC is sent as a difference from the previous block's, which the search
 * within one block cannot see.
 *
 * The settings (alpha 0.25, lambda 0.02, flat 4, the chroma's levels chosen
 * too, now at half that lambda (below), the code lengths counted once on
 * the rounded levels of every second row of blocks and once more on the
 * chosen levels of every eighth) were picked on 5 of the
 * benchmark photos reduced by Pillow, by the bytes at the SSIM and at the
 * butteraugli score of Pillow's files at quality 75 and 50, as a ratio to
 * Pillow's bytes (SSIM q75, q50; butteraugli q75, q50; the encoder before,
 * libjpeg rounding every level: 0.901 0.901; 0.971 0.945):
 *   alpha 0.25, lambda 0.04                      0.826 0.842; 1.062 1.027
 *   the same, the chroma rounded                 0.857 0.870; 1.007 0.987
 *   the same as the first, flat 1                0.843 0.854; 1.006 0.960
 *   flat 4                                       0.851 0.858; 0.978 0.900
 *   flat 16                                      0.868 0.869; 0.954 0.886
 *   flat 4, the chroma rounded                   0.858 0.864; 0.960 0.905
 *   flat 4, alpha 1                              0.862 0.873; 0.915 0.900
 *   flat 4, lambda 0.02 (chosen)                 0.864 0.871; 0.910 0.887
 * By SSIM alone, smaller alpha and lambda 0.04 to 0.06 were best (0.85 at
 * quality 75 on all nine photos); butteraugli, which scores the worst place
 * of the picture, wants flat blocks and a lighter hand.
 * Tried since on all nine photos, as a ratio to the bytes of these settings
 * at the same score (SSIM q75, q50; butteraugli q75, q50):
 *   lambda 0.015                                 1.007 1.008; 1.003 0.998
 *   flat 16                                      1.009 1.012; 0.991 0.988
 *   a block spared as flat as its flattest
 *   neighbour (above, below, left, right)        1.010 1.013; 0.990 0.989
 *   the same at twice that neighbour's energy    1.007 1.009; 1.004 0.985
 *   lambda 0.03, flat 8, spared by neighbours    1.005 1.012; 0.986 0.982
 *   the chroma's lambda half the luma's (kept)   1.003 1.002; 0.987 0.988
 *   a quarter of it                              1.004 1.003; 0.987 0.988
 *   the chroma rounded                           1.006 1.004; 0.989 0.979
 * All but the chroma's trade SSIM for butteraugli about one for one, and
 * the fifth lost SSIM against the standard tables on synthetic sharp edges
 * (quality_test). A lighter hand on the chroma buys four times as much
 * butteraugli as it costs SSIM: its lambda is half the luma's. */

/* The natural index of each position of the zigzag order. */
static const unsigned char zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

/* The bits of a magnitude v (0 .. 2047): 0 for 0, 1 for 1, 2 for 2 and 3… */
static int magnitude_size(int v)
{
    static const unsigned char small[16] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
    return v < 16 ? small[v] : v < 256 ? 4 + small[v >> 4] : 8 + small[v >> 8];
}

static int round_level(float x, float step)
{
    const float a = fabsf(x) / step + 0.5f;
    const int l = a >= 1023.0f ? 1023 : (int)a;
    return x < 0 ? -l : l;
}

static void make_costs(const float bits[256], float lambda, struct rd_costs *rc)
{
    int size, r;
    for (size = 1; size <= 10; ++size)
        for (r = 0; r < 63; ++r)
            rc->run[size][r] = lambda * (bits[((r & 15) << 4) | size] +
                                         (float)(r >> 4) * bits[0xF0] + (float)size);
    rc->end = lambda * bits[0x00];
}

static void zigzag_quantizer_make(const float step[64], const float weight[64], float flat,
                                  struct zigzag_quantizer *z)
{
    int i;
    for (i = 0; i < 64; ++i) {
        z->step[i] = step[zigzag[i]];
        z->weight[i] = weight[zigzag[i]];
        z->half[i] = 0.5f * z->step[i];
    }
    z->flat = flat;
}

/* The search described above, over the candidates: the AC coefficients of
 * at least half a step, in zigzag order (pos[1 .. n]; pos[0] = 0 stands
 * for the DC, where every block's AC starts). Costs are counted from the
 * distortion of dropping every AC coefficient: start[a] is the best cost
 * of a block whose last non-zero level is candidate a, less that. */
static void quantize_block(const float coef[64], const struct zigzag_quantizer *z,
                           const struct rd_costs *rc, short levels[64])
{
    float ax[64], start[64];
    unsigned char pos[64], from[64];
    short chosen[64];
    float g = 1.0f, best;
    int n = 0, a, b, i, last;

    /* The magnitudes in zigzag order, and the candidates among them (a
     * branch-free scan: which coefficients reach half a step is anyone's
     * guess). */
    ax[0] = 0.0f; /* the DC is rounded on its own */
    for (i = 1; i < 64; ++i)
        ax[i] = fabsf(coef[zigzag[i]]);
    memset(levels, 0, sizeof(short) * 64);
    levels[0] = (short)round_level(coef[0], z->step[0]);
    for (i = 1; i < 64; ++i) {
        pos[n + 1] = (unsigned char)i;
        n += ax[i] >= z->half[i];
    }
    if (n == 0)
        return; /* every level rounds to zero */
    /* A flat block shows what is dropped from it: its distortion counts
     * 1 + flat / (its weighted AC energy) times. */
    if (z->flat > 0.0f) {
        float part[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (i = 0; i < 64; i += 4)
            for (b = 0; b < 4; ++b)
                part[b] += z->weight[i + b] * ax[i + b] * ax[i + b];
        g = 1.0f + z->flat / ((part[0] + part[1]) + (part[2] + part[3]));
    }
    pos[0] = 0;
    start[0] = 0.0f;
    for (a = 1; a <= n; ++a) {
        const int at = pos[a];
        const float x = ax[at], q = z->step[at], w = g * z->weight[at];
        const int rounded = round_level(x, q);
        int l, size_done = -1, from_best = 0;
        float from_cost = 0.0f;
        best = HUGE_VALF;
        chosen[a] = (short)rounded;
        from[a] = 0;
        for (l = rounded; l >= 1 && l >= rounded - 1; --l) {
            const int size = magnitude_size(l);
            const float e = x - (float)l * q;
            float c;
            /* The cheapest way here for a level of this size: right after
             * the DC or after an earlier candidate. */
            if (size != size_done) {
                const float *runs = rc->run[size];
                from_cost = runs[at - 1];
                from_best = 0;
                for (b = 1; b < a; ++b) {
                    const float r = start[b] + runs[at - pos[b] - 1];
                    if (r < from_cost) {
                        from_cost = r;
                        from_best = b;
                    }
                }
                size_done = size;
            }
            c = from_cost + w * e * e;
            if (c < best) {
                best = c;
                chosen[a] = (short)l;
                from[a] = (unsigned char)from_best;
            }
        }
        start[a] = best - w * x * x;
    }
    /* The block's end: after the DC alone, or after one of the candidates;
     * no end of block after the 63rd coefficient. */
    best = rc->end;
    last = 0;
    for (a = 1; a <= n; ++a) {
        const float c = start[a] + (pos[a] < 63 ? rc->end : 0.0f);
        if (c < best) {
            best = c;
            last = a;
        }
    }
    for (a = last; a > 0; a = from[a]) {
        const int k = zigzag[pos[a]];
        levels[k] = (short)(coef[k] < 0 ? -chosen[a] : chosen[a]);
    }
}

void conv_quantize_block(const float coef[64], const float step[64], const float weight[64],
                         float lambda, const float bits[256], short levels[64])
{
    struct zigzag_quantizer z;
    struct rd_costs rc;
    zigzag_quantizer_make(step, weight, 0.0f, &z);
    make_costs(bits, lambda, &rc);
    quantize_block(coef, &z, &rc, levels);
}

float conv_block_bits(const short levels[64], const float bits[256])
{
    float total = 0.0f;
    int i, run = 0;
    for (i = 1; i < 64; ++i) {
        const int v = levels[zigzag[i]];
        if (v == 0) {
            ++run;
            continue;
        }
        for (; run >= 16; run -= 16)
            total += bits[0xF0];
        total += bits[(run << 4) | magnitude_size(abs(v))] + (float)magnitude_size(abs(v));
        run = 0;
    }
    if (run > 0)
        total += bits[0x00];
    return total;
}

/* Every level of a block rounded to the nearest step (natural order), by
 * the steps' inverses: written so that vector units do it. */
static void round_block(const float x[64], const float inverse[64], short levels[64])
{
    int k;
    for (k = 0; k < 64; ++k) {
        const float a = fabsf(x[k]) * inverse[k] + 0.5f;
        const int l = a < 1023.0f ? (int)a : 1023;
        levels[k] = (short)(x[k] < 0.0f ? -l : l);
    }
}

/* Counts the run/size symbols of a block's AC levels (natural order): the
 * non-zero ones found first without a branch, then one symbol each. */
static void count_symbols(const short levels[64], long counts[256])
{
    unsigned char at[64];
    int i, n = 0, prev = 0;
    for (i = 1; i < 64; ++i) {
        at[n] = (unsigned char)i;
        n += levels[zigzag[i]] != 0;
    }
    for (i = 0; i < n; ++i) {
        int run = at[i] - prev - 1;
        for (; run >= 16; run -= 16)
            ++counts[0xF0];
        ++counts[(run << 4) | magnitude_size(abs(levels[zigzag[at[i]]]))];
        prev = at[i];
    }
    if (prev < 63)
        ++counts[0x00];
}

/* The code lengths the counted symbols would get, estimated as their
 * information, within 1 .. 16 bits; a symbol not yet seen costs as much as
 * the rarest one seen, and a bit more. */
static void bits_from_counts(const long counts[256], float bits[256])
{
    long total = 0;
    int s;
    for (s = 0; s < 256; ++s)
        total += counts[s];
    for (s = 0; s < 256; ++s) {
        const double b = counts[s] > 0 ? log2((double)total / (double)counts[s])
                                       : log2((double)total + 1.0) + 1.0;
        bits[s] = (float)(b < 1.0 ? 1.0 : b > 16.0 ? 16.0 : b);
    }
}

/* ---- The encoder's own front end ----
 *
 * The colours are turned to Y, Cb and Cr (JFIF's weights) and the chroma
 * averaged over 2 x 2 pixels, without rounding; the DCT is the orthonormal
 * one, in single precision. Its coefficients are kept for the whole picture
 * (in sixteenths, as 16-bit integers: the DC of a block is at most 1 024)
 * in libjpeg's own coefficient arrays, so that the quantizer can count the
 * picture's symbols before it chooses the levels, which it writes over
 * them; libjpeg then writes the levels with Huffman tables optimised for
 * them. Edge blocks repeat the last column and row, as libjpeg pads. The
 * loops are written so that the compiler runs them on vector units (SSE2
 * is enough), without fused multiply-adds. */

/* The orthonormal DCT's matrix m[u][x] split by the symmetry of its rows:
 * even rows take x and 7 - x alike, odd rows with opposite signs, so each
 * 1-D transform is two 4 x 4 products on the sums and the differences. */
struct dct_halves {
    float even[4][4], odd[4][4]; /* m[2i][x] and m[2i + 1][x], x < 4 */
};

static void dct_halves_make(struct dct_halves *h)
{
    static const double pi = 3.14159265358979323846;
    int i, x;
    for (i = 0; i < 4; ++i)
        for (x = 0; x < 4; ++x) {
            h->even[i][x] =
                (float)((i == 0 ? sqrt(1.0 / 8) : 0.5) * cos((2 * x + 1) * 2 * i * pi / 16));
            h->odd[i][x] = (float)(0.5 * cos((2 * x + 1) * (2 * i + 1) * pi / 16));
        }
}

/* out[j][u] = sum over y of m[u][y] x in[y][j]: the 1-D DCT down each of
 * the eight columns at once (written for vector units), transposed. */
static void dct_down(const float in[8][8], const struct dct_halves *h, float out[8][8])
{
    float sum[4][8], diff[4][8], res[8][8];
    int i, j, y;
    for (y = 0; y < 4; ++y)
        for (j = 0; j < 8; ++j) {
            sum[y][j] = in[y][j] + in[7 - y][j];
            diff[y][j] = in[y][j] - in[7 - y][j];
        }
    for (i = 0; i < 4; ++i)
        for (j = 0; j < 8; ++j) {
            res[2 * i][j] = h->even[i][0] * sum[0][j] + h->even[i][1] * sum[1][j] +
                            h->even[i][2] * sum[2][j] + h->even[i][3] * sum[3][j];
            res[2 * i + 1][j] = h->odd[i][0] * diff[0][j] + h->odd[i][1] * diff[1][j] +
                                h->odd[i][2] * diff[2][j] + h->odd[i][3] * diff[3][j];
        }
    for (i = 0; i < 8; ++i)
        for (j = 0; j < 8; ++j)
            out[j][i] = res[i][j];
}

/* The DCT of one block, in sixteenths, natural order: down the columns,
 * then down the rows (each pass transposes, so the second gives the
 * coefficients row by row), rounded to the nearest sixteenth. */
static void dct_block(const float *pixels, int stride, const struct dct_halves *h, short *out)
{
    float in[8][8], cols[8][8], coef[64];
    int y, i;
    for (y = 0; y < 8; ++y)
        memcpy(in[y], pixels + (size_t)y * stride, sizeof in[y]);
    dct_down(in, h, cols);                /* cols[x][v] */
    dct_down(cols, h, (float(*)[8])coef); /* coef[v * 8 + u] */
    for (i = 0; i < 64; ++i) {
        const float c = coef[i] * 16.0f;
        out[i] = (short)(int)(c + (c < 0.0f ? -0.5f : 0.5f));
    }
}

/* How the quantizer weighs the error and the bits (see above). */
struct rd_settings {
    float alpha, lambda;
    float flat;   /* AC energy, in squared reference steps, below which a block counts as flat */
    float chroma; /* the chroma's lambda as a fraction of the luma's (0: rounded) */
    int passes;   /* trellis passes, each with the symbols counted by the one before */
};

static struct rd_settings rd_settings_for(int quality)
{
    /* Chosen by bytes at equal SSIM and at equal butteraugli: see the top. */
    const struct rd_settings s = {0.25f, 0.02f, 4.0f, 0.5f, 2};
    (void)quality;
    return s;
}

static void make_quantizer(const unsigned int table[64], const struct rd_settings *rd,
                           int is_chroma, struct quantizer *q)
{
    double log_ref = 0.0;
    int k;
    for (k = 1; k < 64; ++k)
        log_ref += log((double)table[k]) / 63.0;
    for (k = 0; k < 64; ++k) {
        q->step[k] = (float)table[k];
        q->inverse[k] = 1.0f / q->step[k];
        q->weight[k] = (float)exp(2.0 * rd->alpha * (log_ref - log((double)table[k])));
    }
    q->lambda = (float)(rd->lambda * exp(2.0 * log_ref));
    q->flat = (float)(rd->flat * exp(2.0 * log_ref));
    if (is_chroma)
        q->lambda *= rd->chroma;
}

/* Row `by` of blocks of plane c. */
static JBLOCKROW plane_row(struct encoder *e, int c, int by)
{
    return e->cinfo.mem->access_virt_barray((j_common_ptr)&e->cinfo, e->planes[c].blocks,
                                            (JDIMENSION)by, 1, TRUE)[0];
}

/* Quantizes a row of blocks of DCT coefficients (in sixteenths): by
 * rounding when z is NULL, else by rate against distortion with the costs
 * rc. Counts their AC symbols into counts if not NULL, and replaces the
 * coefficients with the levels if `store`. */
static void quantize_row(JBLOCKROW row, int blocks, const struct quantizer *q,
                         const struct zigzag_quantizer *z, const struct rd_costs *rc,
                         long counts[256], int store)
{
    int bx, k;
    for (bx = 0; bx < blocks; ++bx) {
        JCOEF *c = row[bx];
        float x[64];
        short levels[64];
        for (k = 0; k < 64; ++k)
            x[k] = (float)c[k] * (1.0f / 16.0f);
        if (z)
            quantize_block(x, z, rc, levels);
        else
            round_block(x, q->inverse, levels);
        if (counts)
            count_symbols(levels, counts);
        if (store)
            for (k = 0; k < 64; ++k)
                c[k] = (JCOEF)levels[k];
    }
}

/* Reads the rows and fills the three planes with the DCT coefficients of
 * their blocks: 16 rows at a time, as many as one row of blocks of the
 * chroma takes. Returns 0 when a row cannot be had. */
static int transform_picture(struct encoder *e, conv_row_source rows, void *context, int width,
                             int height)
{
    const struct plane *planes = e->planes;
    float *strip = e->strip; /* 3 x 16 x padded width */
    const int padded = planes[1].blocks_wide * 16;
    float *y_rows = strip, *cb_rows = strip + 16 * padded, *cr_rows = strip + 32 * padded;
    struct dct_halves m;
    int sy, r, x, bx;
    dct_halves_make(&m);
    for (sy = 0; sy < planes[1].blocks_high; ++sy) {
        for (r = 0; r < 16; ++r) {
            const int y = sy * 16 + r;
            float *yr = y_rows + r * padded, *br = cb_rows + r * padded, *rr = cr_rows + r * padded;
            if (y < height) {
                const uint8_t *p = rows(context, y);
                float *f = e->samples;
                if (!p)
                    return 0;
                /* The bytes as numbers first, then the colours: two loops
                 * that vector units run. */
                for (x = 0; x < 3 * width; ++x)
                    f[x] = p[x];
                for (x = 0; x < width; ++x) {
                    const float b = f[3 * x], g = f[3 * x + 1], red = f[3 * x + 2];
                    yr[x] = 0.299f * red + 0.587f * g + 0.114f * b - 128.0f;
                    br[x] = -0.168735892f * red - 0.331264108f * g + 0.5f * b;
                    rr[x] = 0.5f * red - 0.418687589f * g - 0.081312411f * b;
                }
                for (; x < padded; ++x) {
                    yr[x] = yr[width - 1];
                    br[x] = br[width - 1];
                    rr[x] = rr[width - 1];
                }
            } else {
                memcpy(yr, yr - padded, sizeof(float) * (size_t)padded);
                memcpy(br, br - padded, sizeof(float) * (size_t)padded);
                memcpy(rr, rr - padded, sizeof(float) * (size_t)padded);
            }
        }
        /* Luma: two rows of blocks (the second may lie below the picture). */
        for (r = 0; r < 2; ++r) {
            const int by = sy * 2 + r;
            JBLOCKROW out;
            if (by >= planes[0].blocks_high)
                break;
            out = plane_row(e, 0, by);
            for (bx = 0; bx < planes[0].blocks_wide; ++bx)
                dct_block(y_rows + r * 8 * padded + bx * 8, padded, &m, out[bx]);
        }
        /* Chroma: each plane averaged over 2 x 2 pixels, in place into its
         * first 8 rows, then one row of blocks. */
        {
            float *chroma[2] = {cb_rows, cr_rows};
            int c;
            for (c = 0; c < 2; ++c) {
                float *rows2 = chroma[c];
                JBLOCKROW out = plane_row(e, 1 + c, sy);
                for (r = 0; r < 8; ++r)
                    for (x = 0; x < padded / 2; ++x) {
                        const float *a = rows2 + 2 * r * padded + 2 * x;
                        rows2[r * padded + x] = 0.25f * (a[0] + a[1] + a[padded] + a[padded + 1]);
                    }
                for (bx = 0; bx < planes[1 + c].blocks_wide; ++bx)
                    dct_block(rows2 + bx * 8, padded, &m, out[bx]);
            }
        }
    }
    return 1;
}

/* Starts the file: libjpeg will write the levels of every block, held in
 * its coefficient arrays, with Huffman tables optimised for them. The
 * arrays hold the DCT coefficients first. */
static void start_file(struct encoder *e, int width, int height)
{
    j_compress_ptr cinfo = &e->cinfo;
    jvirt_barray_ptr arrays[3];
    int c;
    jpeg_create_compress(cinfo);
    e->dest.init_destination = dest_init;
    e->dest.empty_output_buffer = dest_grow;
    e->dest.term_destination = dest_term;
    cinfo->dest = &e->dest;

    cinfo->image_width = (JDIMENSION)width;
    cinfo->image_height = (JDIMENSION)height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo); /* YCbCr, a JFIF marker */
    jpeg_add_quant_table(cinfo, 0, e->tables[0], 100, TRUE);
    jpeg_add_quant_table(cinfo, 1, e->tables[1], 100, TRUE);
    cinfo->optimize_coding = TRUE;
    /* Baseline: one interleaved scan, no progression script (see the top). */
    /* 4:2:0: luma at full size, both chroma planes halved each way. */
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
    cinfo->comp_info[1].h_samp_factor = 1;
    cinfo->comp_info[1].v_samp_factor = 1;
    cinfo->comp_info[2].h_samp_factor = 1;
    cinfo->comp_info[2].v_samp_factor = 1;
    /* The coefficient arrays, in whole MCUs as libjpeg reads them, not
     * cleared: every block of the picture is written, and the blocks that
     * only round the luma up to whole MCUs are cleared below. */
    for (c = 0; c < 3; ++c) {
        const int f = c == 0 ? 2 : 1;
        arrays[c] = e->planes[c].blocks = cinfo->mem->request_virt_barray(
            (j_common_ptr)cinfo, JPOOL_IMAGE, FALSE,
            (JDIMENSION)((e->planes[c].blocks_wide + f - 1) / f * f),
            (JDIMENSION)((e->planes[c].blocks_high + f - 1) / f * f), (JDIMENSION)f);
    }
    jpeg_write_coefficients(cinfo, arrays);
    {
        const struct plane *luma = &e->planes[0];
        const int wide = (luma->blocks_wide + 1) / 2 * 2, high = (luma->blocks_high + 1) / 2 * 2;
        int by;
        for (by = 0; by < high; ++by) {
            JBLOCKROW row = plane_row(e, 0, by);
            if (by >= luma->blocks_high)
                memset(row[0], 0, sizeof(JBLOCK) * (size_t)wide);
            else if (wide > luma->blocks_wide)
                memset(row[luma->blocks_wide], 0, sizeof(JBLOCK));
        }
    }
}

int conv_encode_jpeg(conv_row_source rows, void *context, int width, int height, int quality,
                     double luma_scale, unsigned char **jpeg, unsigned long *jpegSize)
{
    struct encoder *e = calloc(1, sizeof *e);
    const struct rd_settings rd = rd_settings_for(quality);
    struct plane *planes;
    int rc, c, by, pass, t;

    *jpeg = NULL;
    *jpegSize = 0;
    if (!e)
        return CONV_JPEG_NO_MEMORY;
    planes = e->planes;
    planes[0].blocks_wide = (width + 7) / 8;
    planes[0].blocks_high = (height + 7) / 8;
    planes[1].blocks_wide = planes[2].blocks_wide = (width + 15) / 16;
    planes[1].blocks_high = planes[2].blocks_high = (height + 15) / 16;
    e->strip = malloc(sizeof(float) * 3 * 16 * (size_t)planes[1].blocks_wide * 16);
    e->samples = malloc(sizeof(float) * 3 * (size_t)width);
    if (!e->strip || !e->samples) {
        free(e->samples);
        free(e->strip);
        free(e);
        return CONV_JPEG_NO_MEMORY;
    }
    tables_for(quality, luma_scale, e->tables[0], e->tables[1]);

    e->cinfo.err = jpeg_std_error(&e->err);
    e->err.error_exit = on_error;
    e->err.emit_message = no_message;
    if (setjmp(e->back)) {
        rc = e->err.msg_code == JERR_OUT_OF_MEMORY ? CONV_JPEG_NO_MEMORY : CONV_JPEG_FAILED;
        jpeg_destroy_compress(&e->cinfo);
        free(e->strip);
        free(e->samples);
        free(e->bytes);
        free(e);
        return rc;
    }
    start_file(e, width, height);
    rc = transform_picture(e, rows, context, width, height);
    free(e->strip);
    free(e->samples);
    e->strip = NULL;
    e->samples = NULL;
    if (!rc) {
        jpeg_destroy_compress(&e->cinfo);
        free(e->bytes);
        free(e);
        return CONV_JPEG_NO_ROW;
    }

    /* The levels: the symbols of the rounded levels give the first estimate
     * of the code lengths, each pass of the quantizer the next. The first
     * pass counts every second row of blocks, the others every eighth: the
     * code lengths they give differ little from the whole picture's, for a
     * fraction of the work. */
    for (t = 0; t < 2; ++t) {
        struct quantizer *q = &e->quantizers[t];
        make_quantizer(e->tables[t], &rd, t, q);
        zigzag_quantizer_make(q->step, q->weight, q->flat, &e->zigzag_quantizers[t]);
        e->rate_distortion[t] = rd.passes > 0 && q->lambda > 0.0f;
    }
    for (pass = 0; pass < rd.passes; ++pass) {
        const int every = pass > 0 ? 8 : 2;
        long counts[2][256];
        memset(counts, 0, sizeof counts);
        for (c = 0; c < 3; ++c)
            for (by = 0; by < planes[c].blocks_high; by += every)
                quantize_row(
                    plane_row(e, c, by), planes[c].blocks_wide, &e->quantizers[c > 0],
                    pass > 0 && e->rate_distortion[c > 0] ? &e->zigzag_quantizers[c > 0] : NULL,
                    &e->costs[c > 0], counts[c > 0], 0);
        for (t = 0; t < 2; ++t) {
            bits_from_counts(counts[t], e->bits[t]);
            make_costs(e->bits[t], e->quantizers[t].lambda, &e->costs[t]);
        }
    }
    /* The levels in place of the coefficients, then the file. */
    for (c = 0; c < 3; ++c)
        for (by = 0; by < planes[c].blocks_high; ++by)
            quantize_row(plane_row(e, c, by), planes[c].blocks_wide, &e->quantizers[c > 0],
                         e->rate_distortion[c > 0] ? &e->zigzag_quantizers[c > 0] : NULL,
                         &e->costs[c > 0], NULL, 1);
    jpeg_finish_compress(&e->cinfo);
    jpeg_destroy_compress(&e->cinfo);
    *jpeg = e->bytes;
    *jpegSize = (unsigned long)e->length;
    free(e);
    return CONV_JPEG_OK;
}

/* The mean SSIM of the sampled blocks quantized with `table` by rate
 * against distortion, the code lengths estimated from the symbols of the
 * same blocks rounded: as block_ssim, but with the levels the encoder
 * chooses. */
static double rd_block_ssim(const float *coef, int blocks, const unsigned int table[64],
                            const struct rd_settings *rd)
{
    const float c1 = (0.01f * 255) * (0.01f * 255), c2 = (0.03f * 255) * (0.03f * 255);
    struct quantizer q;
    struct zigzag_quantizer z;
    struct rd_costs rc;
    long counts[256];
    float bits[256];
    double total = 0;
    int b, k;
    make_quantizer(table, rd, 0, &q);
    zigzag_quantizer_make(q.step, q.weight, q.flat, &z);
    memset(counts, 0, sizeof counts);
    for (b = 0; b < blocks; ++b) {
        short levels[64];
        round_block(coef + (size_t)b * 64, q.inverse, levels);
        count_symbols(levels, counts);
    }
    bits_from_counts(counts, bits);
    make_costs(bits, q.lambda, &rc);
    for (b = 0; b < blocks; ++b) {
        const float *c = coef + (size_t)b * 64;
        short levels[64];
        float sxx = 0, syy = 0, sxy = 0, mx, my;
        quantize_block(c, &z, &rc, levels);
        for (k = 1; k < 64; ++k) {
            const float y = (float)levels[k] * q.step[k];
            sxx += c[k] * c[k];
            syy += y * y;
            sxy += c[k] * y;
        }
        mx = c[0] / 8 + 128;
        my = (float)levels[0] * q.step[0] / 8 + 128;
        total += (2 * mx * my + c1) * (2 * sxy / 64 + c2) /
                 ((mx * mx + my * my + c1) * ((sxx + syy) / 64 + c2));
    }
    return blocks > 0 ? total / blocks : 1.0;
}

double conv_luma_scale(const uint8_t *bgr, int width, int height, int quality)
{
    enum { max_blocks = 768 };
    const struct rd_settings rd = rd_settings_for(quality);
    const double least = 0.2, most = 1.6;
    double flatten, fixed, target, lo, hi, at_lo, at_hi, scale, at;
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
    /* The largest scale at which the chosen levels keep the target, on at
     * most 768 blocks spread over the picture. The SSIM falls about
     * linearly with the scale's logarithm: from a first guess, steps of
     * 1.25 times find two scales on either side of the target, then
     * interpolation between the nearest two (once more if it missed)
     * leaves the scale within 2 %; the answer is always a measured scale
     * that keeps the target (or the least one tried). */
    scale = 0.95 * fixed;
    luma_table(quality, scale, table);
    at = rd_block_ssim(coef, blocks, table, &rd);
    if (at >= target) {
        lo = scale;
        at_lo = at;
        for (;;) {
            if (lo >= most) {
                free(coef);
                return lo;
            }
            hi = lo * 1.25 < most ? lo * 1.25 : most;
            luma_table(quality, hi, table);
            at_hi = rd_block_ssim(coef, blocks, table, &rd);
            if (at_hi < target)
                break;
            lo = hi;
            at_lo = at_hi;
        }
    } else {
        hi = scale;
        at_hi = at;
        for (;;) {
            if (hi <= least) {
                free(coef);
                return hi;
            }
            lo = hi / 1.25 > least ? hi / 1.25 : least;
            luma_table(quality, lo, table);
            at_lo = rd_block_ssim(coef, blocks, table, &rd);
            if (at_lo >= target)
                break;
            hi = lo;
            at_hi = at_lo;
        }
    }
    for (i = 0; i < 2 && hi > 1.02 * lo; ++i) {
        const double t = (at_lo - target) / (at_lo - at_hi);
        /* Aimed 1 % below the interpolated scale, which then mostly keeps
         * the target at the first try. */
        double mid = 0.99 * exp(log(lo) + t * (log(hi) - log(lo)));
        mid = mid < 1.005 * lo ? 1.005 * lo : mid > hi / 1.005 ? hi / 1.005 : mid;
        luma_table(quality, mid, table);
        at = rd_block_ssim(coef, blocks, table, &rd);
        if (at >= target) {
            lo = mid;
            break;
        }
        hi = mid;
        at_hi = at;
    }
    free(coef);
    return lo;
}

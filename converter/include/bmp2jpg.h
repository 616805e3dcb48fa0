/*
 * bmp2jpg: turns a bitmap (BMP) file, or the pixels of a picture held in
 * memory, into a JPEG file of a given size.
 *
 * The program writes the full picture of a photo as a bitmap working file and
 * calls BMP2JPGAvecRedim() once per reduction, or hands the decoded pixels
 * from its memory to BMP2JPGDepuisPixels(); the converter reads the picture,
 * resamples it to exactly width x height pixels with a Lanczos-3 filter and
 * writes a baseline JFIF JPEG (4:2:0 chroma, optimized Huffman tables, no
 * other metadata) at the given quality. Both entry points share everything
 * from the picture's pixels on: the same pixels give the same JPEG file,
 * byte for byte, through either. At a given quality the file is as sharp as
 * one made with the standard tables at that quality, and smaller (see
 * src/jpeg_encode.c).
 *
 * The JPEG is written atomically: the bytes go to a hidden temporary file in
 * the output's folder (".tasmira.<pid>.XXXXXX.<name>", with the calling
 * process's id, so that a program can clear what a killed process left),
 * which is flushed to the disk (fdatasync) and then renamed over the output
 * path, so that even a power cut never leaves the output's name on a partial
 * or empty file. On any failure no file is left behind and a file already at
 * the output path stays as it was.
 *
 * The functions are reentrant: several conversions may run at the same time
 * on different threads. A conversion starts worker threads of its own (one
 * per core, at most 8) and joins them before it returns.
 */
#ifndef BMP2JPG_H
#define BMP2JPG_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#    if defined(BMP2JPG_BUILDING)
#        define BMP2JPG_API __declspec(dllexport)
#    else
#        define BMP2JPG_API __declspec(dllimport)
#    endif
#elif defined(__GNUC__)
#    define BMP2JPG_API __attribute__((visibility("default")))
#else
#    define BMP2JPG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of BMP2JPGAvecRedim() and BMP2JPGDepuisPixels(). Every failure
 * has its own negative value. */
enum Bmp2JpgResult {
    /* The JPEG file was written at the output path. */
    BMP2JPG_OK = 0,
    /* The input file cannot be opened or read (missing, no rights, a folder,
     * an I/O error). */
    BMP2JPG_ERR_INPUT_READ = -1,
    /* The input is not a bitmap, or it is damaged or truncated: wrong
     * signature, impossible header values, pixel data or palette outside the
     * file, compressed data that runs past the picture or the file. */
    BMP2JPG_ERR_INPUT_DAMAGED = -2,
    /* A well-formed bitmap of a kind this converter does not read (JPEG or
     * PNG inside a BMP, OS/2 2.x headers, Huffman 1D or RLE24 compression,
     * colour masks that are not contiguous). */
    BMP2JPG_ERR_INPUT_UNSUPPORTED = -3,
    /* A bad argument: a null path, quality outside 1..100, width or height
     * not positive, or an output larger than BMP2JPG_MAX_OUTPUT_PIXELS; for
     * pixels in memory also a null pointer, a picture width or height not
     * positive, bytes per pixel other than 3 or 4, a row stride shorter
     * than a row or rows beyond what an address reaches. */
    BMP2JPG_ERR_BAD_ARGUMENT = -4,
    /* The output cannot be written: its folder is missing or not writable,
     * the path names a folder, the disk is full. */
    BMP2JPG_ERR_OUTPUT_WRITE = -5,
    /* Not enough memory for the conversion. */
    BMP2JPG_ERR_NO_MEMORY = -6,
    /* A whole bitmap, or pixels in memory, whose picture has more than
     * BMP2JPG_MAX_INPUT_PIXELS pixels (a file too short for the picture its
     * header claims is BMP2JPG_ERR_INPUT_DAMAGED). */
    BMP2JPG_ERR_INPUT_TOO_LARGE = -7
};

/* The largest input picture the converter accepts, in pixels (width x
 * height): 2^28, more than any camera's photo. Within it, a conversion's
 * time and memory grow with the pixels of the input and of the output, not
 * with their product, whatever the shapes. */
#define BMP2JPG_MAX_INPUT_PIXELS (256L * 1024L * 1024L)

/* The largest output the converter accepts, in pixels (width x height). */
#define BMP2JPG_MAX_OUTPUT_PIXELS (64L * 1024L * 1024L)

/*
 * Reads the bitmap at bmpPath, resizes it to exactly width x height pixels and
 * writes it as a JPEG file of the given quality (1..100) at jpgPath, replacing
 * an existing file. Both paths are zero-terminated UTF-8 (the file system's
 * own bytes). Returns BMP2JPG_OK (0) or one of the negative values of
 * enum Bmp2JpgResult.
 *
 * Bitmaps read: 1-, 4- and 8-bit with a palette (uncompressed, RLE4, RLE8),
 * 16-bit (5-5-5 or bit-field masks such as 5-6-5), 24-bit, 32-bit (plain or
 * bit-field masks; alpha is ignored), bottom-up or top-down rows, with a core
 * (12-byte), info (40), v2 (52), v3 (56), v4 (108) or v5 (124) header.
 */
BMP2JPG_API int16_t BMP2JPGAvecRedim(const char *bmpPath, const char *jpgPath, int16_t quality,
                                     int16_t width, int16_t height);

/*
 * Resizes the picture held in memory at `pixels` to exactly width x height
 * pixels and writes it as a JPEG file of the given quality (1..100) at
 * jpgPath, replacing an existing file, as BMP2JPGAvecRedim() does with a
 * bitmap file: the same resampling, the same encoder, the same atomic
 * writing, the same results. jpgPath is zero-terminated UTF-8 (the file
 * system's own bytes).
 *
 * The picture is pictureWidth x pictureHeight pixels of bytesPerPixel bytes
 * (3 or 4) each: blue, green and red at offsets 0, 1 and 2, a fourth byte
 * ignored (QImage::Format_RGB32 and Format_ARGB32 on a little-endian
 * machine, or the rows of a 24- or 32-bit bitmap). `pixels` points at the
 * first byte of the top row; `stride` is the number of bytes from the start
 * of one row to the start of the row below it, negative when the rows run
 * upwards in memory (a bottom-up bitmap), and at least
 * pictureWidth * bytesPerPixel in size (the bytes between the end of a row
 * and the next are not read). The caller keeps the pixels readable
 * and unchanged until the call returns; the converter only reads them.
 *
 * Bad arguments are checked first (BMP2JPG_ERR_BAD_ARGUMENT), then the
 * picture's size: more than BMP2JPG_MAX_INPUT_PIXELS pixels gives
 * BMP2JPG_ERR_INPUT_TOO_LARGE. Returns BMP2JPG_OK (0) or one of the
 * negative values of enum Bmp2JpgResult; the input codes that only a file
 * can cause (BMP2JPG_ERR_INPUT_READ, _DAMAGED, _UNSUPPORTED) never come.
 */
BMP2JPG_API int16_t BMP2JPGDepuisPixels(const unsigned char *pixels, ptrdiff_t stride,
                                        int32_t pictureWidth, int32_t pictureHeight,
                                        int32_t bytesPerPixel, const char *jpgPath, int16_t quality,
                                        int16_t width, int16_t height);

/*
 * A short English message for a result of BMP2JPGAvecRedim() or
 * BMP2JPGDepuisPixels(), such as
 * "cannot open or read the input file". Never null; the string is static.
 * An unknown value gives "unknown result".
 */
BMP2JPG_API const char *bmp2jpgErrorMessage(int16_t code);

#ifdef __cplusplus
}
#endif

#endif /* BMP2JPG_H */

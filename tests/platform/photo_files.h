// Photo files of the kinds phones and web browsers save, made in the test:
// PNG (8 and 16 bits), WebP (still and animated) and HEIC, with the
// orientation, colour profile and Exif block a phone gives them.
#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QList>
#include <QRect>

#include <functional>

namespace tasmira::test {

// The picture as a file of Qt's writer for `format` ("PNG", "WEBP"...);
// `quality` as Qt's writers take it (100 makes a lossless WebP).
QByteArray qtBytes(const QImage& image, const char* format, int quality = -1);

// An animated WebP of lossless frames, each shown for 100 ms; the canvas
// has the first frame's size.
QByteArray animatedWebpBytes(const QList<QImage>& frames);

struct HeicOptions {
    // 1 to 8 as in Exif; written as the file's own rotation and mirror.
    int orientation = 1;
    // An ICC profile ("prof"); when empty, nclxPrimaries names the primaries
    // (1 sRGB, 12 Display P3) with sRGB's transfer curve.
    QByteArray icc;
    int nclxPrimaries = 0;  // 0: no nclx box
    // An Exif block (a TIFF header and its directories) attached to the
    // picture.
    QByteArray exif;
    bool lossless = true;
    // AV1 in place of HEVC: an AVIF file.
    bool av1 = false;
};

// A HEIC file of the picture, encoded with libheif's HEVC encoder. An alpha
// channel is kept. The picture is taken as it is stored: the orientation
// says how to turn it upright.
QByteArray heicBytes(const QImage& image, const HeicOptions& options = {});

// The stored picture turned upright as an Exif orientation tag of 1 to 8
// says, as Qt reads the tag.
QImage upright(const QImage& stored, int orientation);

// A GIF of one frame: a screen of `screen` size, the frame at `frame`,
// its pixels indices into `palette` (at most 128 colours), given by `index`
// for the frame's own coordinates. `transparent`: the index drawn as
// see-through, or -1.
struct GifOptions {
    QSize screen;
    QRect frame;
    QList<QRgb> palette;
    std::function<int(int x, int y)> index;
    int transparent = -1;
    int background = 0;  // the screen's background colour index
};
QByteArray gifBytes(const GifOptions& options);

// Four inks a pixel, as stored in a CMYK JPEG: cyan, magenta, yellow, black.
struct Inks {
    quint8 c, m, y, k;
};

struct CmykOptions {
    QByteArray icc;  // an ICC profile, embedded when given
    // Adobe's marker. The inks are stored inverted (255 is no ink) either
    // way, as the programs that write CMYK JPEGs store them.
    bool adobe = true;
    bool ycck = false;  // stored as YCCK rather than CMYK
    int quality = 100;
};

// A CMYK (or YCCK) JPEG of w x h pixels, each pixel's inks given by `inks`
// as amounts of ink (0 none, 255 full), written with libjpeg-turbo.
QByteArray cmykJpegBytes(int w, int h, const std::function<Inks(int x, int y)>& inks,
                         const CmykOptions& options = {});

// A PNG written with libpng from the samples as the file stores them.
struct PngOptions {
    int width = 0;
    int height = 0;
    // As the header stores it: 0 grey, 2 RGB, 3 palette, 4 grey and alpha,
    // 6 RGBA.
    int colourType = 2;
    int depth = 8;  // bits a sample: 1, 2, 4, 8 or 16
    // Channel c of the pixel at (x, y), as stored (for a palette, the index).
    std::function<int(int x, int y, int c)> sample;
    // The palette; its alpha, where any is below 255, written as tRNS.
    QList<QRgb> palette;
    // The transparent colour (tRNS) of a grey (one value) or RGB (three
    // values) picture, in the file's bit depth.
    QList<int> transparent;
    bool interlaced = false;  // Adam7
    QByteArray icc;           // an iCCP chunk
    double gamma = 0;         // a gAMA chunk when above 0: the exponent that encoded the samples
    // A cHRM chunk: white, red, green and blue points (x, y).
    QList<double> chromaticities;
    bool srgb = false;              // an sRGB chunk, before an iCCP chunk
    bool srgbAfterProfile = false;  // the sRGB chunk after the iCCP chunk
};
QByteArray pngBytes(const PngOptions& options);

// A PNG's header chunk set to claim `width` x `height` (its check sum made
// anew), the rest kept.
QByteArray pngClaiming(QByteArray png, quint32 width, quint32 height);

// A HEIC's picture size boxes ("ispe") set to claim `width` x `height`.
QByteArray heicClaiming(QByteArray heic, quint32 width, quint32 height);

// A lossless WebP's header set to claim `width` x `height` (at most 16384).
QByteArray webpClaiming(QByteArray webp, quint32 width, quint32 height);

}  // namespace tasmira::test

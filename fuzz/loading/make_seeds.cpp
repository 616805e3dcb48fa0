// Writes the loading fuzzer's seed corpus: small photos of every kind the
// loading path treats in its own way. make_loading_seeds FOLDER
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <cstdio>

namespace {

QImage pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), (x * y * 13) & 0xFF));
    return img;
}

QByteArray encode(const QImage& img, const char* format, bool progressive = false) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    w.setQuality(85);  // lossy even for WebP
    w.setProgressiveScanWrite(progressive);
    w.write(img);
    return out;
}

// The JPEG with an Exif block holding one orientation tag, in either byte
// order.
QByteArray withOrientation(const QByteArray& jpeg, int orientation, bool bigEndian) {
    QByteArray tiff =
        bigEndian ? QByteArray("MM\0*\0\0\0\x08", 8) : QByteArray("II*\0\x08\0\0\0", 8);
    auto put16 = [&](int v) {
        if (bigEndian)
            tiff.append(char(v >> 8)).append(char(v & 0xFF));
        else
            tiff.append(char(v & 0xFF)).append(char(v >> 8));
    };
    put16(1);       // one entry
    put16(0x0112);  // orientation
    put16(3);       // SHORT
    put16(1);       // count 1 (low half)
    put16(0);
    put16(orientation);
    put16(0);
    put16(0);  // no next IFD
    put16(0);
    QByteArray app1("\xFF\xE1", 2);
    const int len = 2 + 6 + tiff.size();
    app1.append(char(len >> 8)).append(char(len & 0xFF)).append("Exif\0\0", 6).append(tiff);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A 4 x 4 GIF: 4 colours, literal LZW codes; colour 3 transparent when asked.
QByteArray gif(bool transparent) {
    QByteArray out(transparent ? "GIF89a" : "GIF87a");
    out.append("\x04\x00\x04\x00\xF1\x00\x00", 7);  // 4 x 4, global table of 4 colours
    out.append("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
    if (transparent) out.append("\x21\xF9\x04\x01\x00\x00\x03\x00", 8);
    out.append("\x2C\x00\x00\x00\x00\x04\x00\x04\x00\x00", 10);
    out.append(char(2));  // minimum code size 2: clear 4, end 5, 3-bit codes
    QByteArray data;
    uint32_t bits = 0;
    int n = 0;
    auto code = [&](int c) {
        bits |= uint32_t(c) << n;
        n += 3;
        while (n >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            n -= 8;
        }
    };
    code(4);
    for (int i = 0; i < 16; ++i) {
        code(i % 4);
        if (i % 2 == 1) code(4);  // clear often: the code size stays 3 bits
    }
    code(5);
    if (n > 0) data.append(char(bits & 0xFF));
    out.append(char(data.size())).append(data).append('\0').append(';');
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "make_loading_seeds FOLDER\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());
    auto save = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", name);
            std::exit(1);
        }
    };
    const QImage img = pattern(24, 16);
    const QByteArray jpeg = encode(img, "jpeg");
    save("plain.jpg", jpeg);
    for (int o = 2; o <= 8; ++o) {
        const QByteArray name = "orientation" + QByteArray::number(o) + ".jpg";
        save(name.constData(), withOrientation(jpeg, o, o % 2 == 0));
    }
    QImage adobe = img;
    adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    save("adobe_rgb_profile.jpg", encode(adobe, "jpeg"));
    QImage p3 = img;
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    save("display_p3_profile_turned.jpg", withOrientation(encode(p3, "jpeg"), 6, false));
    save("grey.jpg", encode(img.convertToFormat(QImage::Format_Grayscale8), "jpeg"));
    save("progressive.jpg", encode(pattern(40, 24), "jpeg", true));
    const QByteArray whole = encode(pattern(40, 24), "jpeg");
    save("no_end_marker.jpg", whole.left(whole.size() - 2));
    save("cut_short.jpg", jpeg.left(jpeg.size() - 40));  // inside the picture's data
    const QByteArray progressive = encode(pattern(40, 24), "jpeg", true);
    const qsizetype firstScan = progressive.indexOf(QByteArray("\xFF\xDA", 2));
    // Between two scans: decodes without a fault, only blurred.
    save("cut_short_progressive.jpg",
         progressive.left(progressive.indexOf(QByteArray("\xFF\xDA", 2), firstScan + 2)));
    save("plain.bmp", encode(img, "bmp"));
    save("palette.bmp", encode(img.convertToFormat(QImage::Format_Indexed8), "bmp"));
    save("plain.gif", gif(false));
    save("transparent.gif", gif(true));
    QImage clear = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < clear.height(); ++y)
        for (int x = 0; x < clear.width() / 2; ++x) clear.setPixel(x, y, qRgba(0, 0, 0, x * 20));
    save("plain.png", encode(img, "png"));
    save("sixteen_bits.png", encode(img.convertToFormat(QImage::Format_RGBA64), "png"));
    save("see_through.png", encode(clear, "png"));
    const QByteArray png = encode(pattern(40, 24), "png");
    save("cut_short.png", png.left(png.size() * 2 / 3));
    save("plain.webp", encode(img, "webp"));
    save("see_through.webp", encode(clear, "webp"));
    // The HEIC seeds (plain.heic, see_through.heic, display_p3_profile.heic,
    // cut_short.heic) are made from PNG files by libheif's own encoder:
    //   heif-enc -q 60 plain.png -o plain.heic   (package libheif-examples)
    // with a Display P3 profile in the PNG for the third, and the first cut
    // to two thirds for the last.
    QImage p3png = img;
    p3png.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    save("display_p3_profile.png", encode(p3png, "png"));
    return 0;
}

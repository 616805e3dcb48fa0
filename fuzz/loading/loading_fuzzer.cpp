// Fuzz target: the bytes of a file through the program's photo loading, as
// a selection would load it, then the preview copy and the working bitmap
// made from what was loaded. Besides memory errors and undefined behaviour
// (the sanitizers), it checks what the rest of the program relies on: a
// loaded picture is opaque RGB32 in sRGB, within the size limit.
#include "platform/pictures.h"

#include <QColorSpace>
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

using namespace tasmira::platform;

static QString g_bitmap;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    g_bitmap = QDir::tempPath() + QStringLiteral("/tasmira-fuzz-%1.bmp").arg(getpid());
    return 0;
}

static void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const LoadedPicture p = decodePicture(bytes);
    if (!p.ok()) {
        check(p.image.isNull(), "a refused picture comes with pixels");
        return 0;
    }
    const QImage& img = p.image;
    check(!img.isNull(), "a loaded picture without pixels");
    check(img.format() == QImage::Format_RGB32, "a loaded picture that is not RGB32");
    check(int64_t(img.width()) * img.height() <= kMaxPicturePixels, "a picture over the limit");
    check(!img.colorSpace().isValid() || img.colorSpace() == QColorSpace(QColorSpace::SRgb),
          "a loaded picture not in sRGB");
    // A few bytes may rightly claim a picture of hundreds of megapixels (a
    // GIF's screen, a JPEG's frame); the steps below go over every pixel,
    // which under the sanitizers takes minutes for such a one.
    if (int64_t(img.width()) * img.height() > 4'000'000) return 0;
    // Every pixel opaque: the working bitmap has no alpha channel.
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) check(qAlpha(line[x]) == 255, "a see-through pixel");
    }
    const QImage preview = scaledPreview(img, std::max(1, img.width() / 7), 1 + img.height() % 5);
    check(!preview.isNull(), "no preview of a loaded picture");
    check(saveBitmap24(img, g_bitmap), "the working bitmap of a loaded picture");
    return 0;
}

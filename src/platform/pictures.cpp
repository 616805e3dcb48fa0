#include "platform/pictures.h"

#include <QColorSpace>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryFile>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace tasmira::platform {

namespace {

struct KeptPicture {
    QString path;
    qint64 size = -1;
    QDateTime modified;
    QImage image;
};

KeptPicture& kept() {
    static KeptPicture k;
    return k;
}

void allowBigPictures() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Room for the largest picture we accept, 4 bytes a pixel, and the
        // copy that turning it upright may need.
        const qint64 bytes = kMaxPicturePixels * 4;
        QImageReader::setAllocationLimit(static_cast<int>(bytes / (1024 * 1024)) + 64);
    });
}

// The working picture is opaque RGB: an alpha channel (a transparent GIF)
// is laid over white, as it would show on a page.
QImage opaqueRgb(QImage image) {
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.setColorSpace(image.colorSpace());
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        return flat;
    }
    if (image.format() != QImage::Format_RGB32) return image.convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage toSrgb(QImage image) {
    const QColorSpace cs = image.colorSpace();
    if (!cs.isValid() || cs == QColorSpace(QColorSpace::SRgb)) return image;
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

}  // namespace

LoadedPicture loadPicture(const QString& path) {
    allowBigPictures();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable() || info.size() == 0) return {};

    KeptPicture& k = kept();
    if (!k.image.isNull() && k.path == path && k.size == info.size() &&
        k.modified == info.lastModified())
        return {LoadStatus::Loaded, k.image};

    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize claimed = reader.size();
    if (claimed.isValid() &&
        static_cast<int64_t>(claimed.width()) * claimed.height() > kMaxPicturePixels)
        return {LoadStatus::TooLarge, {}};

    QImage image = reader.read();
    if (image.isNull()) return {};
    image = toSrgb(opaqueRgb(std::move(image)));

    k = KeptPicture{path, info.size(), info.lastModified(), image};
    return {LoadStatus::Loaded, image};
}

void forgetLoadedPicture() {
    kept() = KeptPicture{};
}

bool saveBitmap24(const QImage& source, const QString& path) {
    if (source.isNull()) return false;
    const QImage image =
        source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
            ? source
            : source.convertToFormat(QImage::Format_RGB32);
    const int64_t w = image.width();
    const int64_t h = image.height();
    const int64_t stride = (w * 3 + 3) & ~int64_t(3);
    const int64_t pixelBytes = stride * h;
    const int64_t fileBytes = 54 + pixelBytes;
    if (fileBytes > 0xFFFFFFFFLL || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;

    std::vector<unsigned char> buf(static_cast<size_t>(fileBytes), 0);
    auto put16 = [&](size_t at, uint32_t v) {
        buf[at] = v & 0xFF;
        buf[at + 1] = (v >> 8) & 0xFF;
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    buf[0] = 'B';
    buf[1] = 'M';
    put32(2, static_cast<uint32_t>(fileBytes));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<uint32_t>(pixelBytes));
    put32(38, 3780);  // 96 dots per inch
    put32(42, 3780);

    for (int64_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y)));
        unsigned char* dst = buf.data() + 54 + (h - 1 - y) * stride;
        for (int64_t x = 0; x < w; ++x) {
            const QRgb p = src[x];
            dst[0] = static_cast<unsigned char>(qBlue(p));
            dst[1] = static_cast<unsigned char>(qGreen(p));
            dst[2] = static_cast<unsigned char>(qRed(p));
            dst += 3;
        }
    }

    const QFileInfo target(path);
    QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.tmp.bmp.XXXXXX"));
    tmp.setAutoRemove(true);
    if (!tmp.open()) return false;
    if (tmp.write(reinterpret_cast<const char*>(buf.data()), fileBytes) != fileBytes ||
        !tmp.flush())
        return false;
    tmp.close();
    // rename() replaces the name itself: a link standing there is replaced,
    // not followed.
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return false;
    tmp.setAutoRemove(false);
    return true;
}

QImage scaledPreview(const QImage& image, int width, int height) {
    if (image.isNull() || width <= 0 || height <= 0) return {};
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace tasmira::platform

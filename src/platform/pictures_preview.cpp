// The preview copy: the picture scaled smoothly to the preview's size; and
// a picture far larger than its reduction shrunk once it is loaded.
#include "platform/pictures.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <vector>

#include "resample.hpp"

namespace tasmira::platform {

QImage boxShrunk(const QImage& image, int k) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN  // a QRgb's bytes are blue, green, red, alpha
    if (k >= 2 && image.format() == QImage::Format_RGB32) {
        const int w = (image.width() + k - 1) / k;
        const int h = (image.height() + k - 1) / k;
        std::vector<uchar> shrunk(size_t(w) * h * 3);
        const conv::ImageView view{image.constBits(), image.bytesPerLine(), image.width(),
                                   image.height(), 4};
        conv::boxShrink(view, k, k, shrunk.data(), w, h);
        QImage rows(shrunk.data(), w, h, w * 3, QImage::Format_BGR888);
        QImage small = rows.convertToFormat(QImage::Format_RGB32);
        small.setColorSpace(image.colorSpace());
        return small;
    }
#endif
    (void)image;
    (void)k;
    return {};
}

void boxShrinkRows(const QImage& band, int k, uchar* out) {
    const conv::ImageView view{band.constBits(), band.bytesPerLine(), band.width(), band.height(),
                               4};
    conv::boxShrink(view, k, k, out, (band.width() + k - 1) / k, (band.height() + k - 1) / k);
}

int shrinkFactorFor(QSize picture, QSize reduced, double margin) {
    if (picture.isEmpty() || reduced.isEmpty()) return 1;
    const int64_t neededW = int64_t(std::ceil(reduced.width() * margin));
    const int64_t neededH = int64_t(std::ceil(reduced.height() * margin));
    const int64_t k = std::min(picture.width() / std::max<int64_t>(neededW, 1),
                               picture.height() / std::max<int64_t>(neededH, 1));
    return int(std::min<int64_t>(k, 255));
}

QImage shrunkForReduction(const QImage& image, QSize reduced, double margin) {
    if (image.isNull() || reduced.isEmpty()) return image;
    const int k = shrinkFactorFor(image.size(), reduced, margin);
    if (k < 2) return image;
    const QImage small = boxShrunk(image, k);
    return small.isNull() ? image : small;
}

QImage scaledPreview(const QImage& image, int width, int height) {
    if (image.isNull() || width <= 0 || height <= 0) return {};
    // A photo of 20 megapixels shown 167 pixels wide: a box shrink by a
    // whole factor first, leaving at least twice the wanted size on each
    // side, then Qt's smooth filter over the rest. Half the time of the
    // smooth filter over every pixel (12 against 25 ms for 6028 x 3391
    // here, on one thread where Qt's takes two), and the same picture to
    // within a few levels. The box shrink is the converter's: the same
    // time as one written for 4-byte pixels alone (9 ms of processor time
    // each for 6028 x 3391 shrunk 18 times), and the same picture.
    const int k = std::min(255, std::min(image.width() / width, image.height() / height) / 2);
    const QImage small = boxShrunk(image, k);
    return (small.isNull() ? image : small)
        .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace tasmira::platform

#include "test_support.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace tasmira::test {

QImage patternImage(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1),
                           ((x + y) * 97) & 0xFF);
    }
    return img;
}

QByteArray gifBytes(const QImage& source) {
    // Colours reduced to a 6 x 6 x 6 cube; every pixel written as a literal
    // 9-bit code, with a clear code often enough that the code size never
    // grows. Plain, valid GIF87a.
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    QByteArray out("GIF87a");
    auto put16 = [&](int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    put16(img.width());
    put16(img.height());
    out.append(char(0xF7)).append('\0').append('\0');  // global table of 256 colours
    for (int i = 0; i < 256; ++i) {
        const int r = i / 36, g = (i / 6) % 6, b = i % 6;
        out.append(char(i < 216 ? r * 51 : 0))
            .append(char(i < 216 ? g * 51 : 0))
            .append(char(i < 216 ? b * 51 : 0));
    }
    out.append(',');
    put16(0);
    put16(0);
    put16(img.width());
    put16(img.height());
    out.append('\0').append(char(8));  // no local table; LZW minimum code size 8

    QByteArray data;
    uint32_t bits = 0;
    int nbits = 0;
    auto code = [&](int c) {
        bits |= uint32_t(c) << nbits;
        nbits += 9;
        while (nbits >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            nbits -= 8;
        }
    };
    int sinceClear = 0;
    code(256);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            code((qRed(p) + 25) / 51 * 36 + (qGreen(p) + 25) / 51 * 6 + (qBlue(p) + 25) / 51);
            if (++sinceClear == 250) {
                code(256);
                sinceClear = 0;
            }
        }
    code(257);
    if (nbits > 0) data.append(char(bits & 0xFF));
    for (int i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        out.append(char(block.size())).append(block);
    }
    out.append('\0').append(';');
    return out;
}

void writePicture(const QString& path, int width, int height, int quality) {
    if (path.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive)) {
        writeBytes(path, gifBytes(patternImage(width, height)));
        return;
    }
    ASSERT_TRUE(patternImage(width, height).save(path, nullptr, quality)) << path.toStdString();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace tasmira::test

// One photo reduced as the window reduces it: loaded with the window's
// options (a JPEG at a reduced scale when it may), written as the working
// bitmap, converted to its target size at quality 75. Prints what the load
// gave. For measuring one reduction's peak memory from outside:
//   /usr/bin/time -v ./build/bench/pass/reduce_one PHOTO OUT.jpg [--full]
//       [--in-memory] [--load-only]
// --full: the photo decoded whole, whatever its size, for comparison.
// --in-memory: the pixels handed to the converter, as a pass does, without
// the working bitmap. --load-only: the load alone.
#include "mainwindow/form1.h"
#include "platform/converter.h"
#include "platform/pictures.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool full = false, inMemory = false, loadOnly = false;
    for (int i = 3; i < argc; ++i) {
        const QByteArray flag(argv[i]);
        full = full || flag == "--full";
        inMemory = inMemory || flag == "--in-memory";
        loadOnly = loadOnly || flag == "--load-only";
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: reduce_one PHOTO OUT.jpg [--full] [--in-memory] [--load-only]\n");
        return 2;
    }
    using namespace tasmira;
    const platform::LoadOptions options = Form1::photoLoadOptions();
    const platform::LoadedPicture p = platform::loadPicture(
        QString::fromLocal8Bit(argv[1]), full ? platform::LoadOptions{} : options);
    if (!p.ok()) {
        std::printf("not loaded: status %d\n", int(p.status));
        return 1;
    }
    const QSize target = options.reducedSize(p.naturalSize);
    std::printf("natural %dx%d, decoded %dx%d, target %dx%d\n", p.naturalSize.width(),
                p.naturalSize.height(), p.image.width(), p.image.height(), target.width(),
                target.height());
    if (loadOnly) return 0;
    platform::Converter converter;
    const QString out = QString::fromLocal8Bit(argv[2]);
    int16_t rc = 0;
    if (inMemory) {
        rc = converter.convertPicture(p.image, out, 75, int16_t(target.width()),
                                      int16_t(target.height()));
    } else {
        const QString bitmap = QFileInfo(out).absolutePath() + QStringLiteral("/reduce_one.bmp");
        if (!platform::saveBitmap24(p.image, bitmap)) return 1;
        rc = converter.convert(bitmap, out, 75, int16_t(target.width()), int16_t(target.height()));
        QFile::remove(bitmap);
    }
    std::printf("converter: %d\n", int(rc));
    return rc == 0 ? 0 : 1;
}

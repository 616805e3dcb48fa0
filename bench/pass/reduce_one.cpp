// One photo reduced as the window reduces it: loaded with the window's
// options (a JPEG at a reduced scale when it may), written as the working
// bitmap, converted to its target size at quality 75. Prints what the load
// gave. For measuring one reduction's peak memory from outside:
//   /usr/bin/time -v ./build/bench/pass/reduce_one PHOTO OUT.jpg [--full]
// --full: the photo decoded whole, whatever its size, for comparison.
#include "mainwindow/form1.h"
#include "platform/converter.h"
#include "platform/pictures.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool full = argc == 4 && QByteArray(argv[3]) == "--full";
    if (argc != 3 && !full) {
        std::fprintf(stderr, "usage: reduce_one PHOTO OUT.jpg [--full]\n");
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
    const QString bitmap = QFileInfo(QString::fromLocal8Bit(argv[2])).absolutePath() +
                           QStringLiteral("/reduce_one.bmp");
    if (!platform::saveBitmap24(p.image, bitmap)) return 1;
    platform::Converter converter;
    const int16_t rc = converter.convert(bitmap, QString::fromLocal8Bit(argv[2]), 75,
                                         int16_t(target.width()), int16_t(target.height()));
    QFile::remove(bitmap);
    std::printf("converter: %d\n", int(rc));
    return rc == 0 ? 0 : 1;
}

// A whole-folder pass in the main window over many small photos that this
// program makes (1,000 unless told), on Qt's offscreen platform with every
// platform service real. It prints the resident memory of the process as
// the pass goes (after 100 photos and after the last one above all: the
// second should be no higher), the time the pass took, and whether every
// output is a whole JPEG file of the right size.
//
//   long_pass_bench [PHOTOS] [PIXMAP_CACHE_KB]
//
// Qt keeps drawn pixmaps in a cache of its own, 10,240 KB at most unless
// told (the second argument sets that limit, to tell its growth from a
// leak): the style draws the Reduce button anew in each of its colours for
// every photo, and those drawings fill the cache over the first several
// hundred photos, after which the oldest are dropped.
//
// It writes only in a temporary folder of its own (photos, outputs, working
// bitmap, trash).
#include "mainwindow/form1.h"
#include "platform/platform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPixmapCache>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <map>
#include <vector>

namespace {

// Resident memory of this process in kilobytes, as the kernel counts it.
long residentKb(const char* field = "VmRSS:") {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ')[0].toLong();
    return -1;
}

// Photo shapes and the size each one is reduced to: exact ratios, so that
// the target size is known without rounding.
struct Shape {
    int width, height;
    QSize reduced;
};
const Shape kShapes[] = {{320, 240, {640, 480}},
                         {240, 320, {480, 640}},
                         {300, 300, {480, 480}},
                         {400, 200, {640, 320}},
                         {200, 400, {480, 960}}};

// A picture of its own for each photo: a colour ramp shifted by the index.
QImage photo(int index, int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] =
                qRgb((x + index) & 0xFF, (y * 3 + index * 7) & 0xFF, ((x ^ y) + index) & 0xFF);
    }
    return img;
}

// The real converter, which also notes the resident memory after given
// numbers of conversions.
class MeasuringConverter : public tasmira::platform::Converter {
public:
    int16_t convert(const QString& bitmap, const QString& jpeg, int16_t quality, int16_t width,
                    int16_t height) override {
        const int16_t result = Converter::convert(bitmap, jpeg, quality, width, height);
        ++calls;
        if (calls % 100 == 0 || calls == 1 || calls == last) resident[calls] = residentKb();
        return result;
    }
    int calls = 0;
    int last = 0;  // the number of photos of the pass
    std::map<int, long> resident;
};

// Whether a file is a whole JPEG of the given size: it decodes, and its data
// ends with the end-of-picture marker.
bool wholeJpeg(const QString& path, QSize size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 4 || !bytes.startsWith("\xFF\xD8") || !bytes.endsWith("\xFF\xD9"))
        return false;
    QImageReader reader(path);
    if (reader.format() != "jpeg" || reader.size() != size) return false;
    const QImage image = reader.read();
    return !image.isNull() && image.size() == size;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // The working bitmap and the trash, in the temporary folder too.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work.filePath(QStringLiteral("cache"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tasmira"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args[1].toInt() : 1000;
    if (count < 1 || count > 32000) {
        std::fprintf(stderr,
                     "usage: long_pass_bench [PHOTOS] [PIXMAP_CACHE_KB], 1 to 32000 photos\n");
        return 2;
    }
    if (args.size() > 2) QPixmapCache::setCacheLimit(args[2].toInt());

    std::printf(
        "pass over %d small photos in the main window (offscreen); the machine may be "
        "shared with other work, so times are rough\n",
        count);
    const QString folder = work.filePath(QStringLiteral("photos"));
    QDir().mkpath(folder);
    std::vector<QSize> expected;
    QElapsedTimer making;
    making.start();
    for (int i = 0; i < count; ++i) {
        const Shape& shape = kShapes[i % std::size(kShapes)];
        // JPEG mostly, a bitmap now and then; names in list order.
        const QString name = QStringLiteral("photo%1.%2")
                                 .arg(i + 1, 5, 10, QLatin1Char('0'))
                                 .arg(i % 10 == 9 ? QStringLiteral("bmp") : QStringLiteral("jpg"));
        if (!photo(i, shape.width, shape.height).save(QDir(folder).filePath(name), nullptr, 85)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(name));
            return 1;
        }
        expected.push_back(shape.reduced);
    }
    std::printf("made %d photos in %.1f s\n", count, making.elapsed() / 1000.0);

    tasmira::platform::RealPlatform platform;
    MeasuringConverter converter;
    converter.last = count;
    tasmira::platform::Platform services = platform.services();
    services.converter = &converter;
    tasmira::Form1 form(services, folder);
    form.show();
    const long before = residentKb();

    QElapsedTimer passing;
    passing.start();
    form.File1->setListIndex(0);
    form.Option2->click();
    form.Cmdreduire->click();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!form.Timer1->isActive()) app.quit();
    });
    watch.start(20);
    app.exec();
    const double seconds = passing.elapsed() / 1000.0;

    std::printf("status: %s\n", qPrintable(form.LblTailleOct->text()));
    std::printf("pass: %.1f s, %.1f ms a photo\n", seconds, 1000.0 * seconds / count);
    std::printf("resident memory: %ld KB with the window open, before the pass\n", before);
    std::printf("%8s %14s\n", "photos", "resident KB");
    for (const auto& [photos, kb] : converter.resident) std::printf("%8d %14ld\n", photos, kb);
    std::printf("peak resident: %ld KB; Qt's pixmap cache holds at most %d KB of it\n",
                residentKb("VmHWM:"), QPixmapCache::cacheLimit());

    int bad = 0;
    for (int i = 0; i < count; ++i) {
        const QString out =
            QDir(folder).filePath(QStringLiteral("Tasmira/Tasmira %1.jpg").arg(i + 1));
        if (!wholeJpeg(out, expected[size_t(i)])) {
            if (++bad <= 10) std::printf("bad output: %s\n", qPrintable(out));
        }
    }
    const int leftovers = int(QDir(folder + QStringLiteral("/Tasmira"))
                                  .entryList(QDir::Files | QDir::Hidden)
                                  .size()) -
                          (count - bad);
    std::printf(
        "outputs: %d of %d whole JPEG files of the right size; %d other files in the "
        "output folder\n",
        count - bad, count, std::max(0, leftovers));

    int status = bad == 0 && converter.calls == count ? 0 : 1;
    if (count >= 100 && converter.resident.count(100) && converter.resident.count(count)) {
        const long at100 = converter.resident[100];
        const long atEnd = converter.resident[count];
        std::printf("resident after 100 photos: %ld KB; after %d: %ld KB (%+ld KB): %s\n", at100,
                    count, atEnd, atEnd - at100, atEnd <= at100 ? "no higher" : "HIGHER");
        if (atEnd > at100) status = 1;
    }
    return status;
}

// Prints the time to select a photo in the main window (decode, preview,
// caption, target size) beside the time of one bare libjpeg-turbo decode of
// the same file, as medians of several runs taken in turn, and their ratio.
//
//   selection_bench [PHOTO.jpg] [RUNS]
//
// Without a photo it uses a 12-megapixel JPEG made from one of the real
// photos in ../shared/photos beside the source tree (ImageMagick's convert
// must be installed); without those photos it says so and stops.
#include "mainwindow/form1.h"
#include "platform/pictures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "../common/bare_decode.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes the samples by value, so sorting leaves the caller's vector in run order. With an even
// count it returns the upper of the two middle values: four samples give index 2. The check on
// RUNS below keeps the vector from being empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Chooses the offscreen platform only when none is set, so the window can be built without a
    // display while a caller's own setting still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Defaults to 9 runs. toInt gives 0 for text that is not a number, and the check below rejects
    // that.
    const int runs = args.size() > 2 ? args[2].toInt() : 9;
    if (runs < 1) {
        std::fprintf(stderr, "selection_bench: RUNS must be a whole number of at least 1\n");
        return 1;
    }

    // Holds both the generated photo and the form's working folder. Both are removed when the
    // program returns.
    QTemporaryDir work;
    QString photo;
    if (args.size() > 1) {
        photo = QFileInfo(args[1]).absoluteFilePath();
        if (!QFileInfo(photo).isFile()) {
            std::fprintf(stderr, "selection_bench: no photo %s\n", qPrintable(args[1]));
            return 1;
        }
    } else {
        const QString source =
            QStringLiteral(TASMIRA_SOURCE_DIR "/../shared/photos/Kleiber_by_Lukas_Baubkus.jpg");
        if (!QFileInfo(source).isFile()) {
            std::fprintf(stderr,
                         "selection_bench: the shared photos are not here (%s is missing).\n"
                         "Give it a JPEG photo instead: selection_bench PHOTO.jpg [RUNS]\n",
                         qPrintable(QDir::cleanPath(source)));
            return 1;
        }
        photo = work.filePath(QStringLiteral("photo12mp.jpg"));
        std::printf("making a 12-megapixel JPEG (4000 x 3000, quality 92) from %s\n",
                    qPrintable(QFileInfo(source).fileName()));
        // The trailing "!" makes ImageMagick resize to exactly 4000 x 3000 whatever the source's
        // aspect ratio. A non-zero exit code, or a negative result when convert cannot be started,
        // stops the bench.
        if (QProcess::execute(QStringLiteral("convert"),
                              {source, QStringLiteral("-resize"), QStringLiteral("4000x3000!"),
                               QStringLiteral("-quality"), QStringLiteral("92"), photo}) != 0) {
            std::fprintf(stderr, "could not make the test photo (is ImageMagick installed?)\n");
            return 1;
        }
    }
    const QString folder = QFileInfo(photo).absolutePath();
    const QString name = QFileInfo(photo).fileName();

    tasmira::platform::RealPlatform platform;
    tasmira::Form1 form(platform.services(), folder);
    form.setWorkingFolder(work.path());
    form.show();
    // The form lists the photo's own folder, so the photo is found by its exact file name.
    const auto items = form.File1->findItems(name, Qt::MatchExactly);
    if (items.isEmpty()) {
        std::fprintf(stderr, "%s is not listed\n", qPrintable(name));
        return 1;
    }
    const int row = form.File1->row(items.front());

    std::vector<double> bare, select;
    const QByteArray path = QFile::encodeName(photo);
    // Each run takes one bare decode and then one selection, so the two medians come from
    // interleaved samples rather than two separate blocks.
    for (int i = 0; i < runs; ++i) {
        bare.push_back(1e3 * tasmira::bench::bareDecodeSeconds(path));
        // The form's pictures are forgotten before each timed selection, so every selection starts
        // from the same state.
        form.pictures().forgetAll();
        QElapsedTimer t;
        t.start();
        form.File1->setListIndex(row);
        // Converts nanoseconds to milliseconds, the same unit as the bare decode's seconds times
        // 1e3.
        select.push_back(t.nsecsElapsed() / 1e6);
    }
    // Describes the picture left by the last run's selection.
    const QImage& picture = form.ImgInter->picture();
    std::printf("photo: %s, %d x %d (%.1f MP), %lld bytes\n", qPrintable(name), picture.width(),
                picture.height(), picture.width() * double(picture.height()) / 1e6,
                static_cast<long long>(QFileInfo(photo).size()));
    std::printf("caption: %s, target %d x %d\n", qPrintable(form.LblTailleOct->text()),
                form.state().intLargeur, form.state().lngHauteur);
    std::printf("bare libjpeg-turbo decode: median %.1f ms over %d runs\n", median(bare), runs);
    std::printf("selection (decode, preview, caption): median %.1f ms over %d runs\n",
                median(select), runs);
    // The ratio is taken of the medians: 130 ms over 100 ms prints 1.30. The exit status is 0
    // whatever the ratio.
    std::printf("ratio selection / bare decode: %.2f (target: at most 1.30)\n",
                median(select) / median(bare));
    return 0;
}

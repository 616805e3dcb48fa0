// What decoding a JPEG at a reduced scale costs in quality, and what it
// saves in time and memory. Not a test: it prints figures. Run it by hand:
//   ./build/bench/converter/scaled_decode_bench [FOLDER...] [--runs N] [--handover]
//
// For each photo of the folders (default: shared/photos beside the source
// tree; a photo that is not a JPEG is first written as one, quality 92),
// the window's load gives the full picture and the target size. Then:
//
//   1. every scale n/8 the decoder takes (1/8, 1/4, 1/2) whose picture still
//      holds the target size: the photo is loaded at that scale, written as
//      the working bitmap and reduced by BMP2JPGAvecRedim at quality 75 and
//      50, and its SSIM (bench/converter's: luma, 11x11 Gaussian window,
//      against a double-precision Lanczos-3 reduction of the full picture)
//      is compared with the same reduction made from the full decode. The
//      margin of each scale is how many times the target its picture holds
//      on its tighter side. The margin k printed is the smallest from which
//      no photo loses more than 0.0003 at either quality;
//   2. the window's own load (the margin built into the program): the scale
//      it takes, the SSIM change, the decode time against a full decode and
//      the size of the picture held.
//
// With --handover, instead: each JPEG photo of the folders, decoded once at
// full size by the program's loader, reduced to 640 wide at quality 75 the
// two ways the program's converter offers, timed in turn (median of --runs
// rounds): (a) the full-size 24-bit working bitmap written to a file
// (saveBitmap24) and converted (Converter::convert, BMP2JPGAvecRedim), and
// (b) the pixels handed over from memory (Converter::convertPicture,
// BMP2JPGDepuisPixels). The two JPEG files must be the same bytes.
#include "bmp2jpg.h"
#include "mainwindow/form1.h"
#include "platform/converter.h"
#include "platform/pictures.h"
#include "quality.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using tasmira::platform::LoadedPicture;
using tasmira::platform::LoadOptions;

constexpr double kMostLoss = 0.0003;
constexpr int kQualities[] = {75, 50};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Options that make the decoder take scale n/8 exactly.
LoadOptions atEighths(int n)
{
    LoadOptions o;
    o.margin = 1;
    o.reducedSize = [n](QSize natural) {
        return QSize(int((int64_t(natural.width()) * n + 7) / 8),
                     int((int64_t(natural.height()) * n + 7) / 8));
    };
    return o;
}

struct Reduced {
    double ssim[2] = {NAN, NAN}; // at kQualities
};

// The picture written as the working bitmap and reduced to `target` at
// each quality, measured against the reference.
Reduced reduce(const QImage& picture, QSize target, const std::vector<double>& refY,
               const QString& work)
{
    Reduced r;
    const QString bmp = work + QStringLiteral("/tmp.bmp");
    if (!tasmira::platform::saveBitmap24(picture, bmp))
        return r;
    for (int i = 0; i < 2; ++i) {
        const QString out = work + QStringLiteral("/out.jpg");
        if (BMP2JPGAvecRedim(QFile::encodeName(bmp).constData(), QFile::encodeName(out).constData(),
                             int16_t(kQualities[i]), int16_t(target.width()),
                             int16_t(target.height())) != BMP2JPG_OK)
            continue;
        bench::Rgb o;
        if (bench::readJpeg(QFile::encodeName(out).toStdString(), o) && o.w == target.width() &&
            o.h == target.height())
            r.ssim[i] = bench::ssim(refY, bench::luma(o), o.w, o.h);
    }
    return r;
}

struct Row {
    QString photo;
    int eighths = 8;
    double margin = 0; // scaled side / target side, the tighter side
    double loss[2] = {0, 0};
};

double loadSeconds(const QString& path, const LoadOptions& options, int runs, QSize* size)
{
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        const LoadedPicture p = tasmira::platform::loadPicture(path, options);
        t.push_back(timer.nsecsElapsed() / 1e9);
        if (size)
            *size = p.image.size();
    }
    return median(t);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The working bitmap file against the pixels handed over, photo by photo.
int handover(const QStringList& jpegs, int runs, const QString& work)
{
    tasmira::platform::Converter converter;
    const QString bitmap = work + QStringLiteral("/work.bmp");
    const QString viaFile = work + QStringLiteral("/via file.jpg");
    const QString viaPixels = work + QStringLiteral("/via pixels.jpg");
    std::printf(
        "Each photo decoded once at full size, then reduced to 640 wide at quality 75 "
        "(median of %d rounds)\n(a) working bitmap file + BMP2JPGAvecRedim, (b) "
        "pixels from memory, BMP2JPGDepuisPixels\n\n",
        runs);
    std::printf("%-36s %11s %9s %9s %9s %7s %9s\n", "photo", "picture", "output", "(a) ms",
                "(b) ms", "a / b", "same JPEG");
    double sumA = 0, sumB = 0;
    bool allSame = true;
    for (const QString& path : jpegs) {
        const LoadedPicture full = tasmira::platform::loadPicture(path);
        const QString name = QFileInfo(path).completeBaseName().left(36);
        if (!full.ok()) {
            std::printf("%-36s cannot be loaded\n", qPrintable(name));
            continue;
        }
        const QImage& picture = full.image;
        const int16_t w = 640;
        const auto h = int16_t(std::max<int64_t>(
            1, (int64_t(picture.height()) * w + picture.width() / 2) / picture.width()));
        std::vector<double> a, b;
        bool ok = true;
        // The two ways take turns at going first.
        for (int r = 0; r < 2 * runs && ok; ++r) {
            QElapsedTimer t;
            t.start();
            if ((r + r / 2) % 2 == 0) {
                ok = tasmira::platform::saveBitmap24(picture, bitmap) &&
                     converter.convert(bitmap, viaFile, 75, w, h) == BMP2JPG_OK;
                a.push_back(t.nsecsElapsed() / 1e6);
            } else {
                ok = converter.convertPicture(picture, viaPixels, 75, w, h) == BMP2JPG_OK;
                b.push_back(t.nsecsElapsed() / 1e6);
            }
        }
        if (!ok) {
            std::printf("%-36s conversion failed\n", qPrintable(name));
            allSame = false;
            continue;
        }
        const bool same = fileBytes(viaFile) == fileBytes(viaPixels);
        allSame = allSame && same;
        const double ma = median(a), mb = median(b);
        sumA += ma;
        sumB += mb;
        std::printf("%-36s %5dx%-5d %4dx%-4d %9.1f %9.1f %7.2f %9s\n", qPrintable(name),
                    picture.width(), picture.height(), int(w), int(h), ma, mb, ma / mb,
                    same ? "yes" : "NO");
        std::fflush(stdout);
    }
    std::printf("%-36s %11s %9s %9.1f %9.1f %7.2f %9s\n", "all (sum of the medians)", "", "", sumA,
                sumB, sumA / std::max(sumB, 1e-9), allSame ? "yes" : "NO");
    return allSame ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList folders;
    int runs = 5;
    bool handoverOnly = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--handover"))
            handoverOnly = true;
        else
            folders << args[i];
    }
    if (folders.isEmpty())
        folders << QStringLiteral(BENCH_PHOTOS_DIR);

    QTemporaryDir work;
    QStringList photos;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QFileInfo& f : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
            const QString ext = f.suffix().toLower();
            if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) {
                photos << f.filePath();
            } else if (handoverOnly) {
                continue;
            } else if (ext == QLatin1String("bmp") || ext == QLatin1String("png") ||
                       ext == QLatin1String("gif") || ext == QLatin1String("webp")) {
                const QString made = work.filePath(f.completeBaseName() + QStringLiteral(".jpg"));
                if (QImage(f.filePath()).save(made, "JPEG", 92))
                    photos << made;
            }
        }
    }
    if (photos.isEmpty()) {
        std::fprintf(stderr, "No photo in %s\n", qPrintable(folders.join(QLatin1Char(' '))));
        return 2;
    }
    if (handoverOnly)
        return handover(photos, runs, work.path());

    const LoadOptions window = tasmira::Form1::photoLoadOptions();
    std::vector<Row> rows;
    struct Chosen {
        QString photo;
        QSize natural, target, held;
        int eighths = 8;
        double loss[2] = {0, 0};
        double fullS = 0, scaledS = 0;
    };
    std::vector<Chosen> chosen;
    std::vector<Row> boxRows; // eighths: the box's side instead

    std::printf(
        "Each photo reduced from a decode at scale n/8 beside the same reduction from a "
        "full decode\n(SSIM change: scaled minus full, on luma, against a double-precision "
        "Lanczos-3 reference)\n\n");
    std::printf("%-36s %11s %9s %5s %7s %10s %10s\n", "photo", "natural", "target", "scale",
                "margin", "dSSIM q75", "dSSIM q50");
    for (const QString& path : photos) {
        const LoadedPicture full = tasmira::platform::loadPicture(path);
        if (!full.ok()) {
            std::printf("%-36s cannot be loaded\n", qPrintable(QFileInfo(path).fileName()));
            continue;
        }
        const QSize natural = full.naturalSize;
        const QSize target = window.reducedSize(natural);
        if (target.isEmpty())
            continue;
        const QString name = QFileInfo(path).completeBaseName().left(36);

        // The reference: the full picture reduced in double precision.
        if (!tasmira::platform::saveBitmap24(full.image, work.filePath(QStringLiteral("ref.bmp"))))
            return 1;
        bench::Rgb fullRgb;
        bench::readBmp24(QFile::encodeName(work.filePath(QStringLiteral("ref.bmp"))).toStdString(),
                         fullRgb);
        const std::vector<double> refY =
            bench::luma(bench::lanczosReference(fullRgb, target.width(), target.height()));
        fullRgb = {};
        const Reduced fromFull = reduce(full.image, target, refY, work.path());
        std::map<int, Reduced> byScale;
        for (int n = 1; n < 8; ++n) {
            const LoadedPicture scaled = tasmira::platform::loadPicture(path, atEighths(n));
            if (!scaled.ok() || scaled.naturalSize != natural) {
                std::printf("%-36s scale %d/8 failed\n", qPrintable(name), n);
                continue;
            }
            // The decoder takes 1/8, 1/4 and 1/2 only: another n gives the
            // next of those up, or the full size, measured once.
            if (scaled.image.size() != QSize(int((int64_t(natural.width()) * n + 7) / 8),
                                             int((int64_t(natural.height()) * n + 7) / 8)))
                continue;
            const double margin = std::min(double(scaled.image.width()) / target.width(),
                                           double(scaled.image.height()) / target.height());
            if (margin < 1)
                continue;
            const Reduced r = reduce(scaled.image, target, refY, work.path());
            byScale[n] = r;
            Row row{name, n, margin, {r.ssim[0] - fromFull.ssim[0], r.ssim[1] - fromFull.ssim[1]}};
            rows.push_back(row);
            std::printf("%-36s %5dx%-5d %4dx%-4d %3d/8 %7.2f %+10.5f %+10.5f\n", qPrintable(name),
                        natural.width(), natural.height(), target.width(), target.height(), n,
                        margin, row.loss[0], row.loss[1]);
            std::fflush(stdout);
        }

        // A kind without a reduced-scale decode (PNG, WebP, GIF, BMP, HEIC):
        // decoded whole, then box-shrunk by a whole factor on loading.
        // Each box side from 2 up, as long as the shrunk picture still holds
        // the target.
        for (int k = 2; k <= 255; ++k) {
            const QImage boxed = tasmira::platform::boxShrunk(full.image, k);
            if (boxed.isNull() || boxed.width() < target.width() * 1.5 ||
                boxed.height() < target.height() * 1.5)
                break;
            const Reduced r = reduce(boxed, target, refY, work.path());
            boxRows.push_back({name,
                               k,
                               std::min(double(boxed.width()) / target.width(),
                                        double(boxed.height()) / target.height()),
                               {r.ssim[0] - fromFull.ssim[0], r.ssim[1] - fromFull.ssim[1]}});
        }

        // The window's own load.
        Chosen c{name, natural, target, {}, 8, {0, 0}, 0, 0};
        c.fullS = loadSeconds(path, {}, runs, nullptr);
        c.scaledS = loadSeconds(path, window, runs, &c.held);
        for (int n = 1; n < 8; ++n)
            if (QSize(int((int64_t(natural.width()) * n + 7) / 8),
                      int((int64_t(natural.height()) * n + 7) / 8)) == c.held)
                c.eighths = n;
        if (c.eighths < 8 && byScale.count(c.eighths))
            for (int i = 0; i < 2; ++i)
                c.loss[i] = byScale[c.eighths].ssim[i] - fromFull.ssim[i];
        chosen.push_back(c);
    }

    // The smallest margin from which no row loses more than kMostLoss, over
    // the scales the program takes (1/8, 1/4, 1/2), then over all of them.
    for (const bool powersOfTwo : {true, false}) {
        auto counted = [&](const Row& r) {
            return !powersOfTwo || r.eighths == 1 || r.eighths == 2 || r.eighths == 4;
        };
        auto bad = [](const Row& r) { return r.loss[0] < -kMostLoss || r.loss[1] < -kMostLoss; };
        double worstBad = 0; // the largest margin that still loses too much
        double k = NAN;      // the smallest margin seen above it
        for (const Row& r : rows)
            if (counted(r) && bad(r))
                worstBad = std::max(worstBad, r.margin);
        for (const Row& r : rows)
            if (counted(r) && r.margin > worstBad && !(r.margin >= k))
                k = r.margin;
        std::printf(
            "\n%s: the largest margin losing more than %.4f of SSIM: %.3f; the smallest "
            "margin above it, every photo within: %.3f",
            powersOfTwo ? "Scales 1/8, 1/4, 1/2" : "All scales n/8", kMostLoss, worstBad, k);
    }
    std::printf("\nThe program's margin: %.2f, at scales 1/8, 1/4 and 1/2\n",
                tasmira::platform::kScaledDecodeMargin);

    std::printf(
        "\nThe window's load (margin %.2f): scale taken, SSIM change, load time of the "
        "photo (median of %d), picture held\n",
        tasmira::platform::kScaledDecodeMargin, runs);
    std::printf("%-36s %5s %10s %10s %9s %9s %8s %9s %9s\n", "photo", "scale", "dSSIM q75",
                "dSSIM q50", "full ms", "scaled ms", "speedup", "full MB", "held MB");
    double sumFull = 0, sumScaled = 0, worst = 0;
    for (const Chosen& c : chosen) {
        std::printf("%-36s %3d/8 %+10.5f %+10.5f %9.1f %9.1f %8.2f %9.1f %9.1f\n",
                    qPrintable(c.photo), c.eighths, c.loss[0], c.loss[1], c.fullS * 1e3,
                    c.scaledS * 1e3, c.fullS / c.scaledS,
                    c.natural.width() * double(c.natural.height()) * 4 / 1048576.0,
                    c.held.width() * double(c.held.height()) * 4 / 1048576.0);
        sumFull += c.fullS;
        sumScaled += c.scaledS;
        worst = std::min({worst, c.loss[0], c.loss[1]});
    }
    std::printf("%-36s %5s %10s %+10.5f %9.1f %9.1f %8.2f\n", "all (worst change; total time)", "",
                "", worst, sumFull * 1e3, sumScaled * 1e3, sumFull / std::max(sumScaled, 1e-9));
    std::printf("Target: no photo loses more than %.4f: %s\n", kMostLoss,
                worst >= -kMostLoss ? "met" : "NOT met");

    std::printf(
        "\nDecoded whole, then box-shrunk on loading (kinds without a reduced-scale "
        "decode), each box side: SSIM change against the full picture\n");
    std::printf("%-36s %5s %7s %10s %10s\n", "photo", "box", "margin", "dSSIM q75", "dSSIM q50");
    double worstBadBox = 0; // the largest margin that still loses too much
    for (const Row& r : boxRows) {
        std::printf("%-36s %5d %7.2f %+10.5f %+10.5f\n", qPrintable(r.photo), r.eighths, r.margin,
                    r.loss[0], r.loss[1]);
        if (r.loss[0] < -kMostLoss || r.loss[1] < -kMostLoss)
            worstBadBox = std::max(worstBadBox, r.margin);
    }
    std::printf(
        "The largest margin losing more than %.4f of SSIM: %.2f; the program's box "
        "margin: %.2f\n",
        kMostLoss, worstBadBox, tasmira::platform::kBoxShrinkMargin);
    return 0;
}

// A whole-folder pass in the real window (offscreen platform), timed beside
// its floor and its peers in the same run:
//
//   - the floor: one bare full-size libjpeg-turbo decode of each photo, the
//     least any pass must do, since the working bitmap holds the full picture;
//   - Tasmira: Reduce clicked in "Réduire tout le répertoire" mode, the timer
//     left to run the pass to its end, as a user gets it;
//   - Pillow in one process, and `vips resize` once per photo, doing the same
//     reductions (same target sizes, quality 75), where they are installed.
//
// Each is printed as a ratio to the floor, and the pass's peak memory beside
// the size of one decoded photo (4 bytes a pixel, as the program holds it).
//
// Then the same photos made HEIC by libheif's encoder (heif-enc, package
// libheif-examples), a pass over them beside its own floor: one bare
// libheif decode of each.
//
// Beside them: the two-core floor (the same bare decodes, two at a time on
// two threads), a pass whose every output replaces an earlier one (into the
// trash), Pillow with `draft` (its JPEG decoded at a reduced scale that
// still holds the target), and vipsthumbnail once per photo. Then, unless
// --no-cores, the program runs itself again under `taskset` on one core and
// on two, and prints how each figure scales.
//
// The first pass of a fresh program is timed apart from the warm one: each
// round starts this program again (--first-pass), which opens the window,
// runs one pass and prints its time, and its minor page faults per photo.
// The peers that matter most run in the same rounds: Pillow with `draft`,
// vipsthumbnail in one process (one call for each target size), and sharp
// (libvips, mozjpeg), installed by `npm install sharp` into this bench's
// folder when npm is there. Each tool's output is measured against the
// same yardstick: the photo decoded whole, upright, resized by Pillow's
// LANCZOS (reference.py); mean and least SSIM on luma, and mean bytes.
//
//   pass_bench [FOLDER] [--rounds N] [--pass-only] [--no-heic] [--no-cores]
//              [--no-hugepages]
//
// FOLDER defaults to shared/photos beside the source tree. Its JPEG photos
// are copied to a temporary folder (the floor is a JPEG decode, so BMP and
// GIF files are left out). --pass-only times the JPEG pass alone, once, for
// a profiler (valgrind --tool=callgrind).
#include "mainwindow/form1.h"
#include "platform/picture_buffers.h"
#include "platform/pictures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include "../common/bare_decode.h"
#include "../common/bare_heif_decode.h"
#include "../converter/quality.hpp"
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

struct Photo {
    QString path;
    QSize stored;   // as the file stores the pixels
    QSize upright;  // after the orientation tag
    QSize target;   // what the pass wrote
    bool swapped = false;
};

// Processor time of this process so far, all its threads, user and system.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Minor page faults of this process so far: pages mapped afresh.
long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sets the peak resident size back to the present one.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

void clearOutputs(const QString& folder) {
    QDir out(folder + QStringLiteral("/Tasmira"));
    for (const QString& name : out.entryList(QDir::Files | QDir::Hidden)) out.remove(name);
}

// Runs one pass in the window, from the click on Reduce to the end. The
// user has looked at the first photo before (Reduce waits for a photo).
double passSeconds(tasmira::Form1& form) {
    form.File1->setListIndex(0);
    QElapsedTimer t;
    t.start();
    form.Cmdreduire->click();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!form.Timer1->isActive()) loop.quit();
    });
    poll.start(2);
    loop.exec();
    return t.nsecsElapsed() / 1e9;
}

QString pythonWithPillow() {
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import PIL")});
        if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return {};
}

// The bare decodes of all the photos, two at a time on two threads.
double twoAtATimeSeconds(const std::vector<QByteArray>& paths) {
    QElapsedTimer t;
    t.start();
    std::thread other([&] {
        for (size_t i = 1; i < paths.size(); i += 2) tasmira::bench::bareDecodeSeconds(paths[i]);
    });
    for (size_t i = 0; i < paths.size(); i += 2) tasmira::bench::bareDecodeSeconds(paths[i]);
    other.join();
    return t.nsecsElapsed() / 1e9;
}

std::optional<double> pillowSeconds(const QString& python, const QString& jobs,
                                    bool draft = false) {
    QProcess p;
    QStringList args = {QStringLiteral(BENCH_PILLOW_SCRIPT), jobs};
    if (draft) args << QStringLiteral("--draft");
    p.start(python, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "Pillow run failed: %s\n", p.readAllStandardError().constData());
        return std::nullopt;
    }
    return p.readAllStandardOutput().trimmed().toDouble();
}

std::optional<double> vipsSeconds(const std::vector<Photo>& photos, const QString& outFolder) {
    QElapsedTimer t;
    t.start();
    int i = 0;
    for (const Photo& ph : photos) {
        // vips does not turn the picture upright: scale the stored sides.
        const QSize out = ph.swapped ? ph.target.transposed() : ph.target;
        const QString dst = outFolder + QStringLiteral("/vips%1.jpg[Q=75]").arg(++i);
        QProcess vips;
        vips.setStandardErrorFile(QProcess::nullDevice());  // its EXIF warnings
        vips.start(QStringLiteral("vips"),
                   {QStringLiteral("resize"), ph.path, dst,
                    QString::number(double(out.width()) / ph.stored.width(), 'g', 10),
                    QStringLiteral("--vscale"),
                    QString::number(double(out.height()) / ph.stored.height(), 'g', 10)});
        if (!vips.waitForFinished(600000) || vips.exitCode() != 0) return std::nullopt;
    }
    return t.nsecsElapsed() / 1e9;
}

// vipsthumbnail once per photo, at the exact target size (it turns the
// picture upright and shrinks a JPEG on load, as its users run it).
std::optional<double> vipsThumbnailSeconds(const std::vector<Photo>& photos,
                                           const QString& outFolder) {
    QElapsedTimer t;
    t.start();
    int i = 0;
    for (const Photo& ph : photos) {
        QProcess vips;
        vips.setStandardErrorFile(QProcess::nullDevice());
        vips.start(
            QStringLiteral("vipsthumbnail"),
            {ph.path, QStringLiteral("--size"),
             QStringLiteral("%1x%2!").arg(ph.target.width()).arg(ph.target.height()),
             QStringLiteral("-o"), outFolder + QStringLiteral("/thumb%1.jpg[Q=75]").arg(++i)});
        if (!vips.waitForFinished(600000) || vips.exitCode() != 0) return std::nullopt;
    }
    return t.nsecsElapsed() / 1e9;
}

// Runs this program again on `cores` under taskset, with `args`, and reads
// the figures it prints on its "FIGURE name seconds" lines.
std::map<QString, double> figuresOn(const QString& cores, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(
        QStringLiteral("taskset"),
        QStringList{QStringLiteral("-c"), cores, QCoreApplication::applicationFilePath()} + args);
    std::map<QString, double> figures;
    if (!p.waitForFinished(3600000) || p.exitStatus() != QProcess::NormalExit) return figures;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3 && f[0] == "FIGURE") figures[QString::fromUtf8(f[1])] = f[2].toDouble();
    }
    return figures;
}

// The photos made HEIC in `folder` by heif-enc. Nothing when heif-enc is
// missing or fails.
QStringList makeHeic(const std::vector<Photo>& photos, const QString& folder) {
    const QString heifEnc = QStandardPaths::findExecutable(QStringLiteral("heif-enc"));
    if (heifEnc.isEmpty()) return {};
    QDir().mkpath(folder);
    QStringList made;
    for (const Photo& p : photos) {
        const QString to = folder + QLatin1Char('/') + QFileInfo(p.path).completeBaseName() +
                           QStringLiteral(".heic");
        QProcess enc;
        enc.start(heifEnc, {QStringLiteral("-q"), QStringLiteral("80"), QStringLiteral("-p"),
                            QStringLiteral("preset=ultrafast"), p.path, QStringLiteral("-o"), to});
        if (!enc.waitForFinished(600000) || enc.exitCode() != 0) return {};
        made << to;
    }
    return made;
}

// Runs a script of this bench with `program` (python3, node) and reads
// the seconds it prints.
std::optional<double> scriptSeconds(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(' ')),
                     p.readAllStandardError().constData());
        return std::nullopt;
    }
    return p.readAllStandardOutput().trimmed().toDouble();
}

// sharp, installed into this bench's folder by npm when it is not there
// yet; empty (with the reason in `note`) when it cannot be.
QString sharpScript(QString& note) {
    const QString dir = QStringLiteral(BENCH_DIR);
    const QString script = dir + QStringLiteral("/sharp_pass.js");
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        note = QStringLiteral("not installed: node");
        return {};
    }
    if (!QFileInfo::exists(dir + QStringLiteral("/node_modules/sharp"))) {
        if (QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty()) {
            note = QStringLiteral("not installed: npm, to install sharp");
            return {};
        }
        std::fprintf(stderr, "Installing sharp into %s (npm install sharp)\n", qPrintable(dir));
        QProcess npm;
        npm.setWorkingDirectory(dir);
        npm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        npm.start(QStringLiteral("npm"), {QStringLiteral("install"), QStringLiteral("--no-audit"),
                                          QStringLiteral("--no-fund"), QStringLiteral("sharp")});
        if (!npm.waitForFinished(900000) || npm.exitCode() != 0) {
            note = QStringLiteral("npm install sharp failed");
            return {};
        }
    }
    return script;
}

// vipsthumbnail in one process for all the photos of one target size (it
// takes one size a call), upright, at exactly that size.
std::optional<double> vipsThumbnailOneProcessSeconds(const std::vector<Photo>& photos,
                                                     const QString& outFolder) {
    std::map<std::pair<int, int>, QStringList> bySize;
    for (const Photo& ph : photos) bySize[{ph.target.width(), ph.target.height()}] << ph.path;
    QElapsedTimer t;
    t.start();
    for (const auto& [size, paths] : bySize) {
        QProcess vips;
        vips.setStandardErrorFile(QProcess::nullDevice());
        vips.start(
            QStringLiteral("vipsthumbnail"),
            QStringList{QStringLiteral("--size"),
                        QStringLiteral("%1x%2!").arg(size.first).arg(size.second),
                        QStringLiteral("-o"), outFolder + QStringLiteral("/vt_%s.jpg[Q=75]")} +
                paths);
        if (!vips.waitForFinished(600000) || vips.exitCode() != 0) return std::nullopt;
    }
    return t.nsecsElapsed() / 1e9;
}

// One tool's outputs against the yardstick: SSIM on luma, and bytes.
struct Quality {
    double meanSsim = 0, minSsim = 0, meanBytes = 0;
    int measured = 0;
};

Quality qualityOf(const QStringList& outputs, const QStringList& references) {
    Quality q;
    q.minSsim = 1;
    double sum = 0, bytes = 0;
    for (int i = 0; i < outputs.size(); ++i) {
        bench::Rgb out, ref;
        if (!bench::readJpeg(QFile::encodeName(outputs[i]).constData(), out) ||
            !bench::readBmp24(QFile::encodeName(references[i]).constData(), ref) ||
            out.w != ref.w || out.h != ref.h)
            continue;
        const double s = bench::ssim(bench::luma(out), bench::luma(ref), out.w, out.h);
        sum += s;
        q.minSsim = std::min(q.minSsim, s);
        bytes += double(QFileInfo(outputs[i]).size());
        ++q.measured;
    }
    if (q.measured > 0) {
        q.meanSsim = sum / q.measured;
        q.meanBytes = bytes / q.measured;
    }
    return q;
}

// Writes the job list of a peer: each photo, its output under `prefix`,
// its target size and quality 75.
QStringList writeJobs(const QString& jobs, const std::vector<Photo>& photos,
                      const QString& prefix) {
    QStringList outputs;
    QFile list(jobs);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) return outputs;
    QTextStream out(&list);
    int i = 0;
    for (const Photo& p : photos) {
        const QString to = prefix + QString::number(++i) + QStringLiteral(".jpg");
        out << p.path << '\t' << to << '\t' << p.target.width() << '\t' << p.target.height()
            << "\t75\n";
        outputs << to;
    }
    return outputs;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int rounds = 3;
    bool passOnly = false;
    bool heic = true;
    bool cores = true;
    bool figuresOnly = false;  // a run under taskset, for its parent
    bool firstPass = false;    // a fresh program's first pass, for its parent
    bool noHugePages = false;
    QString source = QStringLiteral(BENCH_PHOTOS_DIR);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--pass-only"))
            passOnly = true;
        else if (args[i] == QLatin1String("--no-heic"))
            heic = false;
        else if (args[i] == QLatin1String("--no-cores"))
            cores = false;
        else if (args[i] == QLatin1String("--figures"))
            figuresOnly = true;
        else if (args[i] == QLatin1String("--first-pass"))
            firstPass = true;
        else if (args[i] == QLatin1String("--no-hugepages"))
            noHugePages = true;
        else
            source = args[i];
    }
    if (passOnly) rounds = 1;
    if (noHugePages) tasmira::platform::setHugePages(false);
    if (figuresOnly) heic = cores = false;

    const QDir from(source);
    const QStringList names =
        from.exists() ? from.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")},
                                       QDir::Files, QDir::Name | QDir::IgnoreCase)
                      : QStringList();
    if (names.isEmpty()) {
        std::fprintf(stderr,
                     "No JPEG photo in %s.\nGive a folder of photos: pass_bench FOLDER "
                     "[--rounds N] [--pass-only]\n",
                     qPrintable(QDir::cleanPath(from.absolutePath())));
        return 2;
    }

    // The photos are copied: the pass writes into a sub-folder of theirs,
    // and earlier outputs would go to the trash. The trash and the caches
    // the program may use live in the temporary folder too.
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("photos"));
    QDir().mkpath(folder);
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work.filePath(QStringLiteral("cache"))));
    std::vector<Photo> photos;
    for (const QString& name : names) {
        const QString to = folder + QLatin1Char('/') + name;
        if (!QFile::copy(from.filePath(name), to)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(name));
            return 1;
        }
        QImageReader stored(to);
        stored.setAutoTransform(false);
        QImageReader upright(to);
        upright.setAutoTransform(true);
        Photo p{to, stored.size(), {}, {}, false};
        p.swapped = upright.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        p.upright = p.swapped ? p.stored.transposed() : p.stored;
        photos.push_back(p);
    }

    tasmira::platform::RealPlatform platform;
    tasmira::Form1 form(platform.services(), folder);
    form.setWorkingFolder(work.path());
    form.show();
    form.Option2->click();

    if (firstPass) {
        // This program's first pass, from the click on Reduce: what a user
        // gets in a window just opened.
        const long faults = minorFaults();
        const double seconds = passSeconds(form);
        std::printf("FIGURE first %.6f\n", seconds);
        std::printf("FIGURE firstfaults %.1f\n", double(minorFaults() - faults) / photos.size());
        std::printf("FIGURE firstpeakkb %ld\n", statusKb("VmHWM"));
        return 0;
    }

    const QString python = passOnly ? QString() : pythonWithPillow();
    const bool haveVips =
        !passOnly && !QStandardPaths::findExecutable(QStringLiteral("vips")).isEmpty();
    const QString peerOut = work.filePath(QStringLiteral("peers"));
    QDir().mkpath(peerOut);
    const QString jobs = work.filePath(QStringLiteral("pillow-jobs.txt"));

    const bool haveThumbnail =
        !passOnly && !QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty();
    std::vector<QByteArray> encoded;
    for (const Photo& p : photos) encoded.push_back(QFile::encodeName(p.path));

    std::vector<double> floorT, twoT, passT, replaceT, pillowT, draftT, vipsT, thumbT, floorCpu,
        passCpu;
    long baseKb = 0, peakKb = 0;
    // The first pass of a fresh program, with and without huge pages; the
    // page faults of each pass; the peers that matter most.
    std::vector<double> firstT, firstPlainT, firstFaults, firstPlainFaults, firstPeakKb, passFaults,
        sharpT, thumbOneT;
    QString sharpNote;
    const QString sharp = passOnly || figuresOnly ? QString() : sharpScript(sharpNote);
    const QString draftJobs = work.filePath(QStringLiteral("draft-jobs.txt"));
    const QString sharpJobs = work.filePath(QStringLiteral("sharp-jobs.txt"));
    const QString refJobs = work.filePath(QStringLiteral("reference-jobs.txt"));
    QStringList draftOut, sharpOut, refOut;
    const auto firstPassChild = [&](bool huge) {
        QStringList childArgs = {source, QStringLiteral("--first-pass")};
        if (!huge) childArgs << QStringLiteral("--no-hugepages");
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), childArgs);
        std::map<QString, double> figures;
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit) return figures;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 3 && f[0] == "FIGURE")
                figures[QString::fromUtf8(f[1])] = f[2].toDouble();
        }
        return figures;
    };
    for (int r = 0; r < rounds; ++r) {
        if (!passOnly && !figuresOnly) {
            // Huge pages and not, in turn from round to round.
            for (const bool huge : {r % 2 == 0, r % 2 != 0}) {
                const std::map<QString, double> f = firstPassChild(huge);
                if (!f.count(QStringLiteral("first"))) continue;
                (huge ? firstT : firstPlainT).push_back(f.at(QStringLiteral("first")));
                (huge ? firstFaults : firstPlainFaults)
                    .push_back(f.at(QStringLiteral("firstfaults")));
                if (huge) firstPeakKb.push_back(f.at(QStringLiteral("firstpeakkb")));
            }
        }
        if (!passOnly) {
            double sum = 0;
            const double cpu = cpuSeconds();
            for (const QByteArray& p : encoded) sum += tasmira::bench::bareDecodeSeconds(p);
            floorT.push_back(sum);
            floorCpu.push_back(cpuSeconds() - cpu);
            twoT.push_back(twoAtATimeSeconds(encoded));
        }

        clearOutputs(folder);
        if (r == 0) {
            baseKb = statusKb("VmRSS");
            resetPeak();
        }
        const double cpu = cpuSeconds();
        const long faults = minorFaults();
        passT.push_back(passSeconds(form));
        passFaults.push_back(double(minorFaults() - faults) / photos.size());
        passCpu.push_back(cpuSeconds() - cpu);
        if (r == 0) {
            peakKb = statusKb("VmHWM");
            for (size_t i = 0; i < photos.size(); ++i)
                photos[i].target =
                    QImageReader(folder + QStringLiteral("/Tasmira/Tasmira %1.jpg").arg(i + 1))
                        .size();
            QFile list(jobs);
            if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                QTextStream out(&list);
                int i = 0;
                for (const Photo& p : photos)
                    out << p.path << '\t' << peerOut << "/pil" << ++i << ".jpg\t"
                        << p.target.width() << '\t' << p.target.height() << "\t75\n";
            }
        }

        // The same pass again: every output now replaces the earlier one.
        if (!passOnly) replaceT.push_back(passSeconds(form));

        if (!python.isEmpty()) {
            if (auto s = pillowSeconds(python, jobs)) pillowT.push_back(*s);
            if (r == 0) {
                draftOut = writeJobs(draftJobs, photos, peerOut + QStringLiteral("/draft"));
                refOut = writeJobs(refJobs, photos, peerOut + QStringLiteral("/reference"));
                scriptSeconds(python, {QStringLiteral(BENCH_DIR "/reference.py"), refJobs});
                for (QString& ref : refOut)
                    ref.replace(QStringLiteral(".jpg"), QStringLiteral(".bmp"));
            }
            if (auto s = pillowSeconds(python, draftJobs, true)) draftT.push_back(*s);
        }
        if (haveVips)
            if (auto s = vipsSeconds(photos, peerOut)) vipsT.push_back(*s);
        if (!sharp.isEmpty()) {
            if (r == 0) sharpOut = writeJobs(sharpJobs, photos, peerOut + QStringLiteral("/sharp"));
            if (auto s = scriptSeconds(QStringLiteral("node"), {sharp, sharpJobs}))
                sharpT.push_back(*s);
        }
        if (haveThumbnail)
            if (auto s = vipsThumbnailOneProcessSeconds(photos, peerOut)) thumbOneT.push_back(*s);
        if (haveThumbnail)
            if (auto s = vipsThumbnailSeconds(photos, peerOut)) thumbT.push_back(*s);
    }
    if (figuresOnly) {
        auto figure = [](const char* name, const std::vector<double>& t) {
            if (!t.empty()) std::printf("FIGURE %s %.6f\n", name, median(t));
        };
        figure("floor", floorT);
        figure("two", twoT);
        figure("pass", passT);
        figure("replace", replaceT);
        figure("pillow", pillowT);
        figure("draft", draftT);
        figure("vips", vipsT);
        figure("thumbnail", thumbT);
        return 0;
    }

    int written = 0;
    for (size_t i = 0; i < photos.size(); ++i)
        if (photos[i].target.isValid()) ++written;
    int64_t largest = 0;
    std::vector<double> mp;
    for (const Photo& p : photos) {
        largest = std::max<int64_t>(largest, int64_t(p.upright.width()) * p.upright.height());
        mp.push_back(p.upright.width() * double(p.upright.height()) / 1e6);
    }
    const double n = double(photos.size());

    std::printf("Pass over %zu JPEG photos of %s (median %.1f MP, largest %.1f MP)\n",
                photos.size(), qPrintable(QDir::cleanPath(from.absolutePath())), median(mp),
                largest / 1e6);
    std::printf(
        "%d round(s), medians; this machine is shared with other jobs, so compare the\n"
        "ratios, which are taken within one run, rather than the times.\n\n",
        rounds);
    std::printf("%-44s %9s %12s %8s\n", "", "total s", "per photo ms", "x floor");
    const double fl = median(floorT);
    auto row = [&](const char* what, const std::vector<double>& t) {
        if (t.empty()) return;
        const double m = median(t);
        if (fl > 0)
            std::printf("%-44s %9.3f %12.1f %8.2f\n", what, m, 1000 * m / n, m / fl);
        else
            std::printf("%-44s %9.3f %12.1f %8s\n", what, m, 1000 * m / n, "-");
    };
    row("floor: bare libjpeg-turbo decode", floorT);
    row("two-core floor: the same, two at a time", twoT);
    row("Tasmira: whole-folder pass, real window", passT);
    row("Tasmira: the same, every output replaced", replaceT);
    if (python.isEmpty() && !passOnly)
        std::printf("%-44s (not installed: python3-pil)\n", "Pillow, one process");
    if (!floorCpu.empty())
        std::printf("%-44s %9.3f %12.1f %8.2f\n", "  processor time, all threads: pass",
                    median(passCpu), 1000 * median(passCpu) / n,
                    median(passCpu) / median(floorCpu));
    row("Pillow, one process (LANCZOS)", pillowT);
    row("Pillow with draft, one process (LANCZOS)", draftT);
    if (!haveVips && !passOnly)
        std::printf("%-44s (not installed: libvips-tools)\n", "vips resize, one call a photo");
    row("vips resize, one call a photo", vipsT);
    row("vipsthumbnail, one call a photo", thumbT);

    // The first pass of a fresh program beside the warm one and the peers,
    // with the quality of what each wrote.
    QStringList tasmiraOut, thumbOut;
    for (size_t i = 0; i < photos.size(); ++i) {
        tasmiraOut << folder + QStringLiteral("/Tasmira/Tasmira %1.jpg").arg(i + 1);
        thumbOut << peerOut + QStringLiteral("/vt_") +
                        QFileInfo(photos[i].path).completeBaseName() + QStringLiteral(".jpg");
    }
    const double sharpTime = median(sharpT);
    std::printf("\nFirst pass and warm pass, beside the fastest peers (%d round(s), medians)\n",
                rounds);
    std::printf("%-40s %8s %8s %8s %9s %8s %8s\n", "", "ms/photo", "x floor", "x sharp",
                "mean SSIM", "min SSIM", "mean KB");
    const auto peer = [&](const char* what, const std::vector<double>& t, const QStringList& outs) {
        if (t.empty()) return;
        const double m = median(t);
        const Quality q = refOut.isEmpty() ? Quality{} : qualityOf(outs, refOut);
        std::printf("%-40s %8.1f %8.2f %8s %9.4f %8.4f %8.1f\n", what, 1000 * m / n,
                    fl > 0 ? m / fl : 0.0,
                    sharpTime > 0 ? qPrintable(QString::number(m / sharpTime, 'f', 2)) : "-",
                    q.meanSsim, q.minSsim, q.meanBytes / 1024);
    };
    peer("Tasmira: first pass, fresh program", firstT, tasmiraOut);
    peer("Tasmira: the same, without huge pages", firstPlainT, tasmiraOut);
    peer("Tasmira: warm pass, same window", passT, tasmiraOut);
    if (sharp.isEmpty() && !passOnly)
        std::printf("%-40s (%s)\n", "sharp (mozjpeg), one process", qPrintable(sharpNote));
    peer("sharp (mozjpeg), one process", sharpT, sharpOut);
    peer("Pillow with draft, one process", draftT, draftOut);
    peer("vipsthumbnail, one process a size", thumbOneT, thumbOut);
    if (refOut.isEmpty() && !passOnly)
        std::printf("(no quality figures: the reference needs python3-pil)\n");
    std::printf(
        "minor page faults per photo: first pass %.0f (without huge pages %.0f), "
        "warm pass %.0f\n",
        median(firstFaults), median(firstPlainFaults), median(passFaults));
    if (!firstPeakKb.empty())
        std::printf("first pass's peak resident memory: %.0f MB\n", median(firstPeakKb) / 1024);
    const tasmira::platform::BufferCounts buffers = tasmira::platform::bufferCounts();
    std::printf("kept buffers: %lld made, %lld reused\n", static_cast<long long>(buffers.made),
                static_cast<long long>(buffers.reused));
    const double two = median(twoT);
    if (two > 0 && !passT.empty())
        std::printf(
            "\nAgainst the two-core floor: pass %.2f (target 1.30), every output "
            "replaced %.2f (target 1.45)\n",
            median(passT) / two, median(replaceT) / two);

    const double decodedMb = largest * 4 / 1048576.0;
    const double grownMb = (peakKb - baseKb) / 1024.0;
    std::printf("\n%d of %zu photos written by the pass\n", written, photos.size());
    std::printf(
        "pass peak memory: %.0f MB resident at most, %.0f MB above the %.0f MB held "
        "before the pass\n",
        peakKb / 1024.0, grownMb, baseKb / 1024.0);
    std::printf(
        "one decoded photo (the largest, 4 bytes a pixel): %.0f MB; the pass's peak is %.2f "
        "of it, its growth %.2f\n",
        decodedMb, peakKb / 1024.0 / decodedMb, grownMb / decodedMb);
    std::printf("(target: the peak at most 3 times one decoded photo)\n");

    if (cores && !passOnly) {
        // The same figures on one core and on two, each run a program of
        // its own under taskset.
        const QStringList childArgs = {source, QStringLiteral("--rounds"), QString::number(rounds),
                                       QStringLiteral("--figures")};
        std::printf("\nUnder taskset, one core (-c 0) and two (-c 0,1), %d round(s) each\n",
                    rounds);
        const std::map<QString, double> one = figuresOn(QStringLiteral("0"), childArgs);
        const std::map<QString, double> both = figuresOn(QStringLiteral("0,1"), childArgs);
        std::printf("%-44s %12s %12s %9s\n", "", "1 core ms", "2 cores ms", "scaling");
        const char* names[][2] = {{"floor", "floor: bare decode"},
                                  {"two", "two-core floor"},
                                  {"pass", "Tasmira pass"},
                                  {"replace", "Tasmira pass, outputs replaced"},
                                  {"pillow", "Pillow"},
                                  {"draft", "Pillow with draft"},
                                  {"vips", "vips resize"},
                                  {"thumbnail", "vipsthumbnail"}};
        for (const auto& [key, label] : names) {
            const auto a = one.find(QString::fromLatin1(key));
            const auto b = both.find(QString::fromLatin1(key));
            if (a == one.end() || b == both.end()) continue;
            std::printf("%-44s %12.1f %12.1f %9.2f\n", label, 1000 * a->second / n,
                        1000 * b->second / n, a->second / b->second);
        }
        std::printf("(scaling: the time on one core over the time on two)\n");
    }
    if (passOnly || !heic) return written == int(photos.size()) ? 0 : 1;

    // The same photos as HEIC, in a folder of their own.
    const QString heicFolder = work.filePath(QStringLiteral("heic"));
    const QStringList heics = makeHeic(photos, heicFolder);
    if (heics.isEmpty()) {
        std::printf("\n%-44s (not installed: libheif-examples, for heif-enc)\n", "HEIC pass");
        return written == int(photos.size()) ? 0 : 1;
    }
    tasmira::Form1 heicForm(platform.services(), heicFolder);
    heicForm.setWorkingFolder(work.path());
    heicForm.show();
    heicForm.Option2->click();
    std::vector<double> heicFloor, heicPass;
    for (int r = 0; r < rounds; ++r) {
        double sum = 0;
        for (const QString& h : heics)
            sum += tasmira::bench::bareHeifDecodeSeconds(QFile::encodeName(h));
        heicFloor.push_back(sum);
        clearOutputs(heicFolder);
        heicPass.push_back(passSeconds(heicForm));
    }
    int heicWritten = 0;
    for (int i = 0; i < heics.size(); ++i)
        if (QFileInfo::exists(heicFolder + QStringLiteral("/Tasmira/Tasmira %1.jpg").arg(i + 1)))
            ++heicWritten;
    const double hf = median(heicFloor), hp = median(heicPass);
    std::printf("\nThe same photos as HEIC (heif-enc, quality 80), %d round(s), medians\n", rounds);
    std::printf("%-44s %9.3f %12.1f %8.2f\n", "floor: bare libheif decode", hf,
                1000 * hf / heics.size(), 1.0);
    std::printf("%-44s %9.3f %12.1f %8.2f\n", "Tasmira: whole-folder pass, real window", hp,
                1000 * hp / heics.size(), hf > 0 ? hp / hf : 0.0);
    std::printf("%d of %lld HEIC photos written by the pass\n", heicWritten,
                static_cast<long long>(heics.size()));
    return written == int(photos.size()) && heicWritten == heics.size() ? 0 : 1;
}

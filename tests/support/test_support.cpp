/*
 * Builds the inputs and waits that the window tests rely on: generated pictures written as JPEG,
 * PNG or a hand-encoded GIF, JPEG bytes with an Exif orientation spliced in, named pipes with a
 * watchdog that releases their readers, and posted mouse clicks. waitUntil and drainEvents run the
 * Qt event loop, so posted clicks and queued signals get delivered, while waitForFile only sleeps.
 * Failures are reported through GoogleTest assertions inside the helpers, so a void helper returns
 * at its first failed assertion.
 */
#include "test_support.h"

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tasmira::test {

QImage patternImage(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Red grows across and green down, each reaching 255 at the last column or row; max(1, n -
        // 1) keeps a one-pixel side from dividing by zero. Blue wraps, so neighbouring pixels
        // differ in every channel.
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1),
                           ((x + y) * 97) & 0xFF);
    }
    return img;
}

QImage blocks(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each 8 by 8 tile has one colour, which changes from tile to tile.
            const int bx = x / 8, by = y / 8;
            img.setPixel(x, y,
                         qRgb((bx * 67 + 30) % 256, (by * 91 + 60) % 256, (bx * by * 29) % 256));
        }
    return img;
}

int maxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    // Walks a's size and compares red, green and blue only, so b must be at least as large.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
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
        // Index i = r*36 + g*6 + b over six levels 51 apart; the 40 entries past 216 are black.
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
    // Packs each 9-bit code least significant bit first, flushing whole bytes as they fill.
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
            // (v + 25) / 51 rounds each channel to the nearest level: 200 gives level 4, that is
            // 204.
            code((qRed(p) + 25) / 51 * 36 + (qGreen(p) + 25) / 51 * 6 + (qBlue(p) + 25) / 51);
            // A decoder adds a table entry for each code; clearing after 250 keeps the table under
            // 512 entries, so codes stay 9 bits wide.
            if (++sinceClear == 250) {
                code(256);
                sinceClear = 0;
            }
        }
    code(257);
    // Flushes the last partial byte; the data is then cut into sub-blocks of at most 255 bytes,
    // each led by its length.
    if (nbits > 0) data.append(char(bits & 0xFF));
    for (int i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        out.append(char(block.size())).append(block);
    }
    out.append('\0').append(';');
    return out;
}

void writePicture(const QString& path, int width, int height, int quality) {
    // GIF goes through gifBytes; for other suffixes Qt chooses the writer from the path.
    if (path.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive)) {
        writeBytes(path, gifBytes(patternImage(width, height)));
        return;
    }
    ASSERT_TRUE(patternImage(width, height).save(path, nullptr, quality)) << path;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, just like an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList everythingUnder(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

QByteArray jpegBytes(const QImage& image, int quality, bool progressive) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setQuality(quality);
    w.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(w.write(image)) << w.errorString();
    return out;
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation, bool bigEndian) {
    QByteArray tiff =
        bigEndian ? QByteArray("MM\0*\0\0\0\x08", 8) : QByteArray("II*\0\x08\0\0\0", 8);
    auto put16 = [&](int v) {
        if (bigEndian)
            tiff.append(char(v >> 8)).append(char(v & 0xFF));
        else
            tiff.append(char(v & 0xFF)).append(char(v >> 8));
    };
    put16(1);  // one entry: tag 0x112, SHORT, count 1, the value, no next IFD
    put16(0x0112);
    put16(3);
    if (bigEndian) {
        put16(0);
        put16(1);
    } else {
        put16(1);
        put16(0);
    }
    put16(orientation);
    put16(0);
    put16(0);
    put16(0);
    QByteArray app1("\xFF\xE1", 2);
    // The segment length counts its own two bytes, the six-byte Exif header and the 26-byte TIFF
    // block: 34.
    const int len = 2 + 6 + tiff.size();
    app1.append(char(len >> 8)).append(char(len & 0xFF)).append("Exif\0\0", 6).append(tiff);
    // The segment goes right after the JPEG start marker, which is the first two bytes.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

bool makePipe(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

PipeWatchdog::PipeWatchdog(const QString& pipe, int milliseconds) {
    thread_ = std::thread([this, name = QFile::encodeName(pipe), milliseconds] {
        QElapsedTimer t;
        t.start();
        while (!done_) {
            if (t.elapsed() > milliseconds) {
                // Succeeds only while someone waits to read.
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    // Opening the write end releases a reader blocked in its open, which then
                    // reads end of file at once.
                    fired_ = true;
                    ::close(fd);
                }
            }
            QThread::msleep(20);
        }
    });
}

PipeWatchdog::~PipeWatchdog() {
    done_ = true;
    thread_.join();
}

void postClick(QWidget* widget, QPoint pos, bool twice) {
    const QPointF local(pos);
    const QPointF global(widget->mapToGlobal(pos));
    auto post = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        // Posted, not sent: the events arrive only once the event loop runs, as in waitUntil or
        // drainEvents.
        QCoreApplication::postEvent(
            widget, new QMouseEvent(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier));
    };
    post(QEvent::MouseButtonPress, Qt::LeftButton);
    post(QEvent::MouseButtonRelease, Qt::NoButton);
    // A double click follows Qt's order: press, release, double-click, release.
    if (twice) {
        post(QEvent::MouseButtonDblClick, Qt::LeftButton);
        post(QEvent::MouseButtonRelease, Qt::NoButton);
    }
}

platform::TrashResult FolderTrash::keepInTrash(const QString& path) {
    const QString kept = folder_ + QLatin1Char('/') + QFileInfo(path).fileName();
    struct stat st;
    // lstat reads the original's device and inode before the copy; QFile::copy does not overwrite,
    // so a second file of the same name fails.
    if (refuse || ::lstat(QFile::encodeName(path).constData(), &st) != 0 ||
        !QFile::copy(path, kept))
        return platform::TrashResult::failed(platform::TrashFailure::Other);
    return {platform::TrashEntry{{}, kept, st.st_dev, st.st_ino}};
}

PrivateUserFolders::PrivateUserFolders() {
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
}

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer t;
    t.start();
    // The condition is checked first, so one that is already true returns true at once; each round
    // runs events for up to 20 ms.
    while (!done()) {
        if (t.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

bool waitForFile(const QString& path, int milliseconds) {
    QElapsedTimer t;
    t.start();
    // Runs no events, so only another thread or process can create the file in the meantime.
    while (!QFileInfo::exists(path)) {
        if (t.elapsed() > milliseconds) return false;
        QThread::msleep(1);
    }
    return true;
}

bool drainEvents(int rounds) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int i = 0; i < rounds; ++i)
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) return true;
    return false;
}

QString exiftool() {
    // Empty when exiftool is not on the PATH; runExiftool then fails to start and records a
    // failure.
    return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

std::optional<QByteArray> runExiftool(const QStringList& args) {
    QProcess p;
    p.start(exiftool(), args);
    // A timeout, a crash or a nonzero exit adds a failure with exiftool's error output and gives
    // no result.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "exiftool " << args.join(QLatin1Char(' ')).toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

}  // namespace tasmira::test

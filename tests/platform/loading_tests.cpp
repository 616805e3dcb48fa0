// Loading a photo: what each kind of file gives (a picture, or why not),
// the orientation tag applied as Qt's own reader applies it, files that are
// not regular files, lengths read from the file's metadata, and the files
// the loading fuzz target once broke on.
#include "platform/file_system.h"
#include "platform/pictures.h"
#include "test_support.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tasmira::test {
namespace {

using platform::LoadStatus;

// Noise-like pixels: the compressed data is long, so a cut lands in it.
QImage busy(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            img.setPixel(x, y, qRgb(s >> 24, (s >> 16) & 0xFF, (x + y) & 0xFF));
        }
    return img;
}

// The picture as a BMP file's bytes.
QByteArray bmpBytes(const QImage& image) {
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "BMP");
    return b;
}

class Loading : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        writeBytes(path, bytes);
        return path;
    }
    QTemporaryDir dir;
};

// ------------------------------------------------------------ what a file gives

struct StatusCase {
    const char* name;
    std::function<QByteArray()> bytes;
    LoadStatus status;
    QSize size;  // when loaded
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class Statuses : public Loading, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Statuses, FromTheFileAndFromItsBytes) {
    const StatusCase& c = GetParam();
    const QByteArray bytes = c.bytes();
    const QString path = write(QStringLiteral("photo"), bytes);
    for (const platform::LoadedPicture& p :
         {platform::loadPicture(path), platform::decodePicture(bytes)}) {
        EXPECT_EQ(int(p.status), int(c.status));
        if (c.status == LoadStatus::Loaded) {
            EXPECT_EQ(p.image.size(), c.size);
            EXPECT_EQ(p.image.format(), QImage::Format_RGB32);
        } else {
            EXPECT_TRUE(p.image.isNull());
        }
    }
}

QByteArray cut(const QByteArray& b, double part) {
    return b.left(static_cast<qsizetype>(b.size() * part));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Statuses,
    ::testing::Values(
        StatusCase{"whole_jpeg", [] { return jpegBytes(busy(64, 48)); }, LoadStatus::Loaded,
                   QSize(64, 48)},
        StatusCase{"whole_progressive_jpeg", [] { return jpegBytes(busy(64, 48), 90, true); },
                   LoadStatus::Loaded, QSize(64, 48)},
        StatusCase{
            "grey_jpeg",
            [] { return jpegBytes(busy(40, 30).convertToFormat(QImage::Format_Grayscale8)); },
            LoadStatus::Loaded, QSize(40, 30)},
        // Cameras and editors sometimes leave the end marker out; every
        // pixel is there.
        StatusCase{"jpeg_without_its_end_marker",
                   [] {
                       const QByteArray b = jpegBytes(busy(64, 48));
                       return b.left(b.size() - 2);
                   },
                   LoadStatus::Loaded, QSize(64, 48)},
        StatusCase{"jpeg_cut_inside_its_picture",
                   [] { return cut(jpegBytes(busy(256, 256)), 0.6); },
                   LoadStatus::Incomplete,
                   {}},
        StatusCase{"progressive_jpeg_cut_inside_its_picture",
                   [] { return cut(jpegBytes(busy(256, 256), 90, true), 0.6); },
                   LoadStatus::Incomplete,
                   {}},
        StatusCase{"turned_jpeg_cut_inside_its_picture",
                   [] { return cut(withExifOrientation(jpegBytes(busy(256, 128)), 6), 0.6); },
                   LoadStatus::Incomplete,
                   {}},
        // Cut between two scans, a progressive photo decodes without a
        // fault, only blurred.
        StatusCase{"progressive_jpeg_cut_between_two_scans",
                   [] {
                       const QByteArray b = jpegBytes(busy(64, 48), 90, true);
                       const int first = b.indexOf(QByteArray("\xFF\xDA", 2));
                       return b.left(b.indexOf(QByteArray("\xFF\xDA", 2), first + 2));
                   },
                   LoadStatus::Incomplete,
                   {}},
        StatusCase{"progressive_jpeg_without_its_end_marker",
                   [] {
                       const QByteArray b = jpegBytes(busy(64, 48), 90, true);
                       return b.left(b.size() - 2);
                   },
                   LoadStatus::Loaded, QSize(64, 48)},
        StatusCase{"jpeg_cut_inside_its_header",
                   [] { return jpegBytes(busy(64, 48)).left(40); },
                   LoadStatus::Unreadable,
                   {}},
        StatusCase{"gif_cut_inside_its_picture",
                   [] {
                       // The data block cut, the trailer kept.
                       const QByteArray g = gifBytes(busy(60, 40));
                       return g.left(g.size() * 2 / 3) + QByteArray("\0;", 2);
                   },
                   LoadStatus::Incomplete,
                   {}},
        StatusCase{"bitmap_cut_inside_its_picture",
                   [] {
                       const QByteArray b = bmpBytes(busy(60, 40));
                       return b.left(b.size() - 500);
                   },
                   LoadStatus::Incomplete,
                   {}},
        StatusCase{"palette_bitmap_cut_inside_its_picture",
                   [] {
                       const QByteArray b =
                           bmpBytes(busy(60, 40).convertToFormat(QImage::Format_Indexed8));
                       return b.left(b.size() - 300);
                   },
                   LoadStatus::Incomplete,
                   {}},
        StatusCase{"whole_palette_bitmap",
                   [] { return bmpBytes(busy(60, 40).convertToFormat(QImage::Format_Indexed8)); },
                   LoadStatus::Loaded, QSize(60, 40)},
        StatusCase{"whole_gif", [] { return gifBytes(busy(60, 40)); }, LoadStatus::Loaded,
                   QSize(60, 40)},
        StatusCase{"not_a_picture",
                   [] { return QByteArray("plain words, no picture"); },
                   LoadStatus::Unreadable,
                   {}},
        StatusCase{"empty", [] { return QByteArray(); }, LoadStatus::Unreadable, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ orientation

struct TurnCase {
    int orientation;
    bool bigEndian;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << "tag " << c.orientation << (c.bigEndian ? ", big-endian" : ", little-endian");
}

class Orientations : public Loading, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(Orientations, AreAppliedAsQtsOwnReaderAppliesThem) {
    const QByteArray bytes = withExifOrientation(jpegBytes(blocks(48, 32), 100),
                                                 GetParam().orientation, GetParam().bigEndian);
    QImageReader reference(write(QStringLiteral("ref.jpg"), bytes));
    reference.setAutoTransform(true);
    const QImage expected = reference.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull());

    const platform::LoadedPicture got = platform::decodePicture(bytes);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got.image.size(), expected.size());
    EXPECT_LE(maxDifference(got.image, expected), 2);
    // And the tag did something: the sides swap from 5 on.
    EXPECT_EQ(got.image.width(), GetParam().orientation >= 5 ? 32 : 48);
}

INSTANTIATE_TEST_SUITE_P(Table, Orientations,
                         ::testing::Values(TurnCase{1, false}, TurnCase{2, false},
                                           TurnCase{3, true}, TurnCase{4, false}, TurnCase{5, true},
                                           TurnCase{6, false}, TurnCase{6, true},
                                           TurnCase{7, false}, TurnCase{8, true}),
                         [](const auto& info) {
                             return "tag_" + std::to_string(info.param.orientation) +
                                    (info.param.bigEndian ? "_big_endian" : "_little_endian");
                         });

// ------------------------------------------------------------ not a regular file

struct OddFileCase {
    const char* name;
    // Makes the entry at `path` in `dir`; returns the pipe to watch, if any.
    std::function<QString(const QString& dir, const QString& path)> make;
};

void PrintTo(const OddFileCase& c, std::ostream* os) {
    *os << c.name;
}

class OddFiles : public Loading, public ::testing::WithParamInterface<OddFileCase> {};

TEST_P(OddFiles, AreRefusedAtOnceWithoutBeingOpened) {
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    const QString pipe = GetParam().make(dir.path(), path);
    PipeWatchdog watchdog(pipe.isEmpty() ? dir.filePath(QStringLiteral("none")) : pipe, 3000);
    const platform::LoadedPicture p = platform::loadPicture(path);
    platform::FileSystem files;
    const std::optional<qint64> length = files.fileLength(path);
    const bool stamped = platform::regularFileStamp(path).has_value();
    EXPECT_FALSE(watchdog.fired()) << "blocked on the pipe";
    EXPECT_EQ(int(p.status), int(LoadStatus::Unreadable));
    EXPECT_FALSE(length.has_value());
    EXPECT_FALSE(stamped);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OddFiles,
    ::testing::Values(OddFileCase{"named_pipe",
                                  [](const QString&, const QString& path) {
                                      EXPECT_TRUE(makePipe(path));
                                      return path;
                                  }},
                      OddFileCase{"link_to_a_named_pipe",
                                  [](const QString& dir, const QString& path) {
                                      const QString pipe = dir + QStringLiteral("/pipe");
                                      EXPECT_TRUE(makePipe(pipe));
                                      EXPECT_TRUE(QFile::link(pipe, path));
                                      return pipe;
                                  }},
                      OddFileCase{"link_to_a_device",
                                  [](const QString&, const QString& path) {
                                      EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
                                      return QString();
                                  }},
                      OddFileCase{"folder",
                                  [](const QString&, const QString& path) {
                                      EXPECT_TRUE(QDir().mkdir(path));
                                      return QString();
                                  }},
                      OddFileCase{"dangling_link",
                                  [](const QString& dir, const QString& path) {
                                      EXPECT_TRUE(QFile::link(dir + QStringLiteral("/gone"), path));
                                      return QString();
                                  }},
                      OddFileCase{"missing",
                                  [](const QString&, const QString&) { return QString(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loading, LengthsComeFromMetadataThroughLinks) {
    const QString photo = write(QStringLiteral("a.jpg"), QByteArray(3000, 'x'));
    const QString link = dir.filePath(QStringLiteral("b.jpg"));
    ASSERT_TRUE(QFile::link(photo, link));
    platform::FileSystem files;
    EXPECT_EQ(files.fileLength(photo), 3000);
    EXPECT_EQ(files.fileLength(link), 3000);
    const auto stamp = platform::regularFileStamp(link);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->size, 3000);
    EXPECT_EQ(stamp, platform::regularFileStamp(photo));
}

// ------------------------------------------------------------ fuzz findings

// Every file the fuzz target once broke on, and every seed, keeps the
// promises the program relies on: a loaded picture is opaque RGB32 in sRGB.
TEST_F(Loading, FuzzFindingsAndSeedsKeepTheLoadingPromises) {
    int files = 0;
    for (const char* folder : {FUZZ_REGRESSIONS_DIR, FUZZ_SEEDS_DIR}) {
        const QDir d(QString::fromUtf8(folder));
        for (const QString& name : d.entryList(QDir::Files)) {
            QFile f(d.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const platform::LoadedPicture p = platform::decodePicture(f.readAll());
            ++files;
            SCOPED_TRACE(name);
            // What each file must give: every seed loads but the cut ones.
            LoadStatus expected = LoadStatus::Loaded;
            if (name.startsWith(QLatin1String("cut_")) ||
                name == QLatin1String("gif_data_ends_before_the_last_pixels.gif") ||
                // Its image data ends (its blocks closed, the trailer after)
                // long before the frame's last pixel.
                name == QLatin1String("gif_image_data_ends_early.gif") ||
                name == QLatin1String("bitmap_data_ends_before_the_last_rows.bmp"))
                expected = LoadStatus::Incomplete;
            else if (name == QLatin1String("gif_frame_outside_its_screen.gif"))
                expected = LoadStatus::Unreadable;
            EXPECT_EQ(int(p.status), int(expected));
            if (!p.ok()) {
                EXPECT_TRUE(p.image.isNull());
                continue;
            }
            EXPECT_EQ(p.image.format(), QImage::Format_RGB32);
            EXPECT_TRUE(!p.image.colorSpace().isValid() ||
                        p.image.colorSpace() == QColorSpace(QColorSpace::SRgb));
            bool opaque = true;
            for (int y = 0; y < p.image.height(); ++y)
                for (int x = 0; x < p.image.width(); ++x)
                    opaque =
                        opaque &&
                        qAlpha(reinterpret_cast<const QRgb*>(p.image.constScanLine(y))[x]) == 255;
            EXPECT_TRUE(opaque);
        }
    }
    EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace tasmira::test

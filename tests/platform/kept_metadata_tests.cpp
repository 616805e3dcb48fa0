// Date kept, place dropped: a photo tagged by exiftool with its date, its
// camera and everything personal a phone or an editor adds, reduced through
// the window; exiftool, an independent reader, then finds in the reduced
// file the date and the camera, and nothing else, and no orientation other
// than upright.
#include "form_fixture.h"
#include "photo_files.h"

#include <QColorSpace>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace tasmira::test {
namespace {

// Every tag exiftool reads in the file, as "group:name" (the group of the
// place it was found: IFD0, ExifIFD, GPS, IFD1, XMP-dc, IPTC...), without
// what it says of the file itself and of the JPEG container (JFIF).
std::map<QString, QString> tagsOf(const QString& path) {
    std::map<QString, QString> tags;
    const auto out = runExiftool({QStringLiteral("-j"), QStringLiteral("-a"), QStringLiteral("-G1"),
                                  QStringLiteral("-n"), path});
    if (!out) return tags;
    const QJsonObject o = QJsonDocument::fromJson(*out).array().first().toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString group = it.key().section(QLatin1Char(':'), 0, 0);
        if (it.key() == QLatin1String("SourceFile") || group == QLatin1String("ExifTool") ||
            group == QLatin1String("System") || group == QLatin1String("Composite") ||
            group == QLatin1String("JFIF") ||
            (group == QLatin1String("File") && it.key() != QLatin1String("File:Comment")))
            continue;
        tags[it.key()] = it.value().toVariant().toString();
    }
    return tags;
}

// What a phone and its owner's programs put in a photo: the date and the
// camera, which stay, and the rest, which must go. The photo is stored
// turned: upright it is portrait.
const QStringList kTagging = {
    QStringLiteral("-EXIF:DateTimeOriginal=2024:07:14 18:30:05"),
    QStringLiteral("-EXIF:OffsetTimeOriginal=+02:00"),
    QStringLiteral("-EXIF:SubSecTimeOriginal=417"),
    QStringLiteral("-EXIF:Make=Fairphone"),
    QStringLiteral("-EXIF:Model=FP4"),
    QStringLiteral("-EXIF:Orientation#=6"),
    QStringLiteral("-EXIF:CreateDate=2024:07:14 18:30:05"),
    QStringLiteral("-GPS:GPSLatitude=48.8584"),
    QStringLiteral("-GPS:GPSLatitudeRef=N"),
    QStringLiteral("-GPS:GPSLongitude=2.2945"),
    QStringLiteral("-GPS:GPSLongitudeRef=E"),
    QStringLiteral("-EXIF:SerialNumber=SN-4471"),
    QStringLiteral("-EXIF:LensSerialNumber=LS-0093"),
    QStringLiteral("-EXIF:OwnerName=Jeanne Martin"),
    QStringLiteral("-EXIF:Artist=Jeanne Martin"),
    QStringLiteral("-EXIF:Copyright=Jeanne Martin"),
    QStringLiteral("-EXIF:ImageDescription=Chez nous"),
    QStringLiteral("-EXIF:UserComment=Chez nous"),
    QStringLiteral("-XMP:Creator=Jeanne Martin"),
    QStringLiteral("-XMP:City=Paris"),
};

const std::map<QString, QString> kKept = {
    {QStringLiteral("ExifIFD:DateTimeOriginal"), QStringLiteral("2024:07:14 18:30:05")},
    {QStringLiteral("ExifIFD:OffsetTimeOriginal"), QStringLiteral("+02:00")},
    {QStringLiteral("ExifIFD:SubSecTimeOriginal"), QStringLiteral("417")},
    {QStringLiteral("IFD0:Make"), QStringLiteral("Fairphone")},
    {QStringLiteral("IFD0:Model"), QStringLiteral("FP4")},
};

struct SourceCase {
    const char* name;
    const char* fileName;
    // The photo's bytes as stored, before exiftool tags them.
    std::function<QByteArray()> bytes;
    // Tags only some kinds can carry (IPTC, a JPEG comment, a thumbnail),
    // and those of them that must then be found in the photo.
    QStringList moreTags;
    QStringList moreFound;
    bool thumbnail = false;
};

void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class KeptMetadata : public FormFixture, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(KeptMetadata, DateAndCameraKeptEverythingElseDropped) {
    ASSERT_FALSE(exiftool().isEmpty())
        << "exiftool is needed to tag and read photos (Debian package libimage-exiftool-perl)";
    const SourceCase& c = GetParam();
    const QString name = QString::fromUtf8(c.fileName);
    const QString photo = photoPath(name);
    writeBytes(photo, c.bytes());
    QStringList tagging = kTagging + c.moreTags;
    QStringList found = {
        QStringLiteral("GPS:GPSLatitude"),      QStringLiteral("IFD0:Artist"),
        QStringLiteral("ExifIFD:SerialNumber"), QStringLiteral("XMP-dc:Creator"),
        QStringLiteral("ExifIFD:UserComment"),  QStringLiteral("IFD0:Orientation")};
    found += c.moreFound;
    if (c.thumbnail) {
        const QString thumb = program.filePath(QStringLiteral("thumb.jpg"));
        writeBytes(thumb, jpegBytes(patternImage(160, 120)));
        tagging << QStringLiteral("-ThumbnailImage<=") + thumb;
        found << QStringLiteral("IFD1:ThumbnailImage");
    }
    ASSERT_TRUE(runExiftool(QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")}
                            << tagging << photo));
    // The photo does carry what must go.
    const std::map<QString, QString> before = tagsOf(photo);
    for (const QString& tag : found) EXPECT_TRUE(before.count(tag)) << tag.toStdString();

    Form1& f = makeForm();
    f.show();
    select(name);
    ASSERT_TRUE(f.Cmdreduire->isEnabled());
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
    f.finishReductions();
    ASSERT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));

    const QString output = outputPath(QStringLiteral("Tasmira 1.jpg"));
    EXPECT_EQ(tagsOf(output), kKept);
    // Upright already: the portrait's pixels, and no orientation tag.
    QImageReader reader(output);
    reader.setAutoTransform(false);
    EXPECT_EQ(reader.size(), QSize(480, 640));
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptMetadata,
    ::testing::Values(SourceCase{"jpeg",
                                 "IMG_0001.jpg",
                                 [] { return jpegBytes(patternImage(320, 240)); },
                                 {QStringLiteral("-Comment=Chez nous"),
                                  QStringLiteral("-EXIF:XResolution=300"),
                                  QStringLiteral("-IPTC:By-line=Jeanne Martin"),
                                  QStringLiteral("-IPTC:City=Paris")},
                                 {QStringLiteral("File:Comment"), QStringLiteral("IPTC:By-line")},
                                 true},
                      // The file's own rotation turns it upright; its Exif tag says the
                      // same, as a phone writes it.
                      SourceCase{"heic",
                                 "IMG_0002.HEIC",
                                 [] {
                                     HeicOptions o;
                                     o.orientation = 6;
                                     o.lossless = false;
                                     return heicBytes(patternImage(320, 240), o);
                                 },
                                 {},
                                 {},
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// A converter whose file is not a JPEG, so that the date cannot be written
// into it: the step between the conversion and the putting in place fails.
class NotAJpegConverter : public platform::Converter {
public:
    int16_t convert(const QString&, const QString& jpeg, int16_t, int16_t, int16_t) override {
        writeBytes(jpeg, QByteArray("not a JPEG at all"));
        return 0;
    }
};

using KeptMetadataFailure = FormFixture;

// When the date cannot go into the new file, the reduction fails: the file
// is not put in place without it, the earlier file of that name stays, and
// nothing of the new one is left beside it.
TEST_F(KeptMetadataFailure, NoFileTakesTheNameWithoutItsDate) {
    ASSERT_FALSE(exiftool().isEmpty())
        << "exiftool is needed to tag photos (Debian package libimage-exiftool-perl)";
    const QString photo = photoPath(QStringLiteral("IMG_0003.jpg"));
    writeBytes(photo, jpegBytes(patternImage(320, 240)));
    ASSERT_TRUE(runExiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                             QStringLiteral("-EXIF:DateTimeOriginal=2024:07:14 18:30:05"), photo}));
    NotAJpegConverter converter;
    Form1 f({files.get(), &windows, &sound, &programStart, &converter}, photos.path());
    f.setProgramDirectory(program.path());
    f.setWorkingFolder(program.path());
    f.show();
    const auto items = f.File1->findItems(QStringLiteral("IMG_0003.jpg"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    f.File1->setListIndex(f.File1->row(items.front()));
    const QString earlier = outputPath(QStringLiteral("Tasmira 1.jpg"));
    writeBytes(earlier, QByteArray("the earlier file"));
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("\u00c9chec de la r\u00e9duction 1 : date et appareil non "
                             "\u00e9crits dans la photo"));
    EXPECT_EQ(fileContents(earlier), QByteArray("the earlier file"));
    EXPECT_EQ(
        QDir(photos.filePath(QStringLiteral("Tasmira"))).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("Tasmira 1.jpg")});
}

// ------------------------------------------------------------ every place a date hides

class Reducing : public FormFixture {
protected:
    // Reduces the photo through the window; false when it did not go well.
    bool reduceThroughTheWindow(const QString& name) {
        Form1& f = makeForm();
        f.show();
        select(name);
        if (!f.Cmdreduire->isEnabled()) return false;
        QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
        f.finishReductions();
        return f.LblTailleOct->text() == QStringLiteral("R\u00e9duction 1 effectu\u00e9e");
    }
};

struct DateCase {
    const char* name;
    const char* fileName;
    std::function<QByteArray()> bytes;
    QStringList tagging;  // what exiftool writes into the photo
    std::map<QString, QString> kept;
};

void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.name;
}

class DateTaken : public Reducing, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateTaken, FoundWhereverItHidesAndWrittenAsDateTimeOriginal) {
    ASSERT_FALSE(exiftool().isEmpty())
        << "exiftool is needed to tag and read photos (Debian package libimage-exiftool-perl)";
    const DateCase& c = GetParam();
    const QString name = QString::fromUtf8(c.fileName);
    const QString photo = photoPath(name);
    writeBytes(photo, c.bytes());
    ASSERT_TRUE(runExiftool(QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")}
                            << c.tagging << photo));
    ASSERT_TRUE(reduceThroughTheWindow(name));
    EXPECT_EQ(tagsOf(outputPath(QStringLiteral("Tasmira 1.jpg"))), c.kept);
}

QByteArray jpegPhoto() {
    return jpegBytes(patternImage(320, 240));
}
QByteArray pngPhoto() {
    return qtBytes(patternImage(320, 240), "PNG");
}
QByteArray webpPhoto() {
    return qtBytes(patternImage(320, 240), "WEBP", 90);
}
QByteArray heicPhoto() {
    HeicOptions o;
    o.lossless = false;
    return heicBytes(patternImage(320, 240), o);
}

std::map<QString, QString> dated(const char* when, const char* offset = nullptr,
                                 const char* fraction = nullptr) {
    std::map<QString, QString> m{
        {QStringLiteral("ExifIFD:DateTimeOriginal"), QString::fromUtf8(when)}};
    if (offset) m[QStringLiteral("ExifIFD:OffsetTimeOriginal")] = QString::fromUtf8(offset);
    if (fraction) m[QStringLiteral("ExifIFD:SubSecTimeOriginal")] = QString::fromUtf8(fraction);
    return m;
}

std::map<QString, QString> withCamera(std::map<QString, QString> m, const char* make,
                                      const char* model) {
    m[QStringLiteral("IFD0:Make")] = QString::fromUtf8(make);
    m[QStringLiteral("IFD0:Model")] = QString::fromUtf8(model);
    return m;
}

const QString kOriginal = QStringLiteral("-EXIF:DateTimeOriginal=2024:07:14 18:30:05");
const QString kDigitized = QStringLiteral("-EXIF:CreateDate=2023:01:02 03:04:05");
const QString kXmpExif = QStringLiteral("-XMP-exif:DateTimeOriginal=2022-03-04T05:06:07.5+01:00");
const QString kXmpPhotoshop = QStringLiteral("-XMP-photoshop:DateCreated=2021-02-03T04:05:06");
const QString kXmpCreate = QStringLiteral("-XMP-xmp:CreateDate=2020-01-02T03:04:05Z");
const QString kIptcDay = QStringLiteral("-IPTC:DateCreated=2019:08:09");
const QString kIptcTime = QStringLiteral("-IPTC:TimeCreated=10:11:12+03:00");

INSTANTIATE_TEST_SUITE_P(
    Table, DateTaken,
    ::testing::Values(
        DateCase{"jpeg_digitized_only",
                 "a.jpg",
                 jpegPhoto,
                 {kDigitized, QStringLiteral("-EXIF:OffsetTimeDigitized=-05:00"),
                  QStringLiteral("-EXIF:SubSecTimeDigitized=25")},
                 dated("2023:01:02 03:04:05", "-05:00", "25")},
        DateCase{"jpeg_original_before_digitized",
                 "a.jpg",
                 jpegPhoto,
                 {kDigitized, kOriginal, QStringLiteral("-EXIF:OffsetTimeDigitized=-05:00")},
                 dated("2024:07:14 18:30:05")},
        DateCase{"jpeg_xmp_exif_date_with_zone_and_fraction",
                 "a.jpg",
                 jpegPhoto,
                 {kXmpExif},
                 dated("2022:03:04 05:06:07", "+01:00", "5")},
        DateCase{"jpeg_xmp_photoshop_date_without_zone",
                 "a.jpg",
                 jpegPhoto,
                 {kXmpPhotoshop},
                 dated("2021:02:03 04:05:06")},
        DateCase{"jpeg_xmp_create_date_in_utc",
                 "a.jpg",
                 jpegPhoto,
                 {kXmpCreate},
                 dated("2020:01:02 03:04:05", "+00:00")},
        DateCase{"jpeg_xmp_in_its_order",
                 "a.jpg",
                 jpegPhoto,
                 {kXmpCreate, kXmpPhotoshop},
                 dated("2021:02:03 04:05:06")},
        DateCase{"jpeg_iptc_day_and_time",
                 "a.jpg",
                 jpegPhoto,
                 {kIptcDay, kIptcTime},
                 dated("2019:08:09 10:11:12", "+03:00")},
        DateCase{"jpeg_xmp_before_iptc",
                 "a.jpg",
                 jpegPhoto,
                 {kIptcDay, kIptcTime, kXmpCreate},
                 dated("2020:01:02 03:04:05", "+00:00")},
        DateCase{"jpeg_digitized_before_xmp",
                 "a.jpg",
                 jpegPhoto,
                 {kXmpExif, kDigitized},
                 dated("2023:01:02 03:04:05")},
        DateCase{"png_exif_chunk",
                 "a.png",
                 pngPhoto,
                 {kOriginal, QStringLiteral("-EXIF:OffsetTimeOriginal=+02:00"),
                  QStringLiteral("-EXIF:Make=Fairphone"), QStringLiteral("-EXIF:Model=FP4")},
                 withCamera(dated("2024:07:14 18:30:05", "+02:00"), "Fairphone", "FP4")},
        DateCase{"png_xmp", "a.png", pngPhoto, {kXmpPhotoshop}, dated("2021:02:03 04:05:06")},
        DateCase{"webp_exif_chunk",
                 "a.webp",
                 webpPhoto,
                 {kDigitized, QStringLiteral("-EXIF:Make=Google"),
                  QStringLiteral("-EXIF:Model=Pixel 8")},
                 withCamera(dated("2023:01:02 03:04:05"), "Google", "Pixel 8")},
        DateCase{"webp_xmp",
                 "a.webp",
                 webpPhoto,
                 {kXmpExif},
                 dated("2022:03:04 05:06:07", "+01:00", "5")},
        DateCase{
            "heic_digitized_only", "a.heic", heicPhoto, {kDigitized}, dated("2023:01:02 03:04:05")},
        DateCase{
            "heic_xmp", "a.heic", heicPhoto, {kXmpCreate}, dated("2020:01:02 03:04:05", "+00:00")}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera's Make and Model padded after their NUL (with blanks, or old
// bytes): only what comes before it is kept, trimmed.
using CameraNames = Reducing;

TEST_F(CameraNames, CutAtTheirNulAndTrimmed) {
    ASSERT_FALSE(exiftool().isEmpty());
    // Exif with IFD0 holding Make and Model, little-endian.
    const QByteArray make("Canon\0STALE-BYTES", 18);
    const QByteArray model("  EOS 5D  \0OLD-MODEL", 21);
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto put16 = [&](int v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) tiff.append(char((v >> (8 * i)) & 0xFF));
    };
    const quint32 data = 8 + 2 + 2 * 12 + 4;
    put16(2);
    put16(0x010F), put16(2), put32(quint32(make.size())), put32(data);
    put16(0x0110), put16(2), put32(quint32(model.size())), put32(data + quint32(make.size()));
    put32(0);
    tiff += make + model;
    QByteArray jpeg = jpegPhoto();
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(app1.size()) + 2;
    jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + app1);
    writeBytes(photoPath(QStringLiteral("a.jpg")), jpeg);
    ASSERT_TRUE(reduceThroughTheWindow(QStringLiteral("a.jpg")));
    const QString output = outputPath(QStringLiteral("Tasmira 1.jpg"));
    EXPECT_EQ(tagsOf(output), withCamera({}, "Canon", "EOS 5D"));
    const QByteArray bytes = fileContents(output);
    EXPECT_FALSE(bytes.contains("STALE-BYTES"));
    EXPECT_FALSE(bytes.contains("OLD-MODEL"));
}

// ------------------------------------------------------------ the file's time

struct TimeCase {
    const char* name;
    const char* fileName;
    std::function<QByteArray()> bytes;
    QStringList tagging;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.name;
}

class FileTime : public Reducing, public ::testing::WithParamInterface<TimeCase> {};

// As `cp -p` gives it: file managers and upload forms sort the reduced
// photos as their originals.
TEST_P(FileTime, ReducedPhotoTakesTheOriginalsModificationTime) {
    const TimeCase& c = GetParam();
    const QString name = QString::fromUtf8(c.fileName);
    const QString photo = photoPath(name);
    writeBytes(photo, c.bytes());
    if (!c.tagging.isEmpty()) {
        ASSERT_TRUE(
            runExiftool(QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")}
                        << c.tagging << photo));
    }
    // 2 January 2020, 03:04:05 and a fraction, UTC.
    const timespec times[2] = {{1577934245, 123456789}, {1577934245, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), times, 0), 0);
    ASSERT_TRUE(reduceThroughTheWindow(name));
    struct stat st;
    ASSERT_EQ(
        ::stat(QFile::encodeName(outputPath(QStringLiteral("Tasmira 1.jpg"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileTime,
    ::testing::Values(TimeCase{"jpeg_with_a_date", "a.jpg", jpegPhoto, {kOriginal}},
                      TimeCase{"png_without_metadata", "a.png", pngPhoto, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ a WebP's orientation

class WebpOrientation : public ::testing::TestWithParam<int> {};

// Phones and editors tag a WebP's EXIF chunk as they tag a JPEG: the
// picture is turned upright as the tag says.
TEST_P(WebpOrientation, TurnsThePictureUpright) {
    ASSERT_FALSE(exiftool().isEmpty());
    const int o = GetParam();
    const QImage stored = blocks(48, 32);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turned.webp"));
    writeBytes(path, qtBytes(stored, "WEBP", 100));
    ASSERT_TRUE(runExiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                             QStringLiteral("-EXIF:Orientation#=%1").arg(o), path}));
    const platform::LoadedPicture p = platform::loadPicture(path);
    ASSERT_TRUE(p.ok());
    const QImage want = upright(stored, o);
    ASSERT_EQ(p.image.size(), want.size());
    EXPECT_EQ(p.image.format(), QImage::Format_RGB32);
    EXPECT_EQ(maxDifference(p.image, want), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, WebpOrientation, ::testing::Range(1, 9),
                         [](const auto& info) { return "tag_" + std::to_string(info.param); });

// ------------------------------------------------------------ turned photos, reduced

// A photo stored turned, of each kind that says how to show it upright (an
// Exif tag in a JPEG's APP1 segment, a WebP's EXIF chunk, a PNG's eXIf
// chunk; a HEIC's own rotation and mirror boxes), reduced through the
// window: the reduced photo has the upright photo's proportions, and its
// top-left corner the colour the upright photo has there.
enum class TurnedKind { Jpeg, Webp, Png, Heic };

struct TurnedCase {
    TurnedKind kind;
    int orientation;
};

// Four flat quarters, each its own colour, 320 x 200 as stored.
QImage fourQuarters() {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, 160, 100, QColor(220, 20, 20));
    p.fillRect(160, 0, 160, 100, QColor(20, 200, 20));
    p.fillRect(0, 100, 160, 100, QColor(20, 20, 220));
    return image;
}

class TurnedPhoto : public FormFixture, public ::testing::WithParamInterface<TurnedCase> {};

TEST_P(TurnedPhoto, IsReducedUprightWithItsProportions) {
    ASSERT_FALSE(exiftool().isEmpty());
    const auto [kind, o] = GetParam();
    const QImage stored = fourQuarters();
    QString name;
    switch (kind) {
    case TurnedKind::Jpeg:
        name = QStringLiteral("turned.jpg");
        writeBytes(photoPath(name), withExifOrientation(jpegBytes(stored, 95), o));
        break;
    case TurnedKind::Webp:
    case TurnedKind::Png:
        name =
            kind == TurnedKind::Webp ? QStringLiteral("turned.webp") : QStringLiteral("turned.png");
        writeBytes(photoPath(name),
                   qtBytes(stored, kind == TurnedKind::Webp ? "WEBP" : "PNG", 100));
        ASSERT_TRUE(runExiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                 QStringLiteral("-EXIF:Orientation#=%1").arg(o), photoPath(name)}));
        if (kind == TurnedKind::Png) {
            ASSERT_TRUE(fileContents(photoPath(name)).contains("eXIf"));
        }
        break;
    case TurnedKind::Heic: {
        name = QStringLiteral("turned.heic");
        HeicOptions opt;
        opt.orientation = o;
        writeBytes(photoPath(name), heicBytes(stored, opt));
        break;
    }
    }
    Form1& f = makeForm();
    select(name);
    f.Cmdreduire->click();
    f.finishReductions();
    ASSERT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    const QImage out(outputPath(QStringLiteral("Tasmira 1.jpg")));
    ASSERT_FALSE(out.isNull());
    // Upright, 200 x 320 is a portrait: 480 wide, its height in proportion.
    EXPECT_EQ(out.size(), o >= 5 ? QSize(480, 768) : QSize(640, 400));
    const QColor want = upright(stored, o).pixelColor(0, 0);
    const QColor got = out.pixelColor(8, 8);
    EXPECT_LE(std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                        std::abs(got.blue() - want.blue())}),
              24)
        << "corner " << got.name().toStdString() << ", upright photo's "
        << want.name().toStdString();
}

const char* kindName(TurnedKind kind) {
    switch (kind) {
    case TurnedKind::Jpeg: return "jpeg";
    case TurnedKind::Webp: return "webp";
    case TurnedKind::Png: return "png";
    case TurnedKind::Heic: return "heic";
    }
    return "";
}

std::vector<TurnedCase> everyKindAndTag() {
    std::vector<TurnedCase> cases;
    for (TurnedKind kind : {TurnedKind::Jpeg, TurnedKind::Webp, TurnedKind::Png, TurnedKind::Heic})
        for (int o = 1; o <= 8; ++o) cases.push_back({kind, o});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, TurnedPhoto, ::testing::ValuesIn(everyKindAndTag()),
                         [](const auto& info) {
                             return std::string(kindName(info.param.kind)) + "_tag_" +
                                    std::to_string(info.param.orientation);
                         });

// A turned WebP far larger than its reduction is decoded by libwebp
// straight into a smaller picture: upright, its own size upright too.
TEST(LargeWebp, TurnedIsDecodedSmallAndUpright) {
    ASSERT_FALSE(exiftool().isEmpty());
    const QImage stored = fourQuarters().scaled(1280, 800);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turned.webp"));
    writeBytes(path, qtBytes(stored, "WEBP", 100));
    ASSERT_TRUE(runExiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                             QStringLiteral("-EXIF:Orientation#=6"), path}));
    platform::LoadOptions options;
    options.reducedSize = [](QSize natural) { return natural / 20; };
    const platform::LoadedPicture p = platform::loadPicture(path, options);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.naturalSize, QSize(800, 1280));
    // Reduced to 40 x 64, six times that is 240 x 384: a third of each side.
    EXPECT_EQ(p.image.size(), QSize(266, 426));
    EXPECT_EQ(p.image.pixel(4, 4), upright(stored, 6).pixel(4, 4));
    EXPECT_EQ(p.image.pixel(261, 421), upright(stored, 6).pixel(795, 1275));
}

// Its colour profile is turned into sRGB as the whole decode turns it.
TEST(LargeWebp, ItsProfileIsTurnedIntoSrgbAsByTheWholeDecode) {
    QImage stored(1280, 800, QImage::Format_RGB32);
    stored.fill(qRgb(200, 120, 60));
    stored.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p3.webp"));
    writeBytes(path, qtBytes(stored, "WEBP", 100));
    ASSERT_TRUE(fileContents(path).contains("ICCP"));
    platform::LoadOptions options;
    options.reducedSize = [](QSize natural) { return natural / 20; };
    const platform::LoadedPicture small = platform::loadPicture(path, options);
    const platform::LoadedPicture whole = platform::loadPicture(path);
    ASSERT_TRUE(small.ok() && whole.ok());
    ASSERT_LT(small.image.width(), whole.image.width());
    const QRgb got = small.image.pixel(10, 10), want = whole.image.pixel(10, 10);
    EXPECT_NE(want, qRgb(200, 120, 60));
    EXPECT_NEAR(qRed(got), qRed(want), 1);
    EXPECT_NEAR(qGreen(got), qGreen(want), 1);
    EXPECT_NEAR(qBlue(got), qBlue(want), 1);
}

using PlainPhoto = FormFixture;

// A photo without an Exif block (a PNG) gives a reduced photo without one.
TEST_F(PlainPhoto, WithoutExifGivesAReducedPhotoWithout) {
    ASSERT_FALSE(exiftool().isEmpty())
        << "exiftool is needed to read photos (Debian package libimage-exiftool-perl)";
    writeBytes(photoPath(QStringLiteral("screen.png")), qtBytes(patternImage(320, 240), "PNG"));
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("screen.png"));
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
    f.finishReductions();
    ASSERT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    EXPECT_EQ(tagsOf(outputPath(QStringLiteral("Tasmira 1.jpg"))), (std::map<QString, QString>{}));
}

}  // namespace
}  // namespace tasmira::test

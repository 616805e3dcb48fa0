// Selecting a photo in the file list: the preview, its frame, the size
// caption, the target size, the output sub-folder, and the files that are
// refused or cannot be read.
#include "form_fixture.h"
#include "platform/pictures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QScreen>
#include <QTest>

namespace tasmira::test {
namespace {

using Selection = FormFixture;

// A JPEG whose pixels are stored w x h and whose orientation tag says how to
// turn them upright (6: turn a quarter clockwise).
QByteArray jpegWithOrientation(int w, int h, uint16_t orientation) {
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    patternImage(w, h).save(&buf, "JPEG", 90);
    // APP1 "Exif": a little-endian TIFF header and one IFD entry.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const char ifd[] = {1,
                        0,  // one entry
                        0x12,
                        0x01,
                        3,
                        0,
                        1,
                        0,
                        0,
                        0,  // tag 0x112, SHORT, count 1
                        static_cast<char>(orientation),
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0};  // no next IFD
    tiff.append(ifd, sizeof ifd);
    QByteArray app1("\xFF\xE1", 2);
    const int len = 2 + 6 + tiff.size();
    app1.append(static_cast<char>(len >> 8)).append(static_cast<char>(len & 0xFF));
    app1.append("Exif\0\0", 6).append(tiff);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A JPEG whose frame header claims a picture of w x h: the few pixels
// that follow could never fill it.
QByteArray jpegClaiming(uint16_t w, uint16_t h) {
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    patternImage(16, 16).save(&buf, "JPEG", 90);
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0) return {};
    jpeg[sof + 5] = static_cast<char>(h >> 8);
    jpeg[sof + 6] = static_cast<char>(h & 0xFF);
    jpeg[sof + 7] = static_cast<char>(w >> 8);
    jpeg[sof + 8] = static_cast<char>(w & 0xFF);
    return jpeg;
}

TEST_F(Selection, AnAcceptedPhotoIsPreviewedFramedCaptionedAndSized) {
    const QString path = addPhoto(QStringLiteral("paysage.jpg"), 1600, 1200);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("paysage.jpg"));

    const MainWindowState& s = f.state();
    EXPECT_EQ(s.strPhoto, QDir(photos.path()).absolutePath() + QStringLiteral("/paysage.jpg"));
    EXPECT_EQ(s.varLargeurPhoto, 1600.0f * 15);
    EXPECT_EQ(s.varHauteurPhoto, 1200.0f * 15);
    EXPECT_EQ(s.varHauteurMax, 2300);
    EXPECT_EQ(s.intLargeur, 640);
    EXPECT_EQ(s.lngHauteur, 480);
    EXPECT_DOUBLE_EQ(*s.varRapport, 2500.0 / 640.0);

    EXPECT_FLOAT_EQ(f.Image1->leftTwips(), 3050);
    EXPECT_FLOAT_EQ(f.Image1->topTwips(), 1362.5);
    EXPECT_FLOAT_EQ(f.Image1->widthTwips(), 2500);
    EXPECT_FLOAT_EQ(f.Image1->heightTwips(), 1875);
    EXPECT_TRUE(f.Image1->stretch());
    EXPECT_TRUE(f.Image1->isVisible());
    EXPECT_FLOAT_EQ(f.Shape1->twipsRect().left, 3030);
    EXPECT_FLOAT_EQ(f.Shape1->twipsRect().top, 1362.5);
    EXPECT_FLOAT_EQ(f.Shape1->twipsRect().width, 2520);
    EXPECT_FLOAT_EQ(f.Shape1->twipsRect().height, 1895);

    const qint64 bytes = QFileInfo(path).size();
    EXPECT_EQ(f.LblTailleOct->text(), rules::sizeCaption(bytes));
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));  // red, after the prompt
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
    EXPECT_EQ(f.Cmdreduire->backColor(), QColor(0xC0, 0xFF, 0xC0));
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Selection, OneDecodeServesThePreviewAndTheWorkingPicture) {
    addPhoto(QStringLiteral("a.jpg"), 300, 200);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    ASSERT_TRUE(f.ImgInter->hasPicture());
    EXPECT_EQ(f.ImgInter->picture().size(), QSize(300, 200));
    // The same pixels, shared, not a second copy.
    EXPECT_EQ(f.ImgInter->picture().cacheKey(), f.Image1->picture().cacheKey());
    // The preview shows a smooth copy at its own size, made once.
    const QPixmap& shown = f.Image1->shownPixmap();
    EXPECT_EQ(shown.size(), f.Image1->size());
    EXPECT_EQ(f.Image1->shownPixmap().cacheKey(), shown.cacheKey());
}

struct SizeCase {
    const char* name;
    const char* file;
    int w, h;
    int16_t targetWidth;
    int32_t targetHeight;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name << ": " << c.file << ", " << c.w << "x" << c.h;
}

class TargetSizes : public Selection, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TargetSizes, FromEveryKindOfPhoto) {
    const SizeCase& c = GetParam();
    addPhoto(QString::fromLatin1(c.file), c.w, c.h);
    Form1& f = makeForm();
    select(QString::fromLatin1(c.file));
    EXPECT_EQ(f.state().intLargeur, c.targetWidth);
    EXPECT_EQ(f.state().lngHauteur, c.targetHeight);
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetSizes,
    ::testing::Values(SizeCase{"landscape_jpeg", "a.jpg", 3000, 2000, 640, 427},
                      SizeCase{"portrait_jpeg", "b.JPG", 2000, 3000, 480, 720},
                      SizeCase{"square_bitmap", "c.bmp", 100, 100, 480, 480},
                      SizeCase{"nearly_square_gif", "d.gif", 99, 100, 480, 485},
                      SizeCase{"portrait_bitmap", "e.bmp", 120, 160, 480, 640}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Selection, TheWorkingBitmapNameIsRefusedAndNothingChanges) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    addPhoto(QStringLiteral("tmp.bmp"), 10, 10);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    const MainWindowState before = f.state();
    const QImage picture = f.ImgInter->picture();
    const rules::TwipsRect preview = f.Image1->twipsRect();
    f.move(f.pos() + QPoint(30, 20));
    const QPoint moved = f.pos();
    QDir(photos.path()).rmdir(QStringLiteral("Tasmira"));

    select(QStringLiteral("tmp.bmp"));
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("REPERTOIRE NON VALIDE !"));
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
    EXPECT_EQ(f.Cmdreduire->backColor(), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(f.state().strPhoto, before.strPhoto);
    EXPECT_EQ(f.state().lngHauteur, before.lngHauteur);
    EXPECT_EQ(f.ImgInter->picture().cacheKey(), picture.cacheKey());
    EXPECT_FLOAT_EQ(f.Image1->twipsRect().width, preview.width);
    EXPECT_EQ(f.pos(), moved);
    EXPECT_FALSE(QFileInfo::exists(photoPath(QStringLiteral("Tasmira"))));
}

TEST_F(Selection, TheSameNameInCapitalsIsAPhoto) {
    addPhoto(QStringLiteral("TMP.BMP"), 40, 30);
    Form1& f = makeForm();
    select(QStringLiteral("TMP.BMP"));
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
    EXPECT_EQ(f.state().intLargeur, 640);
}

struct BadFileCase {
    const char* name;
    std::function<void(const QString& path)> make;
    QString message;
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreadableFiles : public Selection, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(UnreadableFiles, ShowAMessageThePlaceholderAndNoReduce) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    const QString bad = photoPath(QStringLiteral("z.jpg"));
    writeBytes(bad, "placeholder");
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    ASSERT_TRUE(f.Cmdreduire->isEnabled());

    GetParam().make(bad);
    select(QStringLiteral("z.jpg"));
    EXPECT_EQ(f.LblTailleOct->text(), GetParam().message);
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
    EXPECT_EQ(f.Cmdreduire->backColor(), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
    // The placeholder again, where it stands at start; nothing to reduce.
    EXPECT_EQ(f.Image1->picture().size(), QSize(160, 111));
    EXPECT_FLOAT_EQ(f.Image1->leftTwips(), 3060);
    EXPECT_FLOAT_EQ(f.Shape1->twipsRect().left, 3000);
    EXPECT_FALSE(f.ImgInter->hasPicture());
    EXPECT_EQ(f.state().strPhoto, QDir(photos.path()).absolutePath() + QStringLiteral("/z.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableFiles,
    ::testing::Values(
        BadFileCase{"not_a_picture",
                    [](const QString& p) { writeBytes(p, "not a picture at all"); },
                    rules::kUnreadablePhoto},
        BadFileCase{"empty", [](const QString& p) { writeBytes(p, ""); }, rules::kUnreadablePhoto},
        BadFileCase{"deleted_after_listing", [](const QString& p) { QFile::remove(p); },
                    rules::kUnreadablePhoto},
        BadFileCase{"truncated_jpeg",
                    [](const QString& p) {
                        QByteArray full;
                        QBuffer b(&full);
                        b.open(QIODevice::WriteOnly);
                        patternImage(64, 64).save(&b, "JPEG");
                        writeBytes(p, full.left(40));
                    },
                    rules::kUnreadablePhoto},
        BadFileCase{"jpeg_cut_inside_its_picture",
                    [](const QString& p) {
                        QImage noisy(320, 240, QImage::Format_RGB32);
                        for (int y = 0; y < 240; ++y)
                            for (int x = 0; x < 320; ++x)
                                noisy.setPixel(x, y,
                                               qRgb((x * 7919 + y * 104729) & 0xFF,
                                                    (x * y * 31) & 0xFF, (x ^ y) & 0xFF));
                        const QByteArray whole = jpegBytes(noisy, 90);
                        writeBytes(p, whole.left(whole.size() * 2 / 3));
                    },
                    rules::kIncompletePhoto},
        BadFileCase{"decompression_bomb",
                    [](const QString& p) { writeBytes(p, jpegClaiming(20000, 20000)); },
                    rules::kPhotoTooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Selection, AnUnreadableFirstSelectionLeavesNothingToReduce) {
    writeBytes(photoPath(QStringLiteral("z.jpg")), "junk");
    Form1& f = makeForm();
    select(QStringLiteral("z.jpg"));
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
    EXPECT_FALSE(f.ImgInter->hasPicture());
    EXPECT_EQ(f.LblTailleOct->text(), rules::kUnreadablePhoto);
}

// ------------------------------------------------------------ output sub-folder

TEST_F(Selection, TheOutputSubFolderIsMadeOnceWhenMissing) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    const QFileInfo sub(photoPath(QStringLiteral("Tasmira")));
    ASSERT_TRUE(sub.isDir());
    writeBytes(photoPath(QStringLiteral("Tasmira/keep.txt")), "kept");
    select(QStringLiteral("a.jpg"));
    EXPECT_TRUE(QFileInfo::exists(photoPath(QStringLiteral("Tasmira/keep.txt"))));
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
}

TEST_F(Selection, APlainFileNamedLikeTheSubFolderIsLeftAlone) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    writeBytes(photoPath(QStringLiteral("Tasmira")), "a plain file");
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    EXPECT_TRUE(QFileInfo(photoPath(QStringLiteral("Tasmira"))).isFile());
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
}

class ReadOnlyMedium : public platform::FileSystem {
public:
    bool createFolder(const QString&) override {
        ++attempts;
        return false;
    }
    int attempts = 0;
};

TEST_F(Selection, AFolderThatCannotBeMadeIsNotReported) {
    auto readOnly = std::make_unique<ReadOnlyMedium>();
    ReadOnlyMedium* medium = readOnly.get();
    files = std::move(readOnly);
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    EXPECT_EQ(medium->attempts, 1);
    EXPECT_FALSE(QFileInfo::exists(photoPath(QStringLiteral("Tasmira"))));
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
    EXPECT_TRUE(f.LblTailleOct->text().startsWith(QStringLiteral("Taille  ")));
}

// ------------------------------------------------------------ window

TEST_F(Selection, AnAcceptedPhotoCentresTheWindowAgain) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    f.show();
    const QPoint centred = f.pos();
    f.move(5, 7);
    ASSERT_NE(f.pos(), centred);
    select(QStringLiteral("a.jpg"));
    EXPECT_EQ(f.pos(), centred);
    const QRect screen = f.screen()->geometry();
    EXPECT_NEAR(f.geometry().center().x(), screen.center().x(), 1);
}

TEST_F(Selection, ASelectionMadeWhileEventsPassIsTheOneThatStays) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 30, 40);
    Form1& f = makeForm();
    f.show();
    // A click on the second entry arrives while the first is being selected.
    QTimer::singleShot(0, &f, [&] { f.File1->setListIndex(1); });
    select(QStringLiteral("a.jpg"));
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("b.jpg"));
    EXPECT_TRUE(f.state().strPhoto.endsWith(QStringLiteral("/b.jpg")));
    EXPECT_EQ(f.ImgInter->picture().size(), QSize(30, 40));
    EXPECT_EQ(f.state().intLargeur, 480);
}

// ------------------------------------------------------------ upright, colours, size

TEST_F(Selection, TheOrientationTagIsAppliedBeforeAnythingElse) {
    // Stored 40 x 20 (landscape), to be shown turned a quarter: portrait.
    writeBytes(photoPath(QStringLiteral("phone.jpg")), jpegWithOrientation(40, 20, 6));
    Form1& f = makeForm();
    select(QStringLiteral("phone.jpg"));
    EXPECT_EQ(f.ImgInter->picture().size(), QSize(20, 40));
    EXPECT_EQ(f.state().intLargeur, 480);
    EXPECT_EQ(f.state().lngHauteur, 960);
    EXPECT_FLOAT_EQ(f.Image1->heightTwips(), 2300);
    // Turned clockwise: the stored top-left corner is now the top-right.
    const QImage stored = patternImage(40, 20);
    const QRgb expected = stored.pixel(0, 0);
    const QRgb got = f.ImgInter->picture().pixel(19, 0);
    EXPECT_NEAR(qRed(got), qRed(expected), 24);
    EXPECT_NEAR(qGreen(got), qGreen(expected), 24);
}

TEST_F(Selection, AColourProfileOtherThanSrgbIsConvertedOnLoad) {
    QImage wide(32, 32, QImage::Format_RGB32);
    wide.fill(qRgb(40, 170, 90));
    wide.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    ASSERT_TRUE(wide.save(photoPath(QStringLiteral("adobe.jpg")), "JPEG", 100));
    // The same numbers read as sRGB would be duller: the conversion must
    // change them.
    const QImage reread(photoPath(QStringLiteral("adobe.jpg")));
    ASSERT_EQ(reread.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));

    Form1& f = makeForm();
    select(QStringLiteral("adobe.jpg"));
    const QImage loaded = f.ImgInter->picture();
    EXPECT_EQ(loaded.colorSpace(), QColorSpace(QColorSpace::SRgb));
    QImage expected = reread.convertToFormat(QImage::Format_RGB32);
    expected.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    const QRgb got = loaded.pixel(16, 16);
    const QRgb want = expected.pixel(16, 16);
    EXPECT_NEAR(qRed(got), qRed(want), 2);
    EXPECT_NEAR(qGreen(got), qGreen(want), 2);
    EXPECT_GT(std::abs(qGreen(got) - qGreen(reread.pixel(16, 16))) +
                  std::abs(qRed(got) - qRed(reread.pixel(16, 16))),
              8);
}

TEST_F(Selection, AFiftyMegapixelPhotoLoads) {
    QImage big(8660, 5780, QImage::Format_RGB32);  // 50.05 megapixels
    big.fill(qRgb(90, 120, 150));
    ASSERT_TRUE(big.save(photoPath(QStringLiteral("big.jpg")), "JPEG", 50));
    big = QImage();
    Form1& f = makeForm();
    select(QStringLiteral("big.jpg"));
    // Held at a quarter of its size, which still holds three times the
    // target; the rules see the photo's natural size.
    EXPECT_EQ(f.ImgInter->picture().size(), QSize(2165, 1445));
    EXPECT_EQ(f.state().varLargeurPhoto, 8660.0f * rules::kTwipsPerPixel);
    EXPECT_EQ(f.state().varHauteurPhoto, 5780.0f * rules::kTwipsPerPixel);
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
    EXPECT_EQ(f.state().intLargeur, 640);
    EXPECT_EQ(f.state().lngHauteur, 427);
}

}  // namespace
}  // namespace tasmira::test

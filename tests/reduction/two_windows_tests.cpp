// Two main windows at work at the same time, as two running copies of the
// program are: each has a working bitmap of its own, so that neither can
// replace the picture the other is about to convert, and each output holds
// its own photo.
#include "form_fixture.h"
#include "platform/working_bitmap.h"
#include "scoped_env.h"

#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <functional>

namespace tasmira::test {
namespace {

// Two halves of plain colours, split across or down the picture.
QImage halves(int width, int height, QRgb first, QRgb second, bool across) {
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, (across ? x < width / 2 : y < height / 2) ? first : second);
    return img;
}

// Mean difference per channel (0 to 255) between a written JPEG file and
// the picture it should show, the picture brought to the file's size.
double meanDifference(const QString& jpeg, const QImage& expected) {
    QImageReader reader(jpeg);
    if (reader.format() != "jpeg") return 255;
    const QImage got = reader.read().convertToFormat(QImage::Format_RGB32);
    const QImage want = expected.scaled(got.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                   std::abs(qBlue(a) - qBlue(b));
        }
    return sum / (3.0 * got.width() * got.height());
}

// Lossy encoding and the soft edge between the halves stay well below this;
// a photo written from the other window's picture is some 100 away.
constexpr double kTolerance = 12;

class TwoWindows : public ::testing::Test {
protected:
    void SetUp() override {
        for (const QTemporaryDir* d : {&cache, &program, &folderA, &folderB})
            ASSERT_TRUE(d->isValid());
        // A landscape red and blue photo, a portrait green and yellow one.
        photoA = halves(200, 150, qRgb(220, 30, 30), qRgb(30, 30, 220), true);
        photoB = halves(150, 200, qRgb(30, 200, 30), qRgb(230, 230, 40), false);
        ASSERT_TRUE(photoA.save(folderA.filePath(QStringLiteral("a.bmp"))));
        ASSERT_TRUE(photoB.save(folderB.filePath(QStringLiteral("b.bmp"))));
    }

    // A window on a folder with every service real but the sound, the
    // window manager and the web browser; its working bitmap where the
    // program keeps it.
    std::unique_ptr<Form1> window(const QTemporaryDir& folder, platform::Converter* converter) {
        auto f = std::make_unique<Form1>(
            platform::Platform{&files, &windows, &sound, &programStart, converter}, folder.path());
        f->setProgramDirectory(program.path());
        f->show();
        return f;
    }

    static void selectFirst(Form1& f) {
        QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                          f.File1->visualItemRect(f.File1->item(0)).center());
        ASSERT_TRUE(f.Cmdreduire->isEnabled());
    }
    static void clickReduce(Form1& f) {
        QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
        f.finishReductions();
    }

    QString cacheFolder() const { return cache.filePath(QStringLiteral("tasmira")); }
    QString inCache(const char* name) const {
        return cacheFolder() + QLatin1Char('/') + QLatin1String(name);
    }

    QTemporaryDir cache;
    ScopedEnv cacheHome{"XDG_CACHE_HOME", QFile::encodeName(cache.path())};
    QTemporaryDir program, folderA, folderB;
    QImage photoA, photoB;
    platform::FileSystem files;
    FakeWindowManager windows;
    FakeSound sound;
    FakeProgramStart programStart;
};

TEST_F(TwoWindows, OneReducingBetweenTheOthersWriteAndConversionMixesNothing) {
    RecordingConverter converterA;
    platform::Converter converterB;
    auto a = window(folderA, &converterA);
    auto b = window(folderB, &converterB);
    selectFirst(*a);
    selectFirst(*b);

    const QString outA = folderA.filePath(QStringLiteral("Tasmira/Tasmira 1.jpg"));
    const QString outB = folderB.filePath(QStringLiteral("Tasmira/Tasmira 1.jpg"));
    // A's job has written its working bitmap; B writes its own, converts it
    // and puts its photo in place before A's job converts.
    std::atomic<bool> bRanInside = false;
    converterA.beforeCall = [&](int call) {
        if (call != 1) return;
        QMetaObject::invokeMethod(
            b.get(), [&] { QTest::mouseClick(b->Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5)); },
            Qt::QueuedConnection);
        bRanInside = waitForFile(outB);
    };
    QTest::mouseClick(a->Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(
        waitUntil([&] { return a->reductionsInFlight() == 0 && b->reductionsInFlight() == 0; }));
    ASSERT_TRUE(bRanInside);

    EXPECT_EQ(QImageReader(outA).size(), QSize(640, 480));
    EXPECT_EQ(QImageReader(outB).size(), QSize(480, 640));
    EXPECT_LT(meanDifference(outA, photoA), kTolerance);
    EXPECT_LT(meanDifference(outB, photoB), kTolerance);
    EXPECT_EQ(a->LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    EXPECT_EQ(b->LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));

    // Both working bitmaps are in the user's cache folder, the first one
    // under the usual name, and each still holds its own whole photo.
    EXPECT_EQ(a->workingBitmapPath(), inCache("tmp.bmp"));
    EXPECT_EQ(b->workingBitmapPath(), inCache("tmp-2.bmp"));
    EXPECT_EQ(QImage(a->workingBitmapPath()).convertToFormat(QImage::Format_RGB32), photoA);
    EXPECT_EQ(QImage(b->workingBitmapPath()).convertToFormat(QImage::Format_RGB32), photoB);
}

TEST_F(TwoWindows, TheWorkingBitmapNameIsFreedWhenItsWindowCloses) {
    platform::Converter converter;
    auto a = window(folderA, &converter);
    auto b = window(folderB, &converter);
    EXPECT_EQ(a->workingBitmapPath(), inCache("tmp.bmp"));
    EXPECT_EQ(b->workingBitmapPath(), inCache("tmp-2.bmp"));
    a.reset();
    // A copy that starts now, while B still runs, takes the name A had.
    auto c = window(folderA, &converter);
    EXPECT_EQ(c->workingBitmapPath(), inCache("tmp.bmp"));
    EXPECT_EQ(b->workingBitmapPath(), inCache("tmp-2.bmp"));
    selectFirst(*c);
    clickReduce(*c);
    EXPECT_LT(meanDifference(folderA.filePath(QStringLiteral("Tasmira/Tasmira 1.jpg")), photoA),
              kTolerance);
}

TEST_F(TwoWindows, AnotherRunningCopyKeepsItsWorkingBitmap) {
    // Another process holds "tmp.bmp" as a running copy does: by the lock
    // on its lock file, for as long as it runs.
    const QString flockTool = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flockTool.isEmpty()) GTEST_SKIP() << "the flock tool (util-linux) is not installed";
    ASSERT_TRUE(QDir().mkpath(cacheFolder()));
    // flock holds the lock until its command ends, which is when its input
    // is closed.
    QProcess other;
    other.start(flockTool,
                {QStringLiteral("--close"), cacheFolder() + QStringLiteral("/tmp.bmp.lock"),
                 QStringLiteral("-c"), QStringLiteral("echo held; exec cat")});
    ASSERT_TRUE(other.waitForReadyRead(10000));
    ASSERT_EQ(other.readAllStandardOutput(), QByteArray("held\n"));

    platform::Converter converter;
    auto a = window(folderA, &converter);
    selectFirst(*a);
    clickReduce(*a);
    EXPECT_EQ(a->workingBitmapPath(), inCache("tmp-2.bmp"));
    EXPECT_FALSE(QFileInfo::exists(cacheFolder() + QStringLiteral("/tmp.bmp")));
    EXPECT_LT(meanDifference(folderA.filePath(QStringLiteral("Tasmira/Tasmira 1.jpg")), photoA),
              kTolerance);

    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(10000));
    auto b = window(folderB, &converter);
    EXPECT_EQ(b->workingBitmapPath(), inCache("tmp.bmp"));
}

TEST(WorkingBitmapLock, APlantedLinkIsRefusedAndTheNextNameTaken) {
    QTemporaryDir cache, elsewhere;
    ASSERT_TRUE(cache.isValid() && elsewhere.isValid());
    // A link at the first lock file's name, leading where nothing is yet:
    // opening it through the link would make that file.
    const QString target = elsewhere.filePath(QStringLiteral("made-through-the-link"));
    ASSERT_TRUE(QFile::link(target, cache.filePath(QStringLiteral("tmp.bmp.lock"))));
    const auto held = platform::WorkingBitmap::claim(cache.path());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->path(), cache.filePath(QStringLiteral("tmp-2.bmp")));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo(cache.filePath(QStringLiteral("tmp.bmp.lock"))).isSymLink());
}

}  // namespace
}  // namespace tasmira::test

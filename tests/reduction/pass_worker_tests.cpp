// The whole-folder pass with its worker, which decodes the next entry's
// photo while the current one is written and converted: driven by the real
// timer through the event loop, with the user's clicks arriving as they
// would, in the middle of a photo. Every file written holds the photo of its
// own list number, whatever the user does.
#include "form_fixture.h"
#include "held_loads.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <map>

namespace tasmira::test {
namespace {

struct Photo {
    QSize size;
    QRgb colour;
    QSize target;
};

// Flat colours of their own and shapes of their own: each output file tells
// which photo it came from.
const std::map<QString, Photo>& photoSet() {
    static const std::map<QString, Photo> set = {
        {QStringLiteral("a.jpg"), {{1280, 960}, qRgb(220, 30, 30), {640, 480}}},
        {QStringLiteral("b.jpg"), {{960, 1280}, qRgb(30, 200, 40), {480, 640}}},
        {QStringLiteral("c.jpg"), {{800, 800}, qRgb(40, 60, 220), {480, 480}}},
        {QStringLiteral("d.jpg"), {{1600, 800}, qRgb(230, 220, 40), {640, 320}}},
        {QStringLiteral("e.jpg"), {{600, 1200}, qRgb(200, 40, 200), {480, 960}}},
        {QStringLiteral("f.jpg"), {{1500, 1000}, qRgb(40, 210, 210), {640, 427}}},
        {QStringLiteral("g.jpg"), {{1000, 1500}, qRgb(128, 128, 128), {480, 720}}},
    };
    return set;
}

class PassWithWorker : public FormFixture {
protected:
    void writePhoto(const QString& folder, const QString& name) {
        const Photo& p = photoSet().at(name);
        QImage img(p.size, QImage::Format_RGB32);
        img.fill(p.colour);
        writeBytes(folder + QLatin1Char('/') + name, jpegBytes(img, 92));
    }

    // A window on photos a to e, the first one looked at, whole-folder mode.
    Form1& fivePhotos() {
        for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
            writePhoto(photos.path(), QString::fromLatin1(n));
        Form1& f = makeForm();
        // One photo in flight at a time: what the user does while a photo
        // is converted comes before the next tick.
        f.setPassThreads(1);
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        clickEntry(QStringLiteral("a.jpg"));
        QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
        return f;
    }

    QPoint entryCentre(const QString& name) {
        const auto items = form->File1->findItems(name, Qt::MatchExactly);
        EXPECT_EQ(items.size(), 1);
        return items.isEmpty() ? QPoint() : form->File1->visualItemRect(items.front()).center();
    }
    void clickEntry(const QString& name) {
        QTest::mouseClick(form->File1->viewport(), Qt::LeftButton, {}, entryCentre(name));
    }

    // Runs the pass from a click on Reduce to its end, on the real timer.
    void runPass() {
        QTest::mouseClick(form->Cmdreduire, Qt::LeftButton);
        form->finishReductions();
        ASSERT_TRUE(waitUntil(
            [&] { return !form->Timer1->isActive() && form->reductionsInFlight() == 0; }, 30000));
    }

    // Output number n in `folder` holds the photo `name`, or nothing when
    // `name` is empty.
    void expectOutput(const QString& folder, int n, const QString& name) {
        const QString path = folder + QStringLiteral("/Tasmira/Tasmira %1.jpg").arg(n);
        SCOPED_TRACE(path);
        if (name.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(path));
            return;
        }
        const Photo& p = photoSet().at(name);
        const QImage out(path);
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.size(), p.target);
        const QRgb got = out.pixel(out.width() / 2, out.height() / 2);
        EXPECT_NEAR(qRed(got), qRed(p.colour), 10) << name;
        EXPECT_NEAR(qGreen(got), qGreen(p.colour), 10) << name;
        EXPECT_NEAR(qBlue(got), qBlue(p.colour), 10) << name;
    }

    // Waits, without handling any event, until the worker has the next
    // photo ready: a click that comes then finds a picture to refuse.
    bool workerDone() {
        QElapsedTimer t;
        t.start();
        while (!form->pictures().aheadReady()) {
            if (t.elapsed() > 10000) return false;
            QThread::msleep(1);
        }
        return true;
    }
};

TEST_F(PassWithWorker, RunsUndisturbedFromTheFirstEntryToTheLast) {
    Form1& f = fivePhotos();
    const qint64 first = f.ImgInter->picture().cacheKey();
    std::vector<QString> aheadAtEachCall;
    converter->beforeCall = [&](int) { aheadAtEachCall.push_back(f.pictures().aheadPath()); };
    // Each entry after the first is selected once its photo is decoded
    // ahead: the selection takes it without waiting for the worker.
    std::vector<bool> readyAtEachSelection;
    QObject::connect(f.File1, &QListWidget::currentRowChanged, &f, [&](int row) {
        if (f.Timer1->isActive() && row > 0)
            readyAtEachSelection.push_back(f.pictures().aheadReady());
    });
    runPass();
    EXPECT_EQ(readyAtEachSelection, std::vector<bool>(4, true));
    const QString names[] = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
    for (int n = 1; n <= 5; ++n) expectOutput(photos.path(), n, names[n - 1]);
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("5 REDUCTIONS EFFECTUEES"));
    // While each photo was converted, a photo after it was being loaded
    // ahead: the next one, or the one after once the window had moved on
    // to the next; after the last, nothing. The first photo, selected
    // again at the end, is the very picture held since the start, not a
    // second decode.
    ASSERT_EQ(aheadAtEachCall.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        const QString ahead = QFileInfo(aheadAtEachCall[size_t(i)]).fileName();
        EXPECT_TRUE(ahead == names[i + 1] || (i < 3 && ahead == names[i + 2]) ||
                    (i == 3 && ahead.isEmpty()))
            << i << " " << ahead.toStdString();
    }
    EXPECT_TRUE(aheadAtEachCall[4].isEmpty());
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("a.jpg"));
    EXPECT_EQ(f.ImgInter->picture().cacheKey(), first);
    // Each photo after the first loaded ahead once; the first one selected
    // again at the end starts no load of the photo after it.
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(f.pictures().counts().started, 4);
}

TEST_F(PassWithWorker, AnEntryClickedMidPassIsReducedUnderItsOwnNumber) {
    Form1& f = fivePhotos();
    converter->beforeCall = [&](int call) {
        if (call != 1) return;
        // b is loaded ahead, or selected already with c ahead (the photos
        // are decoded on every core); the user clicks d.
        const QString ahead = QFileInfo(f.pictures().aheadPath()).fileName();
        EXPECT_TRUE(ahead == QStringLiteral("b.jpg") || ahead == QStringLiteral("c.jpg")) << ahead;
        EXPECT_TRUE(workerDone());
        postClick(f.File1->viewport(), entryCentre(QStringLiteral("d.jpg")));
    };
    runPass();
    expectOutput(photos.path(), 1, QStringLiteral("a.jpg"));
    expectOutput(photos.path(), 2, {});
    expectOutput(photos.path(), 3, {});
    expectOutput(photos.path(), 4, QStringLiteral("d.jpg"));
    expectOutput(photos.path(), 5, QStringLiteral("e.jpg"));
    EXPECT_EQ(converter->calls.size(), 3u);
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("3 REDUCTIONS EFFECTUEES"));
}

TEST_F(PassWithWorker, AFolderOpenedMidPassGetsOnlyItsOwnPhotos) {
    const QString other = photos.filePath(QStringLiteral("autre"));
    ASSERT_TRUE(QDir().mkdir(other));
    writePhoto(other, QStringLiteral("f.jpg"));
    writePhoto(other, QStringLiteral("g.jpg"));
    Form1& f = fivePhotos();
    converter->beforeCall = [&](int call) {
        if (call != 1) return;
        EXPECT_TRUE(workerDone());
        for (int row = 0; row < f.Dir1->count(); ++row)
            if (QDir(f.Dir1->folderAt(row)) == QDir(other))
                postClick(f.Dir1->viewport(), f.Dir1->visualItemRect(f.Dir1->item(row)).center(),
                          true);
    };
    runPass();
    EXPECT_EQ(QDir(f.File1->path()), QDir(other));
    expectOutput(photos.path(), 1, QStringLiteral("a.jpg"));
    for (int n = 2; n <= 5; ++n) expectOutput(photos.path(), n, {});
    expectOutput(other, 1, QStringLiteral("f.jpg"));
    expectOutput(other, 2, QStringLiteral("g.jpg"));
    expectOutput(other, 3, {});
    EXPECT_TRUE(f.pictures().aheadPath().isEmpty() ||
                QFileInfo(f.pictures().aheadPath()).absolutePath() == QDir(other).absolutePath());
}

TEST_F(PassWithWorker, StopDropsThePhotoLoadedAheadAndARestartRedoesEveryNumber) {
    Form1& f = fivePhotos();
    // Stop is clicked while the second photo's job converts it, and the job
    // goes on only once the window has taken the click.
    std::atomic<bool> stopped = false;
    QObject::connect(f.CmdStopTimer, &QPushButton::clicked, &f, [&] { stopped = true; });
    converter->beforeCall = [&](int call) {
        if (call != 2) return;
        EXPECT_TRUE(workerDone());
        postClick(f.CmdStopTimer, f.CmdStopTimer->rect().center());
        QElapsedTimer t;
        t.start();
        while (!stopped && t.elapsed() < 10000) QThread::msleep(1);
        EXPECT_TRUE(stopped);
    };
    runPass();
    // The photo converted when Stop came does not take its name, and
    // nothing of it is left beside the outputs.
    expectOutput(photos.path(), 1, QStringLiteral("a.jpg"));
    expectOutput(photos.path(), 2, {});
    expectOutput(photos.path(), 3, {});
    EXPECT_EQ(QDir(photos.filePath(QStringLiteral("Tasmira")))
                  .entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Tasmira 1.jpg")});
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("0"));
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("a.jpg"));
    EXPECT_TRUE(f.pictures().aheadPath().isEmpty());
    // Nothing left in the queue starts it again.
    ASSERT_TRUE(drainEvents());
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(converter->calls.size(), 2u);

    converter->beforeCall = nullptr;
    runPass();
    const QString names[] = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
    for (int n = 1; n <= 5; ++n) expectOutput(photos.path(), n, names[n - 1]);
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("5 REDUCTIONS EFFECTUEES"));
}

// ---------------------------------------------------------------- loading ahead

QString loadOf(const platform::LoadedPicture& p) {
    return p.image.text(QStringLiteral("load"));
}

QString writeFlat(const QString& path, QSize size, QRgb colour) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    writeBytes(path, jpegBytes(img, 92));
    return path;
}

TEST(LoadingAhead, TheHeldPictureIsReadAgainWhenItsFileIsReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HeldLoads loads;
    platform::PicturePrefetch pictures(loads.loader());
    const QString a = writeFlat(dir.filePath(QStringLiteral("a.jpg")), {64, 48}, qRgb(200, 0, 0));
    ASSERT_EQ(loadOf(pictures.take(a)), QStringLiteral("1"));
    pictures.holdLastTaken();  // a pass ends by selecting its first photo again
    // Held and unchanged: neither loaded ahead nor loaded again.
    pictures.request(a);
    EXPECT_TRUE(pictures.aheadPath().isEmpty());
    EXPECT_EQ(loadOf(pictures.take(a)), QStringLiteral("1"));

    // The same name, another photo, written in place of the first: taken,
    // it is read again.
    ASSERT_TRUE(QFile::remove(a));
    writeFlat(a, {80, 40}, qRgb(0, 0, 200));
    const platform::LoadedPicture again = pictures.take(a);
    EXPECT_EQ(loadOf(again), QStringLiteral("2"));
    EXPECT_EQ(again.image.size(), QSize(80, 40));

    // Replaced once more while still held: asked for ahead, it is loaded
    // ahead.
    ASSERT_TRUE(QFile::remove(a));
    writeFlat(a, {40, 80}, qRgb(0, 200, 0));
    pictures.request(a);
    EXPECT_EQ(pictures.aheadPath(), a);
    const platform::LoadedPicture third = pictures.take(a);
    EXPECT_EQ(loadOf(third), QStringLiteral("3"));
    EXPECT_EQ(third.image.size(), QSize(40, 80));
}

TEST(LoadingAhead, APictureDecodedAfterTheDropIsNeverUsed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HeldLoads loads;
    platform::PicturePrefetch pictures(loads.loader());
    const QString a = writeFlat(dir.filePath(QStringLiteral("a.jpg")), {64, 48}, qRgb(200, 0, 0));
    loads.setOpen(false);
    pictures.request(a);
    ASSERT_TRUE(waitUntil([&] { return loads.started() == 1; }));
    pictures.drop();  // Stop, while the worker decodes
    loads.setOpen(true);
    // The worker is done with that load once it no longer names the file
    // as under way: nothing is then ahead, or the picture it kept.
    ASSERT_TRUE(waitUntil([&] { return pictures.aheadPath().isEmpty() || pictures.aheadReady(); }));
    EXPECT_FALSE(pictures.aheadReady());
    EXPECT_EQ(loadOf(pictures.take(a)), QStringLiteral("2"));
}

}  // namespace
}  // namespace tasmira::test

// A pass with two photos in flight: each converted by a job of its own
// while the window goes on, placed in the order of the list whatever order
// the jobs end in, and none placed once Stop has been taken; nor once Stop,
// the single-photo mode or a new pass is taken while several photos are
// being decoded ahead.
#include "form_fixture.h"
#include "held_loads.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>

namespace tasmira::test {
namespace {

// Waits, without handling events, until `done` holds; false after 10 s.
template <typename F>
bool spinUntil(F&& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 10000) return false;
        QThread::msleep(1);
    }
    return true;
}

// The real file system, with the names files are put in place under, in
// the order they took them.
class PlacingRecorder : public platform::FileSystem {
public:
    PlacingResult putInPlace(const QString& finished, const QString& target) override {
        const PlacingResult placing = platform::FileSystem::putInPlace(finished, target);
        std::lock_guard lock(mutex);
        placed.push_back(QFileInfo(target).fileName());
        return placing;
    }
    std::mutex mutex;
    QStringList placed;
};

class ParallelPass : public FormFixture {
protected:
    // Photos of five colours and shapes, a to e; the window on them, two
    // photos in flight at most, whole-folder mode chosen.
    Form1& fivePhotos() {
        auto recorder = std::make_unique<PlacingRecorder>();
        placing = recorder.get();
        files = std::move(recorder);
        for (int i = 0; i < 5; ++i) {
            QImage img(kSizes[i], QImage::Format_RGB32);
            img.fill(kColours[i]);
            writeBytes(photoPath(QStringLiteral("%1.jpg").arg(QChar(u'a' + i))),
                       jpegBytes(img, 92));
        }
        Form1& f = makeForm();
        f.setPassThreads(2);
        if (beforeSelection) beforeSelection(f);
        f.show();
        select(QStringLiteral("a.jpg"));
        QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
        return f;
    }
    // Output n holds photo n of the list: its size and its colour.
    void expectPhoto(int n) {
        const QImage out(outputPath(QStringLiteral("Tasmira %1.jpg").arg(n)));
        ASSERT_FALSE(out.isNull()) << n;
        const QSize source = kSizes[n - 1];
        EXPECT_EQ(out.width(), source.width() > source.height() ? 640 : 480) << n;
        const QRgb got = out.pixel(out.width() / 2, out.height() / 2);
        EXPECT_NEAR(qRed(got), qRed(kColours[n - 1]), 10) << n;
        EXPECT_NEAR(qGreen(got), qGreen(kColours[n - 1]), 10) << n;
        EXPECT_NEAR(qBlue(got), qBlue(kColours[n - 1]), 10) << n;
    }
    QStringList outputFolder() const {
        return QDir(photos.filePath(QStringLiteral("Tasmira")))
            .entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    static constexpr QSize kSizes[5] = {{320, 240}, {240, 320}, {300, 300}, {400, 200}, {200, 400}};
    static constexpr QRgb kColours[5] = {0xffdc1e1e, 0xff1ec828, 0xff283cdc, 0xffe6dc28,
                                         0xffc828c8};
    PlacingRecorder* placing = nullptr;
    std::function<void(Form1&)> beforeSelection;
};

TEST_F(ParallelPass, TwoPhotosInFlightArePlacedInTheOrderOfTheList) {
    Form1& f = fivePhotos();
    // The first photo's job waits until the second's has converted its
    // photo: the second is ready first, and must wait for its turn.
    std::atomic<bool> secondConverted = false;
    std::atomic<bool> bothInFlight = false;
    converter->beforeCall = [&](int call) {
        if (call == 1) bothInFlight = spinUntil([&] { return secondConverted.load(); });
    };
    converter->afterCall = [&](int call) {
        if (call == 2) secondConverted = true;
    };
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }, 30000));
    EXPECT_TRUE(bothInFlight);
    EXPECT_EQ(f.reductionsInFlight(), 0);
    for (int n = 1; n <= 5; ++n) expectPhoto(n);
    EXPECT_EQ(placing->placed, (QStringList{"Tasmira 1.jpg", "Tasmira 2.jpg", "Tasmira 3.jpg",
                                            "Tasmira 4.jpg", "Tasmira 5.jpg"}));
    EXPECT_EQ(outputFolder().size(), 5);
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("5 REDUCTIONS EFFECTUEES"));
    EXPECT_EQ(sound.played.size(), 1u);
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ParallelPass, StopWithTwoPhotosInFlightPlacesNeither) {
    Form1& f = fivePhotos();
    std::atomic<bool> stopped = false;
    QObject::connect(f.CmdStopTimer, &QPushButton::clicked, &f, [&] { stopped = true; });
    std::atomic<int> started = 0;
    std::atomic<bool> stopTakenInFlight = false;
    converter->beforeCall = [&](int call) {
        ++started;
        if (call != 1) return;
        // Both photos are being converted when the user clicks Stop; the
        // jobs go on once the window has taken the click.
        if (!spinUntil([&] { return started.load() >= 2; })) return;
        postClick(f.CmdStopTimer, f.CmdStopTimer->rect().center());
        stopTakenInFlight = spinUntil([&] { return stopped.load(); });
    };
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return !f.Timer1->isActive() && f.reductionsInFlight() == 0; }, 30000));
    ASSERT_TRUE(drainEvents());
    EXPECT_TRUE(stopTakenInFlight);
    EXPECT_EQ(started.load(), 2);
    // Neither took its name, nothing of theirs is left, and the pass ended
    // as Stop ends it.
    EXPECT_TRUE(placing->placed.isEmpty()) << placing->placed.join(u'|').toStdString();
    EXPECT_TRUE(outputFolder().isEmpty()) << outputFolder().join(u'|').toStdString();
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("0"));
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("a.jpg"));
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_TRUE(sound.played.empty());
}

// ---------------------------------------------------------------- decodes in flight

// What the user does while the next photos are being decoded on three
// workers and the first one converted: whatever it is, no photo of that
// pass takes a name after it.
struct InFlightCase {
    const char* name;
    std::function<void(Form1&)> act;
    bool newPass;  // the action starts the pass over: it writes every photo
};

void PrintTo(const InFlightCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodesInFlight : public ParallelPass, public ::testing::WithParamInterface<InFlightCase> {
protected:
    void SetUp() override {
        ParallelPass::SetUp();
        beforeSelection = [this](Form1& f) {
            platform::PicturePrefetch::Setup setup;
            setup.load = loads.loader();
            setup.threads = 3;
            f.setPictureLoading(std::move(setup));
        };
    }
    HeldLoads loads;
};

TEST_P(DecodesInFlight, NothingOfThePassIsPlacedAfterTheUserActs) {
    Form1& f = fivePhotos();
    // From the click on: the three photos after the first are decoded at
    // once, and held; the first one's conversion waits for the user.
    loads.setOpen(false);
    const int before = loads.started();
    std::atomic<bool> acted = false;
    std::atomic<int> conversions = 0;
    converter->beforeCall = [&](int) {
        if (++conversions == 1) spinUntil([&] { return acted.load(); });
    };
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return loads.started() - before >= 3 && conversions >= 1; }));
    EXPECT_EQ(loads.started() - before, 3);
    GetParam().act(f);
    acted = true;
    loads.setOpen(true);
    ASSERT_TRUE(
        waitUntil([&] { return !f.Timer1->isActive() && f.reductionsInFlight() == 0; }, 30000));
    ASSERT_TRUE(drainEvents());
    if (GetParam().newPass) {
        // The new pass wrote each photo under its own number, once; the
        // first pass placed nothing.
        for (int n = 1; n <= 5; ++n) expectPhoto(n);
        EXPECT_EQ(placing->placed, (QStringList{"Tasmira 1.jpg", "Tasmira 2.jpg", "Tasmira 3.jpg",
                                                "Tasmira 4.jpg", "Tasmira 5.jpg"}));
        EXPECT_EQ(outputFolder().size(), 5);
        EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("5 REDUCTIONS EFFECTUEES"));
    } else {
        EXPECT_TRUE(placing->placed.isEmpty()) << placing->placed.join(u'|').toStdString();
        EXPECT_TRUE(outputFolder().isEmpty()) << outputFolder().join(u'|').toStdString();
        EXPECT_EQ(conversions.load(), 1);
        EXPECT_TRUE(sound.played.empty());
    }
    // The decodes held when the user acted were dropped, never shown.
    EXPECT_TRUE(f.pictures().aheadPath().isEmpty());
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("a.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodesInFlight,
    ::testing::Values(
        InFlightCase{"stop", [](Form1& f) { QTest::mouseClick(f.CmdStopTimer, Qt::LeftButton); },
                     false},
        InFlightCase{
            "single_photo_mode",
            [](Form1& f) { QTest::mouseClick(f.Option1, Qt::LeftButton, {}, QPoint(5, 5)); },
            false},
        InFlightCase{"new_pass", [](Form1& f) { QTest::mouseClick(f.Cmdreduire, Qt::LeftButton); },
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::test

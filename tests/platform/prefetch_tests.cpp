// Loading ahead: a picture loaded on the worker is handed over only for its
// own file as it is now; anything else is dropped, and pipes are refused
// before the worker or anyone opens them.
#include "platform/picture_prefetch.h"
#include "test_support.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QThread>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace tasmira::test {
namespace {

class Prefetch : public ::testing::Test {
protected:
    QString photo(const QString& name, QRgb colour, int w = 64, int h = 48) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = dir.filePath(name);
        writeBytes(path, jpegBytes(img, 95));
        return path;
    }
    static QRgb centre(const platform::LoadedPicture& p) {
        return p.image.pixel(p.image.width() / 2, p.image.height() / 2);
    }
    static bool near(QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 8 && std::abs(qGreen(a) - qGreen(b)) < 8 &&
               std::abs(qBlue(a) - qBlue(b)) < 8;
    }
    QTemporaryDir dir;
    platform::PicturePrefetch ahead;
};

TEST_F(Prefetch, HandsOverThePictureLoadedAheadForItsFile) {
    const QString a = photo(QStringLiteral("a.jpg"), qRgb(200, 30, 30));
    ahead.request(a);
    ASSERT_TRUE(waitUntil([&] { return ahead.aheadReady(); }));
    const platform::LoadedPicture p = ahead.take(a);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(near(centre(p), qRgb(200, 30, 30)));
    EXPECT_TRUE(ahead.aheadPath().isEmpty());
    // Taken again unchanged: the same pixels, not a second decode.
    EXPECT_EQ(ahead.take(a).image.cacheKey(), p.image.cacheKey());
}

TEST_F(Prefetch, AFileChangedAfterItsLoadIsLoadedAgain) {
    const QString a = photo(QStringLiteral("a.jpg"), qRgb(200, 30, 30));
    ahead.request(a);
    ASSERT_TRUE(waitUntil([&] { return ahead.aheadReady(); }));
    photo(QStringLiteral("a.jpg"), qRgb(20, 40, 220), 80, 40);  // same name, new photo
    const platform::LoadedPicture p = ahead.take(a);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.image.size(), QSize(80, 40));
    EXPECT_TRUE(near(centre(p), qRgb(20, 40, 220)));
}

TEST_F(Prefetch, AnotherFileTakenDropsTheOneLoadedAhead) {
    const QString a = photo(QStringLiteral("a.jpg"), qRgb(200, 30, 30));
    const QString b = photo(QStringLiteral("b.jpg"), qRgb(30, 200, 30));
    ahead.request(a);
    ASSERT_TRUE(waitUntil([&] { return ahead.aheadReady(); }));
    const platform::LoadedPicture p = ahead.take(b);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(near(centre(p), qRgb(30, 200, 30)));
    EXPECT_TRUE(ahead.aheadPath().isEmpty());
    EXPECT_FALSE(ahead.aheadReady());
}

TEST_F(Prefetch, ADropLeavesNothingAhead) {
    const QString a = photo(QStringLiteral("a.jpg"), qRgb(200, 30, 30), 2000, 1500);
    ahead.request(a);
    ahead.drop();
    // A load under way stops at its next band of rows and is thrown away.
    EXPECT_TRUE(waitUntil([&] { return ahead.aheadPath().isEmpty(); }, 5000));
    EXPECT_FALSE(ahead.aheadReady());
}

TEST_F(Prefetch, APipeIsRefusedAtOnceAheadAndWhenTaken) {
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_TRUE(makePipe(pipe));
    const QString link = dir.filePath(QStringLiteral("b.jpg"));
    ASSERT_TRUE(QFile::link(pipe, link));
    PipeWatchdog watchdog(pipe, 3000);
    ahead.request(link);
    const platform::LoadedPicture p = ahead.take(link);
    EXPECT_EQ(int(p.status), int(platform::LoadStatus::Unreadable));
    EXPECT_FALSE(watchdog.fired());
}

// ---------------------------------------------------------------- several ahead

// Loads for the workers of a prefetch whose photos are named by the test:
// each load waits until the test opens its file's gate (all open unless
// shut), and the picture carries the name of the thread that loaded it.
class GatedLoads {
public:
    platform::PicturePrefetch::Loader loader() {
        return [this](const QString& path, const platform::LoadOptions&,
                      const std::atomic<bool>* cancel) {
            const QString name = QFileInfo(path).fileName();
            {
                std::unique_lock lock(mutex_);
                ++started_[name];
                ++active_;
                if (name.startsWith(QStringLiteral("huge"))) ++hugeActive_;
                mostHuge_ = std::max(mostHuge_, hugeActive_);
                changed_.notify_all();
                // A huge photo's load lasts until another huge one runs
                // beside it, or at most a fifth of a second.
                if (name.startsWith(QStringLiteral("huge")))
                    changed_.wait_for(lock, std::chrono::milliseconds(200),
                                      [&] { return hugeActive_ > 1; });
                changed_.wait(lock,
                              [&] { return !shut_.count(name) || (cancel && cancel->load()); });
            }
            platform::LoadedPicture p = platform::loadPicture(path);
            p.image.setText(QStringLiteral("thread"), QThread::currentThread() == mainThread_
                                                          ? QStringLiteral("caller")
                                                          : QStringLiteral("worker"));
            std::lock_guard lock(mutex_);
            --active_;
            if (name.startsWith(QStringLiteral("huge"))) --hugeActive_;
            ++ended_;
            endOrder_.push_back(name);
            changed_.notify_all();
            return p;
        };
    }
    void shut(const QString& name) {
        std::lock_guard lock(mutex_);
        shut_.insert(name);
    }
    void open(const QString& name) {
        {
            std::lock_guard lock(mutex_);
            shut_.erase(name);
        }
        changed_.notify_all();
    }
    int started(const QString& name) {
        std::lock_guard lock(mutex_);
        return started_[name];
    }
    int startedInAll() {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [name, count] : started_) n += count;
        return n;
    }
    int ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    int mostHugeAtOnce() {
        std::lock_guard lock(mutex_);
        return mostHuge_;
    }
    QStringList endOrder() {
        std::lock_guard lock(mutex_);
        return endOrder_;
    }

private:
    QThread* const mainThread_ = QThread::currentThread();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<QString> shut_;
    std::map<QString, int> started_;
    int active_ = 0, hugeActive_ = 0, mostHuge_ = 0, ended_ = 0;
    QStringList endOrder_;
};

class SeveralAhead : public Prefetch {
protected:
    // Three workers, whatever the machine's cores.
    platform::PicturePrefetch::Setup setup(
        int64_t budget = platform::PicturePrefetch::kDefaultBudget) {
        platform::PicturePrefetch::Setup s;
        s.load = loads.loader();
        s.threads = 3;
        s.budget = budget;
        return s;
    }
    QStringList photos(std::initializer_list<const char*> names) {
        QStringList paths;
        int i = 0;
        for (const char* name : names) {
            paths.append(
                photo(QString::fromLatin1(name), qRgb(40 * i, 250 - 40 * i, 90), 64 + 8 * i, 48));
            ++i;
        }
        return paths;
    }
    GatedLoads loads;
};

TEST_F(SeveralAhead, EachPhotoIsFoundDecodedWhenItsEntryIsSelected) {
    platform::PicturePrefetch pictures({}, setup());
    const QStringList paths = photos({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    // As a pass asks: the photos after the selected one, each time one is
    // taken.
    ASSERT_EQ(pictures.aheadDepth(), 3);
    // The first two held back until all three have started: they are
    // decoded at once, not one after the other.
    loads.shut(QStringLiteral("a.jpg"));
    loads.shut(QStringLiteral("b.jpg"));
    pictures.request(paths.mid(0, pictures.aheadDepth()));
    ASSERT_TRUE(waitUntil([&] { return loads.startedInAll() == 3; }));
    loads.open(QStringLiteral("a.jpg"));
    loads.open(QStringLiteral("b.jpg"));
    for (int i = 0; i < paths.size(); ++i) {
        ASSERT_TRUE(waitUntil([&] { return pictures.aheadReady(); })) << i;
        EXPECT_EQ(pictures.aheadPath(), paths[i]);
        const platform::LoadedPicture p = pictures.take(paths[i]);
        ASSERT_TRUE(p.ok()) << i;
        EXPECT_EQ(p.image.width(), 64 + 8 * i);
        EXPECT_EQ(p.image.text(QStringLiteral("thread")), QStringLiteral("worker")) << i;
        pictures.request(paths.mid(i + 1, pictures.aheadDepth()));
    }
    // Each photo loaded once, on the workers, never again on the caller.
    EXPECT_EQ(loads.startedInAll(), paths.size());
    EXPECT_GE(pictures.counts().peakLoads, 3);
}

TEST_F(SeveralAhead, TheListOrderHoldsWhenLoadsEndOutOfOrder) {
    platform::PicturePrefetch pictures({}, setup());
    const QStringList paths = photos({"a.jpg", "b.jpg", "c.jpg"});
    loads.shut(QStringLiteral("a.jpg"));
    loads.shut(QStringLiteral("b.jpg"));
    pictures.request(paths);
    ASSERT_TRUE(waitUntil([&] { return loads.ended() == 1; }));  // c first
    loads.open(QStringLiteral("b.jpg"));
    ASSERT_TRUE(waitUntil([&] { return loads.ended() == 2; }));  // then b
    // The first photo asked for is the one selected next, and it is not
    // ready for all that the two after it are.
    EXPECT_EQ(pictures.aheadPath(), paths[0]);
    EXPECT_FALSE(pictures.aheadReady());
    loads.open(QStringLiteral("a.jpg"));
    for (int i = 0; i < 3; ++i) {
        const platform::LoadedPicture p = pictures.take(paths[i]);
        ASSERT_TRUE(p.ok()) << i;
        EXPECT_EQ(p.image.width(), 64 + 8 * i) << i;
        EXPECT_EQ(p.image.text(QStringLiteral("thread")), QStringLiteral("worker")) << i;
    }
    EXPECT_EQ(loads.endOrder(), (QStringList{"c.jpg", "b.jpg", "a.jpg"}));
    EXPECT_EQ(loads.startedInAll(), 3);
}

TEST_F(SeveralAhead, APhotoPassedOverIsDroppedAndThoseAfterItStay) {
    platform::PicturePrefetch pictures({}, setup());
    const QStringList paths = photos({"a.jpg", "b.jpg", "c.jpg"});
    pictures.request(paths);
    ASSERT_TRUE(waitUntil([&] { return loads.ended() == 3; }));
    // The user selects b: a is dropped, c stays ahead.
    const platform::LoadedPicture b = pictures.take(paths[1]);
    EXPECT_EQ(b.image.width(), 72);
    EXPECT_EQ(pictures.aheadPath(), paths[2]);
    EXPECT_TRUE(pictures.aheadReady());
    // Then a: it was dropped, so it is loaded again, on the caller.
    const platform::LoadedPicture a = pictures.take(paths[0]);
    EXPECT_EQ(a.image.text(QStringLiteral("thread")), QStringLiteral("caller"));
    EXPECT_EQ(loads.started(QStringLiteral("a.jpg")), 2);
    // A photo not asked for drops everything ahead.
    EXPECT_TRUE(pictures.aheadPath().isEmpty());
}

TEST_F(SeveralAhead, TwoHugePhotosInARowAreNeverDecodedAtOnce) {
    constexpr int64_t kBudget = int64_t(100) << 20;
    platform::PicturePrefetch::Setup s = setup(kBudget);
    // Two photos that would take 60% of the budget each, between small ones.
    s.estimate = [](const QString& path, const platform::LoadOptions&) -> int64_t {
        return QFileInfo(path).fileName().startsWith(QStringLiteral("huge")) ? kBudget * 6 / 10
                                                                             : int64_t(1) << 20;
    };
    platform::PicturePrefetch pictures({}, s);
    const QStringList paths = photos({"a.jpg", "huge1.jpg", "huge2.jpg", "d.jpg"});
    pictures.request(paths);
    for (int i = 0; i < paths.size(); ++i) {
        // As a pass does: the entry is selected once its photo is ready.
        ASSERT_TRUE(waitUntil([&] { return pictures.aheadReady(); })) << i;
        const platform::LoadedPicture p = pictures.take(paths[i]);
        ASSERT_TRUE(p.ok()) << i;
        EXPECT_EQ(p.image.text(QStringLiteral("thread")), QStringLiteral("worker")) << i;
        pictures.request(paths.mid(i + 1));
    }
    EXPECT_EQ(loads.mostHugeAtOnce(), 1);
    EXPECT_LE(pictures.counts().peakBytes, kBudget);
    EXPECT_EQ(loads.startedInAll(), 4);
}

TEST_F(SeveralAhead, APhotoLargerThanTheBudgetIsDecodedAlone) {
    constexpr int64_t kBudget = int64_t(100) << 20;
    platform::PicturePrefetch::Setup s = setup(kBudget);
    s.estimate = [](const QString& path, const platform::LoadOptions&) -> int64_t {
        return QFileInfo(path).fileName().startsWith(QStringLiteral("huge")) ? kBudget * 2
                                                                             : int64_t(1) << 20;
    };
    platform::PicturePrefetch pictures({}, s);
    const QStringList paths = photos({"huge.jpg", "b.jpg", "c.jpg"});
    loads.shut(QStringLiteral("huge.jpg"));
    pictures.request(paths);
    ASSERT_TRUE(waitUntil([&] { return loads.started(QStringLiteral("huge.jpg")) == 1; }));
    loads.open(QStringLiteral("huge.jpg"));
    for (const QString& path : paths) {
        ASSERT_TRUE(waitUntil([&] { return pictures.aheadReady(); }));
        EXPECT_TRUE(pictures.take(path).ok());
    }
    // Nothing started beside it: the small ones came after its end.
    EXPECT_EQ(loads.endOrder().first(), QStringLiteral("huge.jpg"));
    EXPECT_EQ(pictures.counts().peakBytes, kBudget * 2);
}

TEST_F(SeveralAhead, ADropWithSeveralLoadsUnderWayLeavesNothingToTake) {
    platform::PicturePrefetch pictures({}, setup());
    const QStringList paths = photos({"a.jpg", "b.jpg", "c.jpg"});
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) loads.shut(QString::fromLatin1(name));
    pictures.request(paths);
    ASSERT_TRUE(waitUntil([&] { return pictures.counts().started == 3; }));
    pictures.drop();  // Stop, with three photos being decoded
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) loads.open(QString::fromLatin1(name));
    ASSERT_TRUE(waitUntil([&] { return loads.ended() == 3; }));
    EXPECT_TRUE(pictures.aheadPath().isEmpty());
    EXPECT_FALSE(pictures.aheadReady());
    // Every photo taken afterwards is loaded anew by the caller.
    for (const QString& path : paths)
        EXPECT_EQ(pictures.take(path).image.text(QStringLiteral("thread")),
                  QStringLiteral("caller"));
}

}  // namespace
}  // namespace tasmira::test

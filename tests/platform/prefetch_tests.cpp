// Loading ahead: a picture loaded on the worker is handed over only for its
// own file as it is now; anything else is dropped, and pipes are refused
// before the worker or anyone opens them.
#include "platform/picture_prefetch.h"
#include "test_support.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tasmira::test

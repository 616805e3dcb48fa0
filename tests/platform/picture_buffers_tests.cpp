// The buffers kept across the photos of a pass: a photo decoded after
// another reuses its buffer instead of fresh memory, and never one that a
// picture still holds.
#include "platform/picture_buffers.h"
#include "platform/pictures.h"
#include "test_support.h"

#include <QTemporaryDir>

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace tasmira::test {
namespace {

class KeptBuffers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        platform::releaseIdleBuffers();
    }
    void TearDown() override { platform::releaseIdleBuffers(); }
    // A JPEG whose decoded picture is large enough for a kept buffer.
    QString photo(const QString& name, QRgb colour) {
        QImage img(800, 600, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = dir.filePath(name);
        writeBytes(path, jpegBytes(img, 90));
        return path;
    }
    static QRgb centre(const QImage& i) { return i.pixel(i.width() / 2, i.height() / 2); }
    QTemporaryDir dir;
};

TEST_F(KeptBuffers, PhotosDecodedOneAfterAnotherReuseOneBuffer) {
    const QString a = photo(QStringLiteral("a.jpg"), qRgb(200, 40, 40));
    const platform::BufferCounts before = platform::bufferCounts();
    for (int i = 0; i < 5; ++i) {
        const platform::LoadedPicture p = platform::loadPicture(a);
        ASSERT_TRUE(p.ok());
        EXPECT_NEAR(qRed(centre(p.image)), 200, 6);
    }
    const platform::BufferCounts after = platform::bufferCounts();
    // One buffer made for the first picture, reused by the four after it.
    EXPECT_EQ(after.made - before.made, 1);
    EXPECT_EQ(after.reused - before.reused, 4);
    EXPECT_EQ(after.usedBytes, before.usedBytes);  // every picture gave its buffer back
}

TEST_F(KeptBuffers, APictureStillHeldKeepsItsPixelsWhileTheNextIsDecoded) {
    const QString a = photo(QStringLiteral("a.jpg"), qRgb(200, 40, 40));
    const QString b = photo(QStringLiteral("b.jpg"), qRgb(40, 40, 200));
    const platform::LoadedPicture first = platform::loadPicture(a);
    ASSERT_TRUE(first.ok());
    QImage copy = first.image;  // the window's copy, sharing its pixels
    const platform::LoadedPicture second = platform::loadPicture(b);
    ASSERT_TRUE(second.ok());
    EXPECT_NE(first.image.constBits(), second.image.constBits());
    EXPECT_NEAR(qRed(centre(copy)), 200, 6);
    EXPECT_NEAR(qBlue(centre(second.image)), 200, 6);
    // Written to, the copy is the picture's own: the other one is unchanged.
    copy.fill(Qt::green);
    EXPECT_NEAR(qRed(centre(first.image)), 200, 6);
}

TEST_F(KeptBuffers, FewBuffersStayIdleAndAllGoBackOnRelease) {
    std::vector<QImage> held;
    for (int i = 0; i < platform::kKeptBuffers + 3; ++i)
        held.push_back(platform::pooledImage(1000, 1000, QImage::Format_RGB32));
    for (const QImage& i : held) ASSERT_FALSE(i.isNull());
    held.clear();
    EXPECT_EQ(platform::bufferCounts().idleBytes,
              int64_t(platform::kKeptBuffers) * (int64_t(4) << 20));
    platform::releaseIdleBuffers();
    EXPECT_EQ(platform::bufferCounts().idleBytes, 0);
}

// Minor page faults of the calling thread so far: pages it touched afresh.
long threadFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// The page faults taken while every pixel of `image` is written.
long faultsToFill(QImage& image) {
    const long before = threadFaults();
    image.fill(Qt::blue);
    return threadFaults() - before;
}

TEST_F(KeptBuffers, AWarmedBufferIsTakenWithoutAFreshPage) {
    // Without a warm-up: the picture's first pixels fault its pages in.
    {
        QImage fresh = platform::pooledImage(2000, 2000, QImage::Format_RGB32);
        ASSERT_FALSE(fresh.isNull());
        EXPECT_GE(faultsToFill(fresh), 8);  // 16 MB: 8 huge pages at the fewest
    }
    platform::releaseIdleBuffers();
    const platform::BufferCounts before = platform::bufferCounts();
    EXPECT_EQ(platform::warmBuffers({size_t(2000) * 2000 * 4}, int64_t(64) << 20), 1);
    const platform::BufferCounts warmed = platform::bufferCounts();
    EXPECT_EQ(warmed.warmed - before.warmed, 1);
    EXPECT_GE(warmed.idleBytes, int64_t(2000) * 2000 * 4);
    QImage picture = platform::pooledImage(2000, 2000, QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(platform::bufferCounts().made, warmed.made);
    EXPECT_LE(faultsToFill(picture), 2);
}

TEST_F(KeptBuffers, AWarmUpMakesOnlyWhatIsNotKeptAndStaysWithinItsBytes) {
    const size_t mb = size_t(1) << 20;
    // Two pictures of 8 MB and one of 20 MB; one of 8 MB is kept already.
    platform::pooledImage(2048, 1024, QImage::Format_RGB32);
    ASSERT_EQ(platform::bufferCounts().idleBytes, int64_t(8 * mb));
    EXPECT_EQ(platform::warmBuffers({8 * mb, 8 * mb, 20 * mb}, int64_t(64) << 20), 2);
    EXPECT_EQ(platform::bufferCounts().idleBytes, int64_t(36 * mb));
    // Asked again: everything is there.
    EXPECT_EQ(platform::warmBuffers({8 * mb, 8 * mb, 20 * mb}, int64_t(64) << 20), 0);
    platform::releaseIdleBuffers();
    // 24 MB allowed: the 20 MB buffer, not the 8 MB ones beside it.
    EXPECT_EQ(platform::warmBuffers({8 * mb, 20 * mb, 8 * mb}, int64_t(24) << 20), 1);
    EXPECT_EQ(platform::bufferCounts().idleBytes, int64_t(20 * mb));
    // Told to stop: nothing more.
    platform::releaseIdleBuffers();
    EXPECT_EQ(platform::warmBuffers({8 * mb}, int64_t(64) << 20, [] { return true; }), 0);
    EXPECT_EQ(platform::bufferCounts().idleBytes, 0);
}

TEST_F(KeptBuffers, SmallFilesReuseTheHugePageTheFirstOneTook) {
    const platform::BufferCounts before = platform::bufferCounts();
    for (const size_t size : {size_t(600) << 10, size_t(300) << 10, size_t(900) << 10}) {
        platform::PooledBytes bytes(size);
        ASSERT_NE(bytes.data(), nullptr);
        bytes.data()[size - 1] = 1;
    }
    const platform::BufferCounts after = platform::bufferCounts();
    EXPECT_EQ(after.made - before.made, 1);
    EXPECT_EQ(after.reused - before.reused, 2);
}

}  // namespace
}  // namespace tasmira::test

// The buffers kept across the photos of a pass: a photo decoded after
// another reuses its buffer instead of fresh memory, and never one that a
// picture still holds.
#include "platform/picture_buffers.h"
#include "platform/pictures.h"
#include "test_support.h"

#include <QTemporaryDir>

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

}  // namespace
}  // namespace tasmira::test

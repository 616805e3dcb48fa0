// Files a user may find in a folder that are no photos, or only part of
// one: a link to a named pipe or to a device, a photo swapped for a pipe
// after the list was read, a photo cut short. Each is refused at once with
// its message, and a pass skips it, counts it, and goes on.
#include "form_fixture.h"

#include <QTest>

#include <functional>

namespace tasmira::test {
namespace {

QByteArray busyJpeg(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    uint32_t s = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            img.setPixel(x, y, qRgb(s >> 24, (s >> 16) & 0xFF, (x * y) & 0xFF));
        }
    return jpegBytes(img, 90);
}

struct HostileCase {
    const char* name;
    // Makes the entry "b.jpg" in the folder before the window lists it;
    // returns the pipe a blocked open would wait on, if any.
    std::function<QString(const QString& folder)> before;
    // Changes it after the window has listed it.
    std::function<void(const QString& folder)> after;
    QString message;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

const QString kPipeFolderName = QStringLiteral("elsewhere");

QString linkToPipe(const QString& folder) {
    const QString pipe = folder + QStringLiteral("/../pipe");
    EXPECT_TRUE(makePipe(pipe));
    EXPECT_TRUE(QFile::link(pipe, folder + QStringLiteral("/b.jpg")));
    return pipe;
}

QString photoLaterSwappedForAPipe(const QString& folder) {
    writeBytes(folder + QStringLiteral("/b.jpg"), busyJpeg(64, 48));
    return folder + QStringLiteral("/b.jpg");
}

void swapForAPipe(const QString& folder) {
    const QString path = folder + QStringLiteral("/b.jpg");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(makePipe(path));
}

QString linkToDevice(const QString& folder) {
    EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/b.jpg")));
    return {};
}

QString jpegCutShort(const QString& folder) {
    const QByteArray whole = busyJpeg(320, 240);
    writeBytes(folder + QStringLiteral("/b.jpg"), whole.left(whole.size() * 2 / 3));
    return {};
}

class HostileFiles : public FormFixture, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        // The pipes live beside the photo folder, not in it.
        ASSERT_TRUE(QDir(photos.path()).mkdir(kPipeFolderName));
        folder = photos.filePath(kPipeFolderName);
    }
    Form1& window() {
        for (const char* n : {"a.jpg", "c.jpg"})
            writeBytes(folder + QLatin1Char('/') + QLatin1String(n), busyJpeg(160, 120));
        pipe = GetParam().before(folder);
        form = std::make_unique<Form1>(services(), folder);
        form->setProgramDirectory(program.path());
        form->setWorkingFolder(program.path());
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        if (GetParam().after) GetParam().after(folder);
        return *form;
    }
    void clickEntry(const QString& name) {
        const auto items = form->File1->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        QTest::mouseClick(form->File1->viewport(), Qt::LeftButton, {},
                          form->File1->visualItemRect(items.front()).center());
    }
    QString output(int n) const {
        return folder + QStringLiteral("/Tasmira/Tasmira %1.jpg").arg(n);
    }

    QString folder;
    QString pipe;
};

TEST_P(HostileFiles, AreRefusedAtOnceWhenClicked) {
    Form1& f = window();
    clickEntry(QStringLiteral("a.jpg"));
    ASSERT_TRUE(f.Cmdreduire->isEnabled());

    // A blocked open is let go after 4 s, so that the test fails, not hangs.
    PipeWatchdog watchdog(pipe.isEmpty() ? folder + QStringLiteral("/none") : pipe, 4000);
    clickEntry(QStringLiteral("b.jpg"));
    EXPECT_FALSE(watchdog.fired()) << "the window waited on a pipe";
    EXPECT_EQ(f.LblTailleOct->text(), GetParam().message);
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
    EXPECT_FALSE(f.ImgInter->hasPicture());
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
}

TEST_P(HostileFiles, AreSkippedAndCountedByAPass) {
    Form1& f = window();
    clickEntry(QStringLiteral("a.jpg"));
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    PipeWatchdog watchdog(pipe.isEmpty() ? folder + QStringLiteral("/none") : pipe, 6000);
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
    f.finishReductions();
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }, 10000));
    EXPECT_FALSE(watchdog.fired()) << "the pass waited on a pipe";
    EXPECT_TRUE(QFileInfo::exists(output(1)));
    EXPECT_FALSE(QFileInfo::exists(output(2)));
    EXPECT_TRUE(QFileInfo::exists(output(3)));
    EXPECT_EQ(converter->calls.size(), 2u);
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("2 REDUCTIONS EFFECTUEES, 1 ECHEC : aucune photo charg\u00e9e"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileFiles,
    ::testing::Values(HostileCase{"link_to_a_named_pipe", linkToPipe, {}, rules::kUnreadablePhoto},
                      HostileCase{"photo_swapped_for_a_pipe_after_listing",
                                  photoLaterSwappedForAPipe, swapForAPipe, rules::kUnreadablePhoto},
                      HostileCase{"link_to_a_device", linkToDevice, {}, rules::kUnreadablePhoto},
                      HostileCase{"jpeg_cut_short", jpegCutShort, {}, rules::kIncompletePhoto}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::test

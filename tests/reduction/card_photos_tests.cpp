// Camera photos on a memory card, reduced in place through the window: the
// card's volume mounted through FUSE (exFAT, FAT), the photos tagged with a
// date and a camera as cameras tag them. The date and the camera are
// written into each reduced file before it takes its name, on a file system
// that lets a file only shrink by truncation (fusefat); a replaced earlier
// file goes to the card's own trash.
#include "card_volume.h"
#include "form_fixture.h"

#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <optional>

namespace tasmira::test {
namespace {

// The date and camera a reduced file carries, as exiftool reads them.
QString dateAndCamera(const QString& path) {
    const auto out =
        runExiftool({QStringLiteral("-s3"), QStringLiteral("-EXIF:DateTimeOriginal"),
                     QStringLiteral("-EXIF:Make"), QStringLiteral("-EXIF:Model"), path});
    return out ? QString::fromUtf8(out->trimmed()).replace(QLatin1Char('\n'), QLatin1Char('|'))
               : QString();
}

class CardPhotos : public FormFixture, public ::testing::WithParamInterface<CardKind> {
protected:
    // A photo as a camera writes it: a JPEG with its date and camera.
    void cameraPhoto(const QString& name, int width, int height, const char* when) {
        const QString path = folder + QLatin1Char('/') + name;
        writePicture(path, width, height);
        ASSERT_TRUE(runExiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                 QStringLiteral("-EXIF:DateTimeOriginal=%1").arg(when),
                                 QStringLiteral("-EXIF:Make=Canon"),
                                 QStringLiteral("-EXIF:Model=PowerShot A590 IS"), path}));
    }
    Form1& cardForm() {
        form = std::make_unique<Form1>(services(), folder);
        form->setProgramDirectory(program.path());
        form->setWorkingFolder(program.path());
        form->show();
        return *form;
    }
    QString reduced(int n) const {
        return folder + QStringLiteral("/Tasmira/Tasmira %1.jpg").arg(n);
    }
    void selectOnCard(const QString& name) {
        const auto items = form->File1->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        form->File1->setListIndex(form->File1->row(items.front()));
    }
    // A pass over the folder's three photos, to its end.
    void runPass(Form1& f) {
        QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
        f.Cmdreduire->click();
        for (int i = 0; i < 3; ++i) passTick(f);
        EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("3 REDUCTIONS EFFECTUEES"));
        QTest::mouseClick(f.Option1, Qt::LeftButton, {}, QPoint(5, 5));
    }
    QString folder;
};

TEST_P(CardPhotos, SingleReductionsReplacementAndAPassKeepDateAndCamera) {
    ASSERT_FALSE(exiftool().isEmpty())
        << "exiftool is needed to tag photos (Debian package libimage-exiftool-perl)";
    CardVolume card(GetParam());
    MOUNT_CARD_OR_SKIP(card);
    folder = card.top() + QStringLiteral("/DCIM/100CANON");
    ASSERT_TRUE(QDir().mkpath(folder));
    cameraPhoto(QStringLiteral("IMG_0001.JPG"), 160, 120, "2024:07:14 18:30:05");
    cameraPhoto(QStringLiteral("IMG_0002.JPG"), 120, 160, "2024:07:15 09:10:11");
    writePicture(folder + QStringLiteral("/scan.png"), 100, 100);  // no Exif
    Form1& f = cardForm();

    // A single reduction.
    selectOnCard(QStringLiteral("IMG_0002.JPG"));
    f.Cmdreduire->click();
    f.finishReductions();
    ASSERT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    EXPECT_EQ(QImageReader(reduced(1)).size(), QSize(480, 640));
    EXPECT_EQ(dateAndCamera(reduced(1)),
              QStringLiteral("2024:07:15 09:10:11|Canon|PowerShot A590 IS"));
    const QByteArray earlier = fileContents(reduced(1));

    // A pass over the folder: its first file replaces the one above, which
    // goes to the card's trash.
    runPass(f);
    EXPECT_EQ(dateAndCamera(reduced(1)),
              QStringLiteral("2024:07:14 18:30:05|Canon|PowerShot A590 IS"));
    EXPECT_EQ(dateAndCamera(reduced(2)),
              QStringLiteral("2024:07:15 09:10:11|Canon|PowerShot A590 IS"));
    EXPECT_EQ(QImageReader(reduced(3)).size(), QSize(480, 480));
    const QString cardTrash = card.top() + QStringLiteral("/.Trash-0");
    EXPECT_EQ(fileContents(cardTrash + QStringLiteral("/files/Tasmira 1.jpg")), earlier);

    // A single reduction after the pass starts again at 1, replacing the
    // pass's first file.
    QTest::mouseClick(f.Option1, Qt::LeftButton, {}, QPoint(5, 5));
    selectOnCard(QStringLiteral("IMG_0002.JPG"));
    f.Cmdreduire->click();
    f.finishReductions();
    ASSERT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    EXPECT_EQ(dateAndCamera(reduced(1)),
              QStringLiteral("2024:07:15 09:10:11|Canon|PowerShot A590 IS"));
    EXPECT_EQ(everythingUnder(folder + QStringLiteral("/Tasmira")),
              (QStringList{"Tasmira 1.jpg", "Tasmira 2.jpg", "Tasmira 3.jpg"}));
    EXPECT_EQ(everythingUnder(cardTrash + QStringLiteral("/files")).size(), 2);

    // Passes over the same photos again: only the first file, made from
    // another photo than the one at its name, goes to the trash; the same
    // photo made again leaves the earlier file and the trash as they were.
    runPass(f);
    const QStringList trashed = everythingUnder(cardTrash);
    EXPECT_EQ(everythingUnder(cardTrash + QStringLiteral("/files")).size(), 3);
    const QByteArray first = fileContents(reduced(1));
    runPass(f);
    EXPECT_EQ(everythingUnder(cardTrash), trashed);
    EXPECT_EQ(fileContents(reduced(1)), first);
    EXPECT_EQ(dateAndCamera(reduced(2)),
              QStringLiteral("2024:07:15 09:10:11|Canon|PowerShot A590 IS"));
}

INSTANTIATE_TEST_SUITE_P(Cards, CardPhotos, ::testing::Values(CardKind::ExFat, CardKind::Fat),
                         [](const auto& info) { return std::string(cardName(info.param)); });

}  // namespace
}  // namespace tasmira::test

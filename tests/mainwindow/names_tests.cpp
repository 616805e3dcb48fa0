// Any name a folder may hold: a file whose name is not UTF-8 is listed
// (with the replacement mark), previewed and reduced from its own bytes,
// and a pass counts it; a name with a line break takes one row; the folder
// list shows folders only, once links are followed.
#include "form_fixture.h"
#include "scoped_env.h"

#include <QImageReader>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tasmira::test {
namespace {

// The replacement character. The file list shows it in place of each byte that is not valid UTF-8
// and in place of a line break, as the expected rows below use it.
const QString kMark = QString(QChar(QChar::ReplacementCharacter));

// Each test builds its own photos folder through the fixture. It also points XDG_CACHE_HOME at a
// temporary folder of its own for the test's lifetime.
class Names : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        // The cache folder must exist before any form is made, since cacheHome hands its path to
        // the environment.
        ASSERT_TRUE(cache.isValid());
    }
    // Writes a photo under a name given as the file system's own bytes.
    void addRawPhoto(const QByteArray& name, int width, int height) {
        // The picture is first written under a plain name and then renamed with the raw bytes
        // through the POSIX call. This way the name reaches the disk byte for byte rather than
        // through a QString; a non-zero result fails the test.
        const QString staged = photoPath(QStringLiteral("staged.jpg"));
        writePicture(staged, width, height);
        const QByteArray to = QFile::encodeName(photos.path()) + '/' + name;
        ASSERT_EQ(::rename(QFile::encodeName(staged).constData(), to.constData()), 0);
    }
    // Collects the text of every row in list order, so whole lists can be compared at once.
    QStringList shown(const QListWidget* list) const {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }

    QTemporaryDir cache;  // where links to odd names are made
    // Members are built in declaration order, so cache already has its path when this line reads
    // it.
    ScopedEnv cacheHome{"XDG_CACHE_HOME", QFile::encodeName(cache.path())};
};

TEST_F(Names, ANameThatIsNotUtf8IsListedPreviewedAndReduced) {
    addRawPhoto("\xe9t\xe9 1.jpg", 160, 120);  // "été 1.jpg" in Latin-1
    Form1& f = makeForm();
    f.show();
    // Each lone 0xE9 byte becomes one mark, so the expected row is mark, "t", mark, " 1.jpg".
    ASSERT_EQ(shown(f.File1),
              QStringList{kMark + QStringLiteral("t") + kMark + QStringLiteral(" 1.jpg")});
    f.File1->setListIndex(0);
    // Only the caption's prefix is checked, since the size that follows depends on the encoded
    // picture.
    EXPECT_EQ(f.LblTailleOct->text().left(8), QStringLiteral("Taille  "));
    EXPECT_EQ(f.Image1->picture().size(), QSize(160, 120));
    ASSERT_TRUE(f.Cmdreduire->isEnabled());
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    // The 160 by 120 picture keeps its 4:3 shape and comes out 640 by 480.
    EXPECT_EQ(QImageReader(outputPath(QStringLiteral("Tasmira 1.jpg"))).size(), QSize(640, 480));
    // The photo itself is untouched, under its own bytes.
    struct stat st;
    // lstat returns 0 only if the entry still exists under exactly those bytes.
    EXPECT_EQ(::lstat((QFile::encodeName(photos.path()) + "/\xe9t\xe9 1.jpg").constData(), &st), 0);
}

TEST_F(Names, APassCountsEveryPhotoWhateverItsName) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    addRawPhoto("b\xff.jpg", 120, 160);
    // Two continuation bytes with no lead byte, so this name is not valid UTF-8 either.
    addRawPhoto("c\x80\x80.gif.jpg", 100, 100);
    Form1& f = makeForm();
    f.show();
    ASSERT_EQ(f.File1->count(), 3);
    select(QStringLiteral("a.jpg"));
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
    f.finishReductions();
    // The pass is over once Timer1 stops; the caption is read only after that.
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("3 REDUCTIONS EFFECTUEES"));
    // Outputs are numbered in list order, so a.jpg gave "Tasmira 1". The 120 by 160 b photo comes
    // out 480 by 640, and the 100 by 100 square comes out 480 by 480.
    EXPECT_EQ(QImageReader(outputPath(QStringLiteral("Tasmira 2.jpg"))).size(), QSize(480, 640));
    EXPECT_EQ(QImageReader(outputPath(QStringLiteral("Tasmira 3.jpg"))).size(), QSize(480, 480));
}

TEST_F(Names, ANameWithALineBreakTakesOneRow) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b\nc.jpg"), 40, 30);
    Form1& f = makeForm();
    f.show();
    ASSERT_EQ(shown(f.File1), (QStringList{QStringLiteral("a.jpg"),
                                           QStringLiteral("b") + kMark + QStringLiteral("c.jpg")}));
    // A two-line name would make its row taller; equal heights show it is drawn on a single line.
    EXPECT_EQ(f.File1->visualItemRect(f.File1->item(1)).height(),
              f.File1->visualItemRect(f.File1->item(0)).height());
    f.File1->setListIndex(1);
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
    // Only the display swaps the break for the mark; the path kept for reduction holds the real
    // line break.
    EXPECT_TRUE(f.state().strPhoto.endsWith(QStringLiteral("/b\nc.jpg")));
}

TEST_F(Names, TheFolderListShowsOnlyFoldersOnceLinksAreFollowed) {
    const QDir dir(photos.path());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(photos.filePath(QStringLiteral("real")),
                            photos.filePath(QStringLiteral("link to real"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), photos.filePath(QStringLiteral("zero"))));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/dev/urandom"), photos.filePath(QStringLiteral("urandom"))));
    ASSERT_TRUE(QFile::link(photos.filePath(QStringLiteral("nowhere")),
                            photos.filePath(QStringLiteral("dangling"))));
    // Alongside a real folder, this makes links to devices, a dangling link, a named pipe and a
    // link to it, a folder with a non-UTF-8 name, and a plain file.
    ASSERT_TRUE(makePipe(photos.filePath(QStringLiteral("pipe"))));
    ASSERT_TRUE(QFile::link(photos.filePath(QStringLiteral("pipe")),
                            photos.filePath(QStringLiteral("link to pipe"))));
    ASSERT_EQ(::mkdir((QFile::encodeName(photos.path()) + "/odd \xff").constData(), 0700), 0);
    writeBytes(photos.filePath(QStringLiteral("file")), "x");

    Form1& f = makeForm();
    QStringList subfolders;
    // Keeps only rows whose folder lies below the photos folder, so the rows for the folders above
    // it are left out.
    for (int row = 0; row < f.Dir1->count(); ++row)
        if (f.Dir1->folderAt(row).startsWith(QDir(photos.path()).absolutePath() + '/'))
            subfolders << f.Dir1->item(row)->text();
    // Of all the entries made, only the real folder and the link to it are expected, in this
    // order.
    EXPECT_EQ(subfolders, (QStringList{"link to real", "real"}));
}

}  // namespace
}  // namespace tasmira::test

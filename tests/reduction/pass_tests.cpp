// The whole-folder pass: one photo a tick, numbered by its place in the
// list; its end, Stop, the single-photo mode, and the entries it must skip.
#include "form_fixture.h"
#include "scoped_env.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace tasmira::test {
namespace {

class Pass : public FormFixture {
protected:
    // A window on three photos, whole-folder mode chosen.
    Form1& threePhotos() {
        addPhoto(QStringLiteral("a.jpg"), 160, 120);
        addPhoto(QStringLiteral("b.bmp"), 120, 160);
        addPhoto(QStringLiteral("c.gif"), 100, 100);
        Form1& f = makeForm();
        f.show();
        select(QStringLiteral("a.jpg"));  // Reduce waits for a photo
        QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
        return f;
    }
    QSize written(int n) {
        return QImageReader(outputPath(QStringLiteral("Tasmira %1.jpg").arg(n))).size();
    }
    // One tick, as the timer gives it when no handler is running, and the
    // end of the photo's job that it started.
    void tick(Form1& f) {
        ASSERT_FALSE(f.handlerRunning());
        passTick(f);
    }
};

TEST_F(Pass, ThreePhotosStepByStep) {
    Form1& f = threePhotos();
    select(QStringLiteral("b.bmp"));  // any entry selected before
    f.Cmdreduire->click();
    EXPECT_EQ(f.File1->listIndex(), 0);
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("0"));
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_TRUE(f.CmdStopTimer->isEnabled());
    EXPECT_EQ(f.state().intCompteur, 0);

    tick(f);
    EXPECT_EQ(written(1), QSize(640, 480));
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("2"));
    EXPECT_EQ(f.File1->listIndex(), 1);

    tick(f);
    EXPECT_EQ(written(2), QSize(480, 640));
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("3"));
    EXPECT_EQ(f.File1->listIndex(), 2);
    EXPECT_TRUE(sound.played.empty());

    tick(f);
    EXPECT_EQ(written(3), QSize(480, 480));
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("4"));
    EXPECT_EQ(f.File1->listIndex(), 0);
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("3 REDUCTIONS EFFECTUEES"));
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(sound.played.size(), 1u);
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(f.state().intCompteur, 0);
    EXPECT_TRUE(f.CmdStopTimer->isEnabled());
}

TEST_F(Pass, RunsByItselfOnTheTimer) {
    Form1& f = threePhotos();
    f.Cmdreduire->click();
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(written(n).isValid()) << n;
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("3 REDUCTIONS EFFECTUEES"));
    EXPECT_EQ(converter->calls.size(), 3u);
}

TEST_F(Pass, AOnePhotoFolder) {
    addPhoto(QStringLiteral("seule.jpg"), 80, 60);
    Form1& f = makeForm();
    select(QStringLiteral("seule.jpg"));
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    f.Cmdreduire->click();
    tick(f);
    EXPECT_EQ(written(1), QSize(640, 480));
    EXPECT_EQ(f.File1->listIndex(), 0);
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("1 REDUCTIONS EFFECTUEES"));
    EXPECT_FALSE(f.Timer1->isActive());
}

TEST_F(Pass, StopEndsItBetweenTwoPhotos) {
    Form1& f = threePhotos();
    f.Cmdreduire->click();
    tick(f);
    f.CmdStopTimer->click();
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(f.state().intCompteur, 0);
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("0"));
    EXPECT_EQ(f.File1->listIndex(), 0);
    EXPECT_TRUE(f.CmdStopTimer->isEnabled());
    // Nothing left in the queue starts it again.
    ASSERT_TRUE(drainEvents());
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(converter->calls.size(), 1u);
    EXPECT_FALSE(written(2).isValid());
}

TEST_F(Pass, AStopClickArrivingDuringATickIsTakenAtOnce) {
    Form1& f = threePhotos();
    f.Cmdreduire->click();
    // The click reaches the window while the tick selects the next photo.
    QTimer::singleShot(0, &f, [&] { QTest::mouseClick(f.CmdStopTimer, Qt::LeftButton); });
    tick(f);
    EXPECT_FALSE(f.Timer1->isActive());
    ASSERT_TRUE(drainEvents());
    EXPECT_FALSE(f.Timer1->isActive());
    // The first photo's job, started before the click, placed its file or
    // was dropped by it; no other photo was started.
    EXPECT_LE(converter->calls.size(), 1u);
    const QStringList left = QDir(photos.filePath(QStringLiteral("Tasmira")))
                                 .entryList(QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_TRUE(left.isEmpty() || left == QStringList{QStringLiteral("Tasmira 1.jpg")})
        << left.join(u'|').toStdString();
    EXPECT_EQ(f.state().intCompteur, 0);
}

// A pass converts its photos from memory: a cache folder that cannot be
// written stops none of them. A single reduction, which goes through the
// working bitmap there, says why it cannot.
TEST_F(Pass, AnUnwritableCacheFolderStopsNoPhotoOfAPass) {
    // The cache folder's place is taken by a file: nobody, root included,
    // can make the working bitmap's folder there.
    QTemporaryDir home;
    const QString cache = home.filePath(QStringLiteral("cache"));
    writeBytes(cache, "not a folder");
    ScopedEnv env("XDG_CACHE_HOME", QFile::encodeName(cache));
    Form1& f = threePhotos();
    f.setWorkingFolder(QString());  // the user's cache folder
    f.Cmdreduire->click();
    for (int i = 0; i < 3; ++i) tick(f);
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("3 REDUCTIONS EFFECTUEES"));
    EXPECT_EQ(written(3), QSize(480, 480));

    QTest::mouseClick(f.Option1, Qt::LeftButton, {}, QPoint(5, 5));
    select(QStringLiteral("b.bmp"));
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("\u00c9chec de la r\u00e9duction 1 : cache non inscriptible"));
}

// A file named Tasmira where the output folder should be: every photo says
// so, and so does the end of the pass.
TEST_F(Pass, AFileNamedTasmiraGivesItsReasonAtTheEnd) {
    writeBytes(photos.filePath(QStringLiteral("Tasmira")), "a file, not the folder");
    Form1& f = threePhotos();
    f.Cmdreduire->click();
    for (int i = 0; i < 3; ++i) tick(f);
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("0 REDUCTIONS EFFECTUEES, 3 ECHECS : un fichier nomm\u00e9 Tasmira "
                             "bloque le dossier"));
    EXPECT_EQ(fileContents(photos.filePath(QStringLiteral("Tasmira"))),
              QByteArray("a file, not the folder"));
}

TEST_F(Pass, NoTickRunsWhileASelectionLetsEventsThrough) {
    Form1& f = threePhotos();
    f.Cmdreduire->click();
    ASSERT_TRUE(f.Timer1->isActive());
    int ticksInSelection = 0;
    QObject tickCounter;
    QObject::connect(f.Timer1, &QTimer::timeout, &tickCounter, [&] {
        if (f.handlerRunning()) ++ticksInSelection;
    });
    // Ticks fall due inside the selection's pending-events point, but wait
    // until the selection has ended.
    QTimer::singleShot(0, &f, [&] {
        EXPECT_TRUE(f.handlerRunning());
        EXPECT_TRUE(waitUntil([&] { return ticksInSelection > 0; }));
    });
    select(QStringLiteral("c.gif"));
    EXPECT_TRUE(converter->calls.empty());
    EXPECT_EQ(f.state().intCompteur, 0);
    // No tick moved the pass on: the entry is the one selected, the pass
    // not ended.
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("c.gif"));
    EXPECT_TRUE(f.Timer1->isActive());
    f.CmdStopTimer->click();
}

TEST_F(Pass, TheSinglePhotoModeEndsItAndKeepsTheCount) {
    Form1& f = threePhotos();
    f.Cmdreduire->click();
    tick(f);
    tick(f);
    QTest::mouseClick(f.Option1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_FALSE(f.CmdStopTimer->isEnabled());
    EXPECT_EQ(f.Option1->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(f.Option2->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(f.state().intCompteur, 2);
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("3"));
    EXPECT_TRUE(f.LblTailleOct->text().startsWith(QStringLiteral("Taille  ")));
    // The next single reduction takes the number after the pass's last.
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("3"));
    EXPECT_EQ(placedPath(converter->calls.back()), outputPath(QStringLiteral("Tasmira 3.jpg")));
}

TEST_F(Pass, ReduceDuringAPassStartsItOver) {
    Form1& f = threePhotos();
    f.Cmdreduire->click();
    tick(f);
    tick(f);
    f.Cmdreduire->click();
    EXPECT_EQ(f.state().intCompteur, 0);
    EXPECT_EQ(f.File1->listIndex(), 0);
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("0"));
    tick(f);
    // Number 1 again: the same photo made again leaves the file there, and
    // no third number is taken.
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("2"));
    EXPECT_EQ(everythingUnder(photos.filePath(QStringLiteral("Tasmira"))),
              (QStringList{"Tasmira 1.jpg", "Tasmira 2.jpg"}));
    f.CmdStopTimer->click();
}

TEST_F(Pass, AnEntryClickedBetweenTicksIsReducedUnderItsOwnNumber) {
    Form1& f = threePhotos();
    f.Cmdreduire->click();
    tick(f);
    select(QStringLiteral("c.gif"));
    tick(f);
    EXPECT_EQ(placedPath(converter->calls.back()), outputPath(QStringLiteral("Tasmira 3.jpg")));
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("2 REDUCTIONS EFFECTUEES"));
    EXPECT_FALSE(f.Timer1->isActive());
}

TEST_F(Pass, AnEmptyListEndsThePassAsTheEndOfTheListDoes) {
    Form1& f = makeForm();
    f.show();
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    f.Cmdreduire->setEnabled(true);  // as after a photo of another folder
    f.Cmdreduire->click();
    tick(f);
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(converter->calls.empty());
    EXPECT_EQ(f.state().intCompteur, 0);
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("0 REDUCTIONS EFFECTUEES"));
    EXPECT_EQ(sound.played.size(), 1u);
}

TEST_F(Pass, AFolderChangedToAnEmptyOneMidPassEndsIt) {
    Form1& f = threePhotos();
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // The folder changes right after the tick that wrote photo 1; the pass
    // then runs on the real timer.
    f.Cmdreduire->click();
    tick(f);
    ASSERT_EQ(converter->calls.size(), 1u);
    f.File1->setPath(empty.path());
    ASSERT_TRUE(f.Timer1->isActive());
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }, 10000));
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("1 REDUCTIONS EFFECTUEES"));
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(sound.played.size(), 1u);
    EXPECT_EQ(converter->calls.size(), 1u);
    EXPECT_EQ(f.state().intCompteur, 0);
}

TEST_F(Pass, EntriesThatCannotBeReducedAreSkippedAndCounted) {
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    writeBytes(photoPath(QStringLiteral("b.jpg")), "not a photo");
    addPhoto(QStringLiteral("c.jpg"), 160, 120);
    addPhoto(QStringLiteral("tmp.bmp"), 20, 20);
    Form1& f = makeForm();
    select(QStringLiteral("c.jpg"));
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    f.Cmdreduire->click();
    for (int i = 0; i < 4; ++i) tick(f);
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_TRUE(written(1).isValid());
    EXPECT_FALSE(QFileInfo::exists(outputPath(QStringLiteral("Tasmira 2.jpg"))));
    EXPECT_TRUE(written(3).isValid());
    EXPECT_FALSE(QFileInfo::exists(outputPath(QStringLiteral("Tasmira 4.jpg"))));
    EXPECT_EQ(converter->calls.size(), 2u);
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("2 REDUCTIONS EFFECTUEES, 2 ECHECS : aucune photo charg\u00e9e"));
}

TEST_F(Pass, TheModeOptionAloneChangesOnlyColours) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    f.show();
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(f.Option2->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(f.Option1->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    ASSERT_TRUE(drainEvents());
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_TRUE(converter->calls.empty());
    EXPECT_FALSE(f.CmdStopTimer->isEnabled());
}

TEST_F(Pass, StopAfterTheEndSelectsTheFirstEntryAgain) {
    Form1& f = threePhotos();
    f.Cmdreduire->click();
    for (int i = 0; i < 3; ++i) tick(f);
    select(QStringLiteral("c.gif"));
    f.CmdStopTimer->click();
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("0"));
    EXPECT_EQ(f.File1->listIndex(), 0);
    EXPECT_FALSE(f.Timer1->isActive());
}

}  // namespace
}  // namespace tasmira::test

// Reducing the selected photo: numbered files of the target size in the
// output sub-folder, the quality boxes, the status texts and the sound, and
// every way a reduction can fail without losing or mislabelling a file.
#include "card_volume.h"
#include "form_fixture.h"
#include "reduction/reduction_log.h"
#include "reduction/rules.h"

#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <bmp2jpg.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tasmira::test {
namespace {

using Reduce = FormFixture;

// Returns an empty size unless the reader sees a JPEG, so a missing file or a file in another
// format never matches an expected size. The size comes from the header, without decoding the
// picture.
QSize jpegSize(const QString& path) {
    QImageReader r(path);
    if (r.format() != "jpeg") return {};
    return r.size();
}

// Two single reductions in a row get numbers 1 and 2. The target size follows the photo's
// orientation: a 160 x 120 photo becomes 640 x 480 and a 120 x 160 one becomes 480 x 640. Both are
// larger than their sources, so the size is a fixed target and not a limit below the source.
TEST_F(Reduce, TwoSingleReductionsWriteFilesOneAndTwo) {
    addPhoto(QStringLiteral("paysage.jpg"), 160, 120);
    addPhoto(QStringLiteral("portrait.jpg"), 120, 160);
    Form1& f = makeForm();
    f.show();

    select(QStringLiteral("paysage.jpg"));
    f.Cmdreduire->click();
    f.finishReductions();
    // TxtNbr shows the number just used, and the status line repeats it.
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("1"));
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    // The status line is red after a success too, not only after a failure.
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_EQ(jpegSize(outputPath(QStringLiteral("Tasmira 1.jpg"))), QSize(640, 480));
    // varRetour holds the converter's result: 0 here, and the forced -5 in the converter failure
    // test.
    EXPECT_EQ(f.state().varRetour, 0);

    select(QStringLiteral("portrait.jpg"));
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("2"));
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 2 effectu\u00e9e"));
    EXPECT_EQ(jpegSize(outputPath(QStringLiteral("Tasmira 2.jpg"))), QSize(480, 640));

    // After both reductions the busy cursor is gone.
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
    ASSERT_EQ(sound.played.size(), 2u);
    // Each success plays the file named "son" in the program directory, so two reductions give
    // exactly two plays.
    EXPECT_EQ(sound.played[0], program.filePath(QStringLiteral("son")));
    ASSERT_EQ(converter->calls.size(), 2u);
    // With no quality box touched, the quality is 75. The second call's 480 x 640 confirms that
    // the portrait photo got a portrait target.
    EXPECT_EQ(converter->calls[0].quality, 75);
    EXPECT_EQ(converter->calls[1].width, 480);
    EXPECT_EQ(converter->calls[1].height, 640);
}

// The working bitmap is tmp.bmp in the program directory. After the reduction it still holds the
// photo at its own 150 x 100, not at the reduced size, and it is the very path handed to the
// converter.
TEST_F(Reduce, TheWorkingBitmapHoldsTheWholePhotoJustReduced) {
    addPhoto(QStringLiteral("a.gif"), 150, 100);
    Form1& f = makeForm();
    select(QStringLiteral("a.gif"));
    f.Cmdreduire->click();
    f.finishReductions();
    const QString bitmap = program.filePath(QStringLiteral("tmp.bmp"));
    EXPECT_EQ(f.workingBitmapPath(), bitmap);
    ASSERT_EQ(converter->calls.size(), 1u);
    EXPECT_EQ(converter->calls[0].bitmap, bitmap);
    const QImage kept(bitmap);
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(kept.size(), QSize(150, 100));
    // A 24-bit BMP is read back as 32 bits, so depth 32 is expected even though the file stores no
    // alpha.
    EXPECT_EQ(kept.depth(), 32);  // read back by Qt as RGB32 from 24 bits
    // Same pixels as the photo (lossless path).
    const QImage photo = f.ImgInter->picture();
    // The alpha byte is masked off with 0xFFFFFF. Only the RGB channels are compared, at three
    // corners and near the centre, so any colour change along the way shows up.
    for (const QPoint p : {QPoint(0, 0), QPoint(149, 0), QPoint(0, 99), QPoint(75, 50)})
        EXPECT_EQ(kept.pixel(p) & 0xFFFFFF, photo.pixel(p) & 0xFFFFFF);
}

// A symbolic link is planted at tmp.bmp, pointing at a file of the user's. Writing the working
// bitmap must replace the link with a file of its own. The target keeps its bytes, tmp.bmp is no
// longer a link, and the reduction still produces Tasmira 1.jpg.
TEST_F(Reduce, ALinkPlantedAtTheWorkingBitmapIsReplacedNotFollowed) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    const QString victim = program.filePath(QStringLiteral("victim.txt"));
    writeBytes(victim, "precious");
    ASSERT_TRUE(QFile::link(victim, program.filePath(QStringLiteral("tmp.bmp"))));
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    f.Cmdreduire->click();
    f.finishReductions();
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo(program.filePath(QStringLiteral("tmp.bmp"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outputPath(QStringLiteral("Tasmira 1.jpg"))));
}

// Three reductions check how the two boxes set the quality recorded in converter calls 0, 1 and 2.
TEST_F(Reduce, QualityBoxesChooseSeventyFiveOrFifty) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));

    // The click lands at (5, 5) inside the widget, so it reaches the box itself. Checking Check2
    // clears Check1 and sets the quality to 50.
    QTest::mouseClick(f.Check2, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(f.Check2->isChecked());
    EXPECT_FALSE(f.Check1->isChecked());
    EXPECT_EQ(f.state().intQualite, 50);
    f.Cmdreduire->click();
    f.finishReductions();

    // Turning off the box that is on keeps the quality.
    QTest::mouseClick(f.Check2, Qt::LeftButton, {}, QPoint(5, 5));
    // Both boxes are now off, yet the second call still gets 50: clearing a box leaves the last
    // quality in force.
    EXPECT_FALSE(f.Check1->isChecked() || f.Check2->isChecked());
    f.Cmdreduire->click();
    f.finishReductions();

    // Checking Check1 sets 75 again and clears Check2.
    QTest::mouseClick(f.Check1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(f.Check1->isChecked());
    EXPECT_FALSE(f.Check2->isChecked());
    f.Cmdreduire->click();
    f.finishReductions();

    // Files 1 and 3 come from the same photo at qualities 50 and 75, so their sizes can be
    // compared directly.
    ASSERT_EQ(converter->calls.size(), 3u);
    EXPECT_EQ(converter->calls[0].quality, 50);
    EXPECT_EQ(converter->calls[1].quality, 50);
    EXPECT_EQ(converter->calls[2].quality, 75);
    // Quality 50 makes the smaller file.
    EXPECT_LT(QFileInfo(outputPath(QStringLiteral("Tasmira 1.jpg"))).size(),
              QFileInfo(outputPath(QStringLiteral("Tasmira 3.jpg"))).size());
}

// One row of the title table: a readable case name, the title typed into Text1, and the single
// file it must produce.
struct TitleCase {
    const char* name;
    QString title;
    // An empty file name means the title must be refused.
    QString file;  // empty: refused
};

// Google Test uses this to print a failing parameter as its case name and title, instead of the
// struct's raw bytes.
void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.name << ": " << c.title;
}

class Titles : public Reduce, public ::testing::WithParamInterface<TitleCase> {};

// The folder listing includes hidden entries, so a temporary file left behind by a refused or
// finished reduction would also make the list differ.
TEST_P(Titles, NameTheFileOrAreRefusedWithNothingWritten) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    f.Text1->setText(GetParam().title);
    f.Cmdreduire->click();
    f.finishReductions();
    const QStringList written =
        QDir(photos.filePath(QStringLiteral("Tasmira"))).entryList(QDir::Files | QDir::Hidden);
    // A refused title stops everything before the converter: no call, no sound, and a red status
    // beginning with "Titre".
    if (GetParam().file.isEmpty()) {
        EXPECT_TRUE(written.isEmpty()) << ::testing::PrintToString(written);
        EXPECT_TRUE(converter->calls.empty());
        EXPECT_TRUE(sound.played.empty());
        EXPECT_TRUE(f.LblTailleOct->text().startsWith(QStringLiteral("Titre")));
        EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
        // Nothing escaped the output folder either.
        EXPECT_EQ(QDir(photos.path()).entryList(QDir::Files), QStringList{"a.jpg"});
    } else {
        // An accepted title yields exactly one file, with the expected name, and one sound.
        EXPECT_EQ(written, QStringList{GetParam().file});
        EXPECT_EQ(sound.played.size(), 1u);
    }
}

// The file name is the title, a space, the number and ".jpg", with no trimming. An empty title
// therefore gives " 1.jpg", and "  vacances " gives "  vacances  1.jpg". Slashes, backslashes,
// "..", control characters, an embedded NUL and a 300-character title are all refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Titles,
    ::testing::Values(TitleCase{"empty", QString(), QStringLiteral(" 1.jpg")},
                      TitleCase{
                          "accents_and_scripts",
                          QStringLiteral("\u00c9t\u00e9 \u00e0 K\u00f6ln \u65e5\u672c"),
                          QStringLiteral("\u00c9t\u00e9 \u00e0 K\u00f6ln \u65e5\u672c 1.jpg")},
                      TitleCase{"blanks_kept", QStringLiteral("  vacances "),
                                QStringLiteral("  vacances  1.jpg")},
                      TitleCase{"escaping_with_slashes", QStringLiteral("../a"), QString()},
                      TitleCase{"backslash", QStringLiteral("a\\b"), QString()},
                      TitleCase{"dot_dot", QStringLiteral(".."), QString()},
                      // A NUL would cut the name at "Tasmira" and replace an
                      // existing file of that name.
                      TitleCase{"nul", QString::fromUtf16(u"Tasmira\0x", 9), QString()},
                      TitleCase{"line_feed", QStringLiteral("a\nb"), QString()},
                      TitleCase{"c1_control", QStringLiteral("a\u0085b"), QString()},
                      TitleCase{"too_long", QString(300, QLatin1Char('x')), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// Forcing -5 from the converter makes the status say that the reduced file could not be written.
// There is no sound, varRetour holds -5, the cursor is restored, and no output file exists.
TEST_F(Reduce, AConverterFailureIsReportedWithoutTheSound) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    converter->forcedResult = -5;
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("\u00c9chec de la r\u00e9duction 1 : \u00e9criture du fichier "
                             "r\u00e9duit impossible"));
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_TRUE(sound.played.empty());
    EXPECT_EQ(f.state().varRetour, -5);
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(QFileInfo::exists(outputPath(QStringLiteral("Tasmira 1.jpg"))));
}

// The output folder is removed after the photo is selected. The reduction finds it missing and
// stops before calling the converter.
TEST_F(Reduce, AMissingOutputFolderFailsWithAMessage) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    ASSERT_TRUE(QDir(photos.filePath(QStringLiteral("Tasmira"))).removeRecursively());
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("\u00c9chec de la r\u00e9duction 1 : dossier Tasmira absent "
                             "(carte retir\u00e9e ?)"));
    EXPECT_TRUE(converter->calls.empty());
    EXPECT_TRUE(sound.played.empty());
}

// A file named Tasmira where the output folder should be: it stays, and the
// reduction says what blocks it.
TEST_F(Reduce, AFileNamedTasmiraSaysWhatBlocksTheFolder) {
    // A plain file named Tasmira sits where the output folder belongs. It is neither replaced nor
    // altered, and the status names it as the obstacle.
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    writeBytes(photoPath(QStringLiteral("Tasmira")), "a file");
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("\u00c9chec de la r\u00e9duction 1 : un fichier nomm\u00e9 Tasmira "
                             "bloque le dossier"));
    EXPECT_EQ(fileContents(photoPath(QStringLiteral("Tasmira"))), QByteArray("a file"));
}

// A title with a character that a memory card's file system refuses (here
// ":" on FAT and exFAT): the reduction says so rather than failing dumbly.
class CardTitle : public Reduce, public ::testing::WithParamInterface<CardKind> {};

// The form is built on the card's top folder. A title with ":" must be rejected with a message
// that lists the characters such cards refuse, and the card's Tasmira folder must hold nothing
// afterwards.
TEST_P(CardTitle, ACharacterTheCardRefusesIsNamed) {
    CardVolume card(GetParam());
    MOUNT_CARD_OR_SKIP(card);
    writePicture(card.top() + QStringLiteral("/a.jpg"), 40, 30);
    form = std::make_unique<Form1>(services(), card.top());
    form->setProgramDirectory(program.path());
    form->setWorkingFolder(program.path());
    select(QStringLiteral("a.jpg"));
    form->Text1->setText(QStringLiteral("Vacances: Nice"));
    form->Cmdreduire->click();
    form->finishReductions();
    EXPECT_EQ(form->LblTailleOct->text(),
              QStringLiteral("\u00c9chec de la r\u00e9duction 1 : titre refus\u00e9 par la carte "
                             "(ni : ? * \" < > |)"));
    EXPECT_EQ(everythingUnder(card.top() + QStringLiteral("/Tasmira")), QStringList{});
    // The form is a fixture member while the card is local. Resetting it here destroys the form
    // while the card is still mounted.
    form.reset();
}

INSTANTIATE_TEST_SUITE_P(Cards, CardTitle, ::testing::Values(CardKind::ExFat, CardKind::Fat),
                         [](const auto& info) { return std::string(cardName(info.param)); });

// A write-protected card (a volume mounted read-only) without a Tasmira
// folder yet: the selection could not make it, and the reduction says why.
TEST_F(Reduce, AWriteProtectedCardWithoutItsFolderSaysSo) {
    // Mounting needs root, so other users skip the test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a volume";
    QTemporaryDir mountPoint;
    const QString card = mountPoint.path();
    // A 4 MB tmpfs stands in for the card. The photo is written to it before the volume is
    // remounted read-only, so the selection finds a photo but cannot create the Tasmira folder.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=4m", "tmpfs", card}),
        0);
    // Its destructor unmounts the volume when the test's scope ends, including when an ASSERT
    // returns early.
    struct Unmount {
        QString at;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {at}); }
    } unmount{card};
    writePicture(card + QStringLiteral("/a.jpg"), 40, 30);
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {"-o", "remount,ro", card}), 0);
    form = std::make_unique<Form1>(services(), card);
    form->setProgramDirectory(program.path());
    form->setWorkingFolder(program.path());
    select(QStringLiteral("a.jpg"));
    form->Cmdreduire->click();
    form->finishReductions();
    EXPECT_EQ(form->LblTailleOct->text(),
              QStringLiteral("\u00c9chec de la r\u00e9duction 1 : carte prot\u00e9g\u00e9e en "
                             "\u00e9criture, dossier Tasmira non cr\u00e9\u00e9"));
    // The form goes before the unmount runs, so nothing still refers to the volume when it is
    // unmounted.
    form.reset();
}

// A photo selected whose output name is already taken by an earlier file,
// reduced with a trash that refuses it. (Where the earlier file goes when a
// trash takes it: earlier_file_tests.cpp.)
class EarlierFile : public Reduce {
protected:
    // Swaps in a FolderTrash that refuses every file, puts an earlier file at the name the
    // reduction will take, then runs one reduction. The mkdir result is ignored, since the folder
    // may already exist.
    Form1& reduceOverARefusingTrash() {
        auto trash = std::make_unique<FolderTrash>(trashDir.path());
        trash->refuse = true;
        files = std::move(trash);
        addPhoto(QStringLiteral("a.jpg"), 40, 30);
        QDir(photos.path()).mkdir(QStringLiteral("Tasmira"));
        writeBytes(outputPath(QStringLiteral("Tasmira 1.jpg")), "from an earlier run");
        Form1& f = makeForm();
        select(QStringLiteral("a.jpg"));
        f.Cmdreduire->click();
        f.finishReductions();
        return f;
    }
    QTemporaryDir trashDir;
};

// The converter ran once, so a new file was made. It is gone again, with no hidden temporary left:
// the earlier file keeps its name and its bytes, the status reports failure, and no sound plays.
TEST_F(EarlierFile, ThatCannotGoToTheTrashIsKeptAndNothingIsWritten) {
    Form1& f = reduceOverARefusingTrash();
    EXPECT_EQ(fileContents(outputPath(QStringLiteral("Tasmira 1.jpg"))),
              QByteArray("from an earlier run"));
    // The new file was made, and is gone again: nothing but the earlier one.
    EXPECT_EQ(converter->calls.size(), 1u);
    EXPECT_EQ(
        QDir(photos.filePath(QStringLiteral("Tasmira"))).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("Tasmira 1.jpg")});
    EXPECT_TRUE(
        f.LblTailleOct->text().startsWith(QStringLiteral("\u00c9chec de la r\u00e9duction 1")));
    EXPECT_TRUE(sound.played.empty());
}

// Two single reductions of the same photo bring intCompteur to 2. Clicking Option2 and reducing
// starts a pass, which runs while Timer1 is active; the test waits for the timer to stop. Back on
// Option1, the next reduction takes number 1 again. The call list is cleared first, so the count
// covers only that reduction.
TEST_F(Reduce, TheCounterRestartsAtOneAfterAPass) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    f.Cmdreduire->click();
    f.finishReductions();
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.state().intCompteur, 2);
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    f.Cmdreduire->click();
    f.finishReductions();
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));
    QTest::mouseClick(f.Option1, Qt::LeftButton, {}, QPoint(5, 5));
    converter->calls.clear();
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("1"));
    ASSERT_EQ(converter->calls.size(), 1u);
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    // The same photo made again under number 1 leaves the file there; no
    // third number is taken.
    EXPECT_EQ(everythingUnder(photos.filePath(QStringLiteral("Tasmira"))),
              (QStringList{"Tasmira 1.jpg", "Tasmira 2.jpg"}));
}

// ---------------------------------------------------------------- reasons

struct ReasonCase {
    // A readable name that also becomes the test's name.
    const char* name;
    // The outcome given to rules::reductionResult; {} is a success.
    ReductionOutcome outcome;
    const char* text;  // what the status line says of reduction 4
};

// This suite needs no form: it calls the rules functions directly.
class FailureWords : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FailureWords, EachFailureSaysItsReasonAfterTodaysWords) {
    // The expected text is UTF-8 in the source, so it is converted with fromUtf8 before the
    // comparison.
    EXPECT_EQ(rules::reductionResult(4, GetParam().outcome), QString::fromUtf8(GetParam().text));
}

using Step = ReductionStep;
using platform::TrashFailure;
// Only fills the outcome's path; the expected words never include it.
const QString kSomewhere = QStringLiteral("/home/u/photos/Tasmira/Tasmira 4.jpg");

// The error number often decides the words more than the step does. ENOSPC or EDQUOT means a full
// disk at conversion, placing or flush; EROFS and EACCES both mean a read-only folder. ENOENT
// reads three different ways: as a missing output folder, a vanished folder or a lost new file.
// Trash failures end with the words saying the existing file was kept, and the two title cases
// stand alone without the failure prefix.
INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureWords,
    ::testing::Values(
        ReasonCase{"Written", {}, "Réduction 4 effectuée"},
        ReasonCase{"NoPhoto", ReductionOutcome::fail(Step::NoPhoto),
                   "Échec de la réduction 4 : aucune photo chargée"},
        ReasonCase{
            "DiskFullWhileConverting",
            ReductionOutcome::fail(Step::Conversion, ENOSPC, kSomewhere, BMP2JPG_ERR_OUTPUT_WRITE),
            "Échec de la réduction 4 : disque plein"},
        ReasonCase{"QuotaWhilePlacing", ReductionOutcome::fail(Step::Placing, EDQUOT, kSomewhere),
                   "Échec de la réduction 4 : disque plein"},
        ReasonCase{
            "ReadOnlyVolume",
            ReductionOutcome::fail(Step::Conversion, EROFS, kSomewhere, BMP2JPG_ERR_OUTPUT_WRITE),
            "Échec de la réduction 4 : dossier en lecture seule"},
        ReasonCase{"NoRightsOnTheFolder", ReductionOutcome::fail(Step::Placing, EACCES, kSomewhere),
                   "Échec de la réduction 4 : dossier en lecture seule"},
        ReasonCase{"FlushOfTheNewFileFails",
                   ReductionOutcome::fail(Step::KeptMetadata, EIO, kSomewhere),
                   "Échec de la réduction 4 : erreur d'écriture sur le support (carte retirée ?)"},
        ReasonCase{"FlushOfTheFolderFailsWithIo",
                   ReductionOutcome::fail(Step::Flush, EIO, kSomewhere),
                   "Échec de la réduction 4 : erreur d'écriture sur le support (carte retirée ?)"},
        ReasonCase{"FlushOfTheFolderOnAFullDisk",
                   ReductionOutcome::fail(Step::Flush, ENOSPC, kSomewhere),
                   "Échec de la réduction 4 : disque plein"},
        ReasonCase{"FlushOfTheFolderReadOnly",
                   ReductionOutcome::fail(Step::Flush, EROFS, kSomewhere),
                   "Échec de la réduction 4 : dossier en lecture seule"},
        ReasonCase{"FlushWithoutAnError", ReductionOutcome::fail(Step::Flush, 0, kSomewhere),
                   "Échec de la réduction 4 : écriture sur le disque non confirmée"},
        ReasonCase{"CardPulledOut", ReductionOutcome::fail(Step::Placing, ENODEV, kSomewhere),
                   "Échec de la réduction 4 : carte ou disque retiré"},
        ReasonCase{"OutputFolderGone",
                   ReductionOutcome::fail(Step::OutputFolder, ENOENT, kSomewhere),
                   "Échec de la réduction 4 : dossier Tasmira absent (carte retirée ?)"},
        ReasonCase{"PhotoFolderGone",
                   ReductionOutcome::fail(Step::KeptMetadata, ENOENT, kSomewhere),
                   "Échec de la réduction 4 : dossier disparu (carte retirée ?)"},
        ReasonCase{"NewFileLost", ReductionOutcome::fail(Step::Placing, ENOENT, kSomewhere),
                   "Échec de la réduction 4 : le fichier réduit a disparu avant de prendre son "
                   "nom"},
        ReasonCase{"AFileNamedTasmira",
                   ReductionOutcome::fail(Step::OutputFolder, ENOTDIR, kSomewhere),
                   "Échec de la réduction 4 : un fichier nommé Tasmira bloque le dossier"},
        ReasonCase{"WriteProtectedCard",
                   ReductionOutcome::fail(Step::OutputFolder, EROFS, kSomewhere),
                   "Échec de la réduction 4 : carte protégée en écriture, dossier Tasmira non "
                   "créé"},
        ReasonCase{"TitleACardRefuses",
                   ReductionOutcome::fail(Step::Conversion, EINVAL,
                                          "/media/u/CARD/Tasmira/Noël: Paris 4.jpg",
                                          BMP2JPG_ERR_OUTPUT_WRITE),
                   "Échec de la réduction 4 : titre refusé par la carte (ni : ? * \" < > |)"},
        ReasonCase{"ConverterOutOfMemory",
                   ReductionOutcome::fail(Step::Conversion, 0, {}, BMP2JPG_ERR_NO_MEMORY),
                   "Échec de la réduction 4 : mémoire insuffisante"},
        ReasonCase{
            "ConverterFindsTheBitmapDamaged",
            ReductionOutcome::fail(Step::Conversion, 0, kSomewhere, BMP2JPG_ERR_INPUT_DAMAGED),
            "Échec de la réduction 4 : image de travail endommagée"},
        ReasonCase{"CacheUnwritable",
                   ReductionOutcome::fail(Step::WorkingBitmap, EACCES, "/c/tasmira/tmp.bmp"),
                   "Échec de la réduction 4 : cache non inscriptible"},
        ReasonCase{"CacheOnAFullDisk",
                   ReductionOutcome::fail(Step::WorkingBitmap, ENOSPC, "/c/tasmira/tmp.bmp"),
                   "Échec de la réduction 4 : disque plein"},
        ReasonCase{"NoHomeForTheCache", ReductionOutcome::fail(Step::WorkingBitmap),
                   "Échec de la réduction 4 : pas de dossier personnel"},
        ReasonCase{"NoHomeForTheTrash",
                   ReductionOutcome::fail(Step::Trash, 0, {}, int(TrashFailure::NoTrash)),
                   "Échec de la réduction 4 : pas de dossier personnel, fichier existant gardé"},
        ReasonCase{"TrashBlocked",
                   ReductionOutcome::fail(Step::Trash, 0, kSomewhere, int(TrashFailure::NoTrash)),
                   "Échec de la réduction 4 : pas de corbeille, fichier existant gardé"},
        ReasonCase{"TrashFull",
                   ReductionOutcome::fail(Step::Trash, ENOSPC, kSomewhere, int(TrashFailure::Full)),
                   "Échec de la réduction 4 : corbeille pleine, fichier existant gardé"},
        ReasonCase{
            "TrashOnAnotherVolume",
            ReductionOutcome::fail(Step::TrashCopy, EIO, kSomewhere, int(TrashFailure::Other)),
            "Échec de la réduction 4 : corbeille sur un autre volume, copie impossible, "
            "fichier existant gardé"},
        ReasonCase{"TrashWithoutReason",
                   ReductionOutcome::fail(Step::Trash, 0, kSomewhere, int(TrashFailure::Other)),
                   "Échec de la réduction 4 : fichier existant gardé"},
        ReasonCase{"ForeignLink",
                   ReductionOutcome::fail(Step::OutputLink, 0, kSomewhere,
                                          int(platform::OutputFolderTrust::ForeignLink)),
                   "Échec de la réduction 4 : lien Tasmira d'un autre utilisateur"},
        ReasonCase{
            "BadTitleSaidAlone",
            ReductionOutcome::fail(Step::Title, 0, {}, int(rules::TitleCheck::BadCharacters)),
            "Titre non valide (ni / ni \\, ni . ou ..)"},
        ReasonCase{"TitleTooLongSaidAlone",
                   ReductionOutcome::fail(Step::Title, 0, {}, int(rules::TitleCheck::TooLong)),
                   "Titre trop long pour un nom de fichier"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every step a reduction can fail at has its words, so that no failure is
// shown without its reason: a step added without them fails here.
class EveryStep : public ::testing::TestWithParam<ReductionStep> {};

// Each step, given only a path and no error, must have its own reason and a result different from
// the bare reductionFailed(4). Its name must not be the "step-" fallback, and its log line must
// start with the step's name. Dropped is exempt from the log check because its log line is empty.
TEST_P(EveryStep, HasWordsOfItsOwnAndALogLine) {
    const ReductionOutcome outcome = ReductionOutcome::fail(GetParam(), 0, kSomewhere);
    EXPECT_FALSE(rules::failureReason(outcome).isEmpty());
    EXPECT_NE(rules::reductionResult(4, outcome), rules::reductionFailed(4));
    EXPECT_FALSE(stepName(GetParam()).startsWith(QStringLiteral("step-")));
    if (GetParam() != Step::Dropped) {
        EXPECT_TRUE(
            failureLogLine(4, outcome)
                .startsWith(QStringLiteral("reduction 4 failed at ") + stepName(GetParam())));
    }
}

// The list starts after the first entry of kAllReductionSteps, so that entry is not tested.
INSTANTIATE_TEST_SUITE_P(Steps, EveryStep,
                         ::testing::ValuesIn(std::begin(kAllReductionSteps) + 1,
                                             std::end(kAllReductionSteps)),
                         [](const auto& info) {
                             // Step names contain dashes, which Google Test does not accept in
                             // test names, so they are replaced with underscores.
                             std::string name = stepName(info.param).toStdString();
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// Every code the converter defines (those its own message table knows) has
// French words of its own; a code added to the converter without them fails
// here.
TEST(ConverterCodes, EachHasWordsOfItsOwn) {
    // Codes -1 down to -200 are scanned. A code is counted only when the converter's own table has
    // a message for it, meaning anything other than "unknown result".
    const QString unknown = rules::converterReason(-999);
    QSet<QString> seen;
    int codes = 0;
    for (int code = -1; code >= -200; --code) {
        if (std::strcmp(bmp2jpgErrorMessage(int16_t(code)), "unknown result") == 0) continue;
        ++codes;
        const QString words =
            rules::failureReason(ReductionOutcome::fail(Step::Conversion, 0, kSomewhere, code));
        EXPECT_FALSE(words.isEmpty()) << code;
        // This builds the generic words that would be shown for this code. For code -6 it is
        // converterReason(-999) with "-999" replaced by "-6". converterReason is called again each
        // time because replace changes the string it is called on, which would spoil the saved
        // `unknown`.
        EXPECT_NE(words, rules::converterReason(-999).replace(QStringLiteral("-999"),
                                                              QString::number(code)))
            << code << ": " << bmp2jpgErrorMessage(int16_t(code));
        // No two known codes may share the same words.
        EXPECT_FALSE(seen.contains(words)) << code << " shares its words";
        seen.insert(words);
    }
    // At least seven codes must be known, so an empty or shrunken table cannot pass.
    EXPECT_GE(codes, 7);
    EXPECT_FALSE(unknown.isEmpty());
}

// A failed reduction's log line names the step, the error and its text, the
// path and the converter's code with the converter's own words.
TEST(FailureLog, OneLineWithEverythingABugReportNeeds) {
    // A full line gives the step name, the error's symbol with its strerror text, the quoted path,
    // and the converter result with the converter's own message.
    ReductionOutcome outcome = ReductionOutcome::fail(Step::Flush, EIO, kSomewhere);
    outcome.converterResult = 0;
    EXPECT_EQ(failureLogLine(4, outcome),
              QStringLiteral("reduction 4 failed at flush: EIO (%1), path "
                             "\"/home/u/photos/Tasmira/Tasmira 4.jpg\", converter 0 (the JPEG "
                             "file was written)")
                  .arg(QString::fromLocal8Bit(std::strerror(EIO))));
    // With no error number and no path, those parts are left out, and the line goes straight from
    // the step to the converter's -6.
    outcome = ReductionOutcome::fail(Step::Conversion, 0, {}, BMP2JPG_ERR_NO_MEMORY);
    outcome.converterResult = BMP2JPG_ERR_NO_MEMORY;
    EXPECT_EQ(failureLogLine(7, outcome),
              QStringLiteral("reduction 7 failed at conversion, converter -6 (not enough memory)"));
    // A success and a dropped reduction write no log line at all.
    EXPECT_TRUE(failureLogLine(1, ReductionOutcome()).isEmpty());
    EXPECT_TRUE(failureLogLine(1, ReductionOutcome::fail(Step::Dropped)).isEmpty());
}

// passDone leaves out the failure count and the reason when nothing failed, even if a reason is
// given. With one failure and no reason there is no colon, and two failures take the plural
// ECHECS. The REDUCTIONS count stays plural even at 1.
TEST(PassWords, TheEndOfAPassKeepsItsWordsAndTheFirstReasonFollows) {
    EXPECT_EQ(rules::passDone(3, 0, rules::kDiskFull), QStringLiteral("3 REDUCTIONS EFFECTUEES"));
    EXPECT_EQ(rules::passDone(2, 1), QStringLiteral("2 REDUCTIONS EFFECTUEES, 1 ECHEC"));
    EXPECT_EQ(rules::passDone(1, 2, rules::kDiskFull),
              QStringLiteral("1 REDUCTIONS EFFECTUEES, 2 ECHECS : disque plein"));
}

TEST_F(Reduce, AFullDiskIsSaidInTheStatusLine) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    // The converter fails as on a disk that fills up, with the system's
    // error number left set.
    converter->forcedResult = -5;
    // The hook sets errno just before the converter returns -5. The status then reports a full
    // disk rather than the generic write failure that -5 alone produces.
    converter->beforeCall = [](int) { errno = ENOSPC; };
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("\u00c9chec de la r\u00e9duction 1 : disque plein"));
    EXPECT_TRUE(sound.played.empty());
    EXPECT_FALSE(QFileInfo::exists(outputPath(QStringLiteral("Tasmira 1.jpg"))));
}

}  // namespace
}  // namespace tasmira::test

// Reducing the selected photo: numbered files of the target size in the
// output sub-folder, the quality boxes, the status texts and the sound, and
// every way a reduction can fail without losing or mislabelling a file.
#include "form_fixture.h"
#include "reduction/rules.h"

#include <QImageReader>
#include <QTest>

#include <cerrno>

namespace tasmira::test {
namespace {

using Reduce = FormFixture;

QSize jpegSize(const QString& path) {
    QImageReader r(path);
    if (r.format() != "jpeg") return {};
    return r.size();
}

TEST_F(Reduce, TwoSingleReductionsWriteFilesOneAndTwo) {
    addPhoto(QStringLiteral("paysage.jpg"), 160, 120);
    addPhoto(QStringLiteral("portrait.jpg"), 120, 160);
    Form1& f = makeForm();
    f.show();

    select(QStringLiteral("paysage.jpg"));
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("1"));
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_EQ(jpegSize(outputPath(QStringLiteral("Tasmira 1.jpg"))), QSize(640, 480));
    EXPECT_EQ(f.state().varRetour, 0);

    select(QStringLiteral("portrait.jpg"));
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.TxtNbr->text(), QStringLiteral("2"));
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 2 effectu\u00e9e"));
    EXPECT_EQ(jpegSize(outputPath(QStringLiteral("Tasmira 2.jpg"))), QSize(480, 640));

    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
    ASSERT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(sound.played[0], program.filePath(QStringLiteral("son")));
    ASSERT_EQ(converter->calls.size(), 2u);
    EXPECT_EQ(converter->calls[0].quality, 75);
    EXPECT_EQ(converter->calls[1].width, 480);
    EXPECT_EQ(converter->calls[1].height, 640);
}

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
    EXPECT_EQ(kept.depth(), 32);  // read back by Qt as RGB32 from 24 bits
    // Same pixels as the photo (lossless path).
    const QImage photo = f.ImgInter->picture();
    for (const QPoint p : {QPoint(0, 0), QPoint(149, 0), QPoint(0, 99), QPoint(75, 50)})
        EXPECT_EQ(kept.pixel(p) & 0xFFFFFF, photo.pixel(p) & 0xFFFFFF);
}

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

TEST_F(Reduce, QualityBoxesChooseSeventyFiveOrFifty) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));

    QTest::mouseClick(f.Check2, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(f.Check2->isChecked());
    EXPECT_FALSE(f.Check1->isChecked());
    EXPECT_EQ(f.state().intQualite, 50);
    f.Cmdreduire->click();
    f.finishReductions();

    // Turning off the box that is on keeps the quality.
    QTest::mouseClick(f.Check2, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(f.Check1->isChecked() || f.Check2->isChecked());
    f.Cmdreduire->click();
    f.finishReductions();

    QTest::mouseClick(f.Check1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(f.Check1->isChecked());
    EXPECT_FALSE(f.Check2->isChecked());
    f.Cmdreduire->click();
    f.finishReductions();

    ASSERT_EQ(converter->calls.size(), 3u);
    EXPECT_EQ(converter->calls[0].quality, 50);
    EXPECT_EQ(converter->calls[1].quality, 50);
    EXPECT_EQ(converter->calls[2].quality, 75);
    // Quality 50 makes the smaller file.
    EXPECT_LT(QFileInfo(outputPath(QStringLiteral("Tasmira 1.jpg"))).size(),
              QFileInfo(outputPath(QStringLiteral("Tasmira 3.jpg"))).size());
}

struct TitleCase {
    const char* name;
    QString title;
    QString file;  // empty: refused
};

void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.name << ": " << c.title;
}

class Titles : public Reduce, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Titles, NameTheFileOrAreRefusedWithNothingWritten) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    f.Text1->setText(GetParam().title);
    f.Cmdreduire->click();
    f.finishReductions();
    const QStringList written =
        QDir(photos.filePath(QStringLiteral("Tasmira"))).entryList(QDir::Files | QDir::Hidden);
    if (GetParam().file.isEmpty()) {
        EXPECT_TRUE(written.isEmpty()) << ::testing::PrintToString(written);
        EXPECT_TRUE(converter->calls.empty());
        EXPECT_TRUE(sound.played.empty());
        EXPECT_TRUE(f.LblTailleOct->text().startsWith(QStringLiteral("Titre")));
        EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
        // Nothing escaped the output folder either.
        EXPECT_EQ(QDir(photos.path()).entryList(QDir::Files), QStringList{"a.jpg"});
    } else {
        EXPECT_EQ(written, QStringList{GetParam().file});
        EXPECT_EQ(sound.played.size(), 1u);
    }
}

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

TEST_F(Reduce, AConverterFailureIsReportedWithoutTheSound) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    converter->forcedResult = -5;
    f.Cmdreduire->click();
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("\u00c9chec de la r\u00e9duction 1"));
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_TRUE(sound.played.empty());
    EXPECT_EQ(f.state().varRetour, -5);
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(QFileInfo::exists(outputPath(QStringLiteral("Tasmira 1.jpg"))));
}

TEST_F(Reduce, AMissingOutputFolderFailsWithAMessage) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    ASSERT_TRUE(QDir(photos.filePath(QStringLiteral("Tasmira"))).removeRecursively());
    f.Cmdreduire->click();  // the real converter cannot write there
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("\u00c9chec de la r\u00e9duction 1"));
    EXPECT_LT(*f.state().varRetour, 0);
    EXPECT_TRUE(sound.played.empty());
}

// A photo selected whose output name is already taken by an earlier file,
// reduced with a trash that refuses it. (Where the earlier file goes when a
// trash takes it: earlier_file_tests.cpp.)
class EarlierFile : public Reduce {
protected:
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
    const char* name;
    ReductionOutcome outcome;
    const char* text;  // what the status line says of reduction 4
};

class FailureWords : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FailureWords, EachFailureSaysItsReasonAfterTodaysWords) {
    EXPECT_EQ(rules::reductionResult(4, GetParam().outcome), QString::fromUtf8(GetParam().text));
}

using Step = ReductionStep;
using platform::TrashFailure;
const QString kSomewhere = QStringLiteral("/home/u/photos/Tasmira/Tasmira 4.jpg");

INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureWords,
    ::testing::Values(
        ReasonCase{"Written", {}, "Réduction 4 effectuée"},
        ReasonCase{"NoPhoto", ReductionOutcome::fail(Step::NoPhoto), "Échec de la réduction 4"},
        ReasonCase{"DiskFullWhileConverting",
                   ReductionOutcome::fail(Step::Conversion, ENOSPC, kSomewhere, -5),
                   "Échec de la réduction 4 : disque plein"},
        ReasonCase{"QuotaWhilePlacing", ReductionOutcome::fail(Step::Placing, EDQUOT, kSomewhere),
                   "Échec de la réduction 4 : disque plein"},
        ReasonCase{"ReadOnlyVolume",
                   ReductionOutcome::fail(Step::Conversion, EROFS, kSomewhere, -5),
                   "Échec de la réduction 4 : dossier en lecture seule"},
        ReasonCase{"NoRightsOnTheFolder", ReductionOutcome::fail(Step::Placing, EACCES, kSomewhere),
                   "Échec de la réduction 4 : dossier en lecture seule"},
        ReasonCase{"FlushOfTheNewFileFails",
                   ReductionOutcome::fail(Step::KeptMetadata, EIO, kSomewhere),
                   "Échec de la réduction 4"},
        ReasonCase{"ConverterOutOfMemory", ReductionOutcome::fail(Step::Conversion, 0, {}, -6),
                   "Échec de la réduction 4 : mémoire insuffisante"},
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

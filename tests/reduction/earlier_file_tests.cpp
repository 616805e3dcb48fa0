// An earlier file under the output's name is never lost: the new file is
// made whole first, and only then does the earlier one go to the trash. A
// reduction that fails at any point leaves the earlier file where it was,
// and no partial file; a trash that cannot be had writes nothing anywhere.
#include "form_fixture.h"
#include "scoped_env.h"

#include <QDirIterator>
#include <QImageReader>
#include <QTest>

#include <functional>
#include <optional>

namespace tasmira::test {
namespace {

const QString kEarlier = QStringLiteral("from an earlier run");

// The real converter, which writes part of the file and then fails, as on a
// disk that fills up during the write.
class FailsHalfWay : public RecordingConverter {
public:
    int16_t convert(const QString& bitmap, const QString& jpeg, int16_t quality, int16_t width,
                    int16_t height) override {
        calls.push_back({bitmap, jpeg, quality, width, height});
        QFile out(jpeg);
        if (out.open(QIODevice::WriteOnly)) out.write(QByteArray(4096, '\xff'));
        return -5;
    }
};

// The real file system, on which the finished file vanishes once the
// earlier one is in the trash, so that it cannot take the name.
class LosesTheNewFile : public platform::FileSystem {
public:
    platform::TrashResult keepInTrash(const QString& path) override {
        platform::TrashResult moved = FileSystem::keepInTrash(path);
        const QDir folder = QFileInfo(path).dir();
        for (const QString& name :
             folder.entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden))
            QFile::remove(folder.filePath(name));
        return moved;
    }
};

// A window on a folder whose output sub-folder already holds "Tasmira 1.jpg",
// with a desktop trash of its own.
class KeepEarlier : public FormFixture {
public:
    // How a failure is staged: a converter or a file system of the test's.
    void useConverter(std::unique_ptr<RecordingConverter> c) { converter = std::move(c); }
    void useFiles(std::unique_ptr<platform::FileSystem> f) { files = std::move(f); }
    void forceResult(int16_t r) { converter->forcedResult = r; }
    // The desktop's data folder (and so its trash) moved to a place below
    // the test's data folder, which need not exist yet.
    void moveDataHome(const QString& below) {
        movedDataHome.emplace("XDG_DATA_HOME", QFile::encodeName(data.filePath(below)));
    }

    QTemporaryDir data;

protected:
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(data.isValid());
        addPhoto(QStringLiteral("a.jpg"), 160, 120);
        ASSERT_TRUE(QDir(photos.path()).mkdir(QStringLiteral("Tasmira")));
        writeBytes(outputPath(QStringLiteral("Tasmira 1.jpg")), kEarlier.toUtf8());
    }
    QString trash() const { return data.filePath(QStringLiteral("Trash")); }
    // What the trash holds: the trashed files and their records.
    QStringList trashed() const {
        QStringList all;
        for (const QString& sub : {QStringLiteral("/files"), QStringLiteral("/info")})
            for (const QString& name : everythingUnder(trash() + sub)) all << sub + '/' + name;
        return all;
    }
    QStringList outputFolder() const { return everythingUnder(photos.filePath("Tasmira")); }

    ScopedEnv dataHome{"XDG_DATA_HOME", QFile::encodeName(data.path())};
    std::optional<ScopedEnv> movedDataHome;
};

struct FailureCase {
    const char* name;
    std::function<void(KeepEarlier&)> stage;
    const char* status;  // what LblTailleOct says
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class AFailedReduction : public KeepEarlier, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AFailedReduction, LeavesTheEarlierFileInPlaceAndNoPartialFile) {
    GetParam().stage(*this);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
    f.finishReductions();

    EXPECT_EQ(f.LblTailleOct->text(), QString::fromUtf8(GetParam().status));
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_TRUE(sound.played.empty());
    EXPECT_EQ(fileContents(outputPath(QStringLiteral("Tasmira 1.jpg"))), kEarlier.toUtf8());
    EXPECT_EQ(outputFolder(), QStringList{QStringLiteral("Tasmira 1.jpg")});
    EXPECT_EQ(trashed(), QStringList{});
    EXPECT_EQ(everythingUnder(photos.path()),
              (QStringList{"Tasmira", "Tasmira/Tasmira 1.jpg", "a.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AFailedReduction,
    ::testing::Values(
        FailureCase{"conversion_fails", [](KeepEarlier& t) { t.forceResult(-5); },
                    "Échec de la réduction 1 : écriture du fichier réduit impossible"},
        FailureCase{"conversion_fails_after_writing_part",
                    [](KeepEarlier& t) { t.useConverter(std::make_unique<FailsHalfWay>()); },
                    "Échec de la réduction 1 : écriture du fichier réduit impossible"},
        FailureCase{"new_file_lost_before_taking_the_name",
                    [](KeepEarlier& t) { t.useFiles(std::make_unique<LosesTheNewFile>()); },
                    "Échec de la réduction 1 : le fichier réduit a disparu avant de prendre son "
                    "nom"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the earlier file goes when a reduction succeeds: into a trash, whole
// and only there; the new file takes its name.
struct TrashCase {
    const char* name;
    std::function<void(KeepEarlier&)> stage;
    // Everything under the test's data folder afterwards, and the earlier
    // file's place in it.
    QStringList everything;
    QString trashed;
};

void PrintTo(const TrashCase& c, std::ostream* os) {
    *os << c.name;
}

class ASuccessfulReduction : public KeepEarlier, public ::testing::WithParamInterface<TrashCase> {};

// The program is started from a folder of its own, which must stay empty.
TEST_P(ASuccessfulReduction, SendsTheEarlierFileToTheTrash) {
    GetParam().stage(*this);
    QTemporaryDir start;
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(start.path()));
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
    f.finishReductions();
    ASSERT_TRUE(QDir::setCurrent(here));

    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    EXPECT_EQ(QImageReader(outputPath(QStringLiteral("Tasmira 1.jpg"))).size(), QSize(640, 480));
    EXPECT_EQ(everythingUnder(photos.path()),
              (QStringList{"Tasmira", "Tasmira/Tasmira 1.jpg", "a.jpg"}));
    EXPECT_EQ(everythingUnder(data.path()), GetParam().everything);
    EXPECT_EQ(fileContents(data.filePath(GetParam().trashed)), kEarlier.toUtf8());
    EXPECT_EQ(everythingUnder(start.path()), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ASuccessfulReduction,
    ::testing::Values(
        TrashCase{"home_trash_with_its_record",
                  [](KeepEarlier&) {},
                  {"Trash", "Trash/files", "Trash/files/Tasmira 1.jpg", "Trash/info",
                   "Trash/info/Tasmira 1.jpg.trashinfo"},
                  "Trash/files/Tasmira 1.jpg"},
        // A home folder that has no data folder, hence no trash, yet.
        TrashCase{"home_trash_made_where_there_was_none",
                  [](KeepEarlier& t) { t.moveDataHome(QStringLiteral(".local/share")); },
                  {".local", ".local/share", ".local/share/Trash", ".local/share/Trash/files",
                   ".local/share/Trash/files/Tasmira 1.jpg", ".local/share/Trash/info",
                   ".local/share/Trash/info/Tasmira 1.jpg.trashinfo"},
                  ".local/share/Trash/files/Tasmira 1.jpg"},
        // A file system whose trash is a folder of the test's.
        TrashCase{"the_file_systems_own_trash",
                  [](KeepEarlier& t) {
                      ASSERT_TRUE(QDir(t.data.path()).mkdir(QStringLiteral("kept")));
                      t.useFiles(std::make_unique<FolderTrash>(t.data.filePath("kept")));
                  },
                  {"kept", "kept/Tasmira 1.jpg"},
                  "kept/Tasmira 1.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeepEarlier, APassThatCannotWriteLeavesEveryEarlierFile) {
    addPhoto(QStringLiteral("b.jpg"), 120, 160);
    addPhoto(QStringLiteral("c.jpg"), 100, 100);
    writeBytes(outputPath(QStringLiteral("Tasmira 2.jpg")), "second");
    writeBytes(outputPath(QStringLiteral("Tasmira 3.jpg")), "third");
    converter->forcedResult = -5;  // a full disk
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
    f.finishReductions();
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));

    EXPECT_EQ(converter->calls.size(), 3u);
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("0 REDUCTIONS EFFECTUEES, 3 ECHECS : \u00e9criture du fichier "
                             "r\u00e9duit impossible"));
    EXPECT_EQ(outputFolder(), (QStringList{"Tasmira 1.jpg", "Tasmira 2.jpg", "Tasmira 3.jpg"}));
    EXPECT_EQ(fileContents(outputPath(QStringLiteral("Tasmira 1.jpg"))), kEarlier.toUtf8());
    EXPECT_EQ(fileContents(outputPath(QStringLiteral("Tasmira 2.jpg"))), QByteArray("second"));
    EXPECT_EQ(fileContents(outputPath(QStringLiteral("Tasmira 3.jpg"))), QByteArray("third"));
    EXPECT_EQ(trashed(), QStringList{});
}

// The home trash cannot be made: its data folder lies below an ordinary
// file. The program is started from a folder of its own, which must stay
// empty.
TEST_F(KeepEarlier, WithoutAHomeTrashTheEarlierFileStaysAndNothingIsWrittenElsewhere) {
    QTemporaryDir start;
    const QString blocker = start.filePath(QStringLiteral("not-a-folder"));
    writeBytes(blocker, "plain file");
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(start.path()));
    {
        ScopedEnv noTrash("XDG_DATA_HOME", QFile::encodeName(blocker + QStringLiteral("/share")));
        Form1& f = makeForm();
        select(QStringLiteral("a.jpg"));
        QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
        f.finishReductions();
        EXPECT_EQ(f.LblTailleOct->text(),
                  QStringLiteral("\u00c9chec de la r\u00e9duction 1 : pas de corbeille, fichier "
                                 "existant gard\u00e9"));
    }
    ASSERT_TRUE(QDir::setCurrent(here));

    EXPECT_EQ(everythingUnder(start.path()), QStringList{QStringLiteral("not-a-folder")});
    EXPECT_EQ(fileContents(outputPath(QStringLiteral("Tasmira 1.jpg"))), kEarlier.toUtf8());
    EXPECT_EQ(everythingUnder(photos.path()),
              (QStringList{"Tasmira", "Tasmira/Tasmira 1.jpg", "a.jpg"}));
    EXPECT_TRUE(sound.played.empty());
}

// A trash whose record folder cannot be used: the reduction says why, and
// keeps the earlier file.
TEST_F(KeepEarlier, AnUnusableTrashIsNamedInTheStatus) {
    ASSERT_TRUE(QDir().mkpath(trash() + QStringLiteral("/files")));
    writeBytes(trash() + QStringLiteral("/info"), "not a folder");
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
    f.finishReductions();
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("\u00c9chec de la r\u00e9duction 1 : corbeille illisible, fichier "
                             "existant gard\u00e9"));
    EXPECT_EQ(fileContents(outputPath(QStringLiteral("Tasmira 1.jpg"))), kEarlier.toUtf8());
    EXPECT_EQ(outputFolder(), QStringList{QStringLiteral("Tasmira 1.jpg")});
}

// Two windows (two running copies) reduce into the same output name, one in
// the middle of the other's reduction: the file written first goes to the
// trash when the second takes its name, and neither is lost.
TEST_F(KeepEarlier, TwoWindowsWritingOneNameKeepBothFiles) {
    QFile::remove(outputPath(QStringLiteral("Tasmira 1.jpg")));
    addPhoto(QStringLiteral("b.jpg"), 120, 160);  // portrait: 480 x 640
    Form1& a = makeForm();
    RecordingConverter converterB;
    Form1 b({files.get(), &windows, &sound, &programStart, &converterB}, photos.path());
    b.setProgramDirectory(program.path());
    a.show();
    b.show();
    select(QStringLiteral("a.jpg"));
    const auto items = b.File1->findItems(QStringLiteral("b.jpg"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    b.File1->setListIndex(b.File1->row(items.front()));

    // A's job has converted; B's whole reduction, started from the window,
    // puts its photo under the name before A's job places its own.
    std::atomic<bool> bRanInside = false;
    converter->beforeCall = [&](int call) {
        if (call != 1) return;
        QMetaObject::invokeMethod(
            &b, [&] { QTest::mouseClick(b.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5)); },
            Qt::QueuedConnection);
        bRanInside = waitForFile(outputPath(QStringLiteral("Tasmira 1.jpg")));
    };
    QTest::mouseClick(a.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(
        waitUntil([&] { return a.reductionsInFlight() == 0 && b.reductionsInFlight() == 0; }));
    ASSERT_TRUE(bRanInside);

    EXPECT_EQ(a.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    EXPECT_EQ(b.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
    // A finished last: its photo has the name, B's is in the trash.
    EXPECT_EQ(QImageReader(outputPath(QStringLiteral("Tasmira 1.jpg"))).size(), QSize(640, 480));
    EXPECT_EQ(QImageReader(trash() + QStringLiteral("/files/Tasmira 1.jpg")).size(),
              QSize(480, 640));
    EXPECT_EQ(outputFolder(), QStringList{QStringLiteral("Tasmira 1.jpg")});
}

}  // namespace
}  // namespace tasmira::test

// The desktop's trash as the file system gives it: the freedesktop.org
// layout of the home trash, names that never overwrite one another, links
// trashed as links, and a refusal that writes nothing when there is no home
// trash to be had.
#include "platform/file_system.h"
#include "scoped_env.h"
#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tasmira::test {
namespace {

class Trash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid() && folder.isValid());
        here = QDir::currentPath();
        // Started from a folder of its own, which must stay empty.
        ASSERT_TRUE(start.isValid() && QDir::setCurrent(start.path()));
    }
    void TearDown() override {
        QDir::setCurrent(here);
        EXPECT_EQ(everythingUnder(start.path()), QStringList{}) << "written beside the program";
    }
    QString dataHome() const { return home.filePath(QStringLiteral(".local/share")); }
    QString trash() const { return dataHome() + QStringLiteral("/Trash"); }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        writeBytes(path, bytes);
        return path;
    }

    QTemporaryDir home, folder, start;
    QString here;
    ScopedEnv data{"XDG_DATA_HOME",
                   QFile::encodeName(home.filePath(QStringLiteral(".local/share")))};
    platform::FileSystem files;
};

TEST_F(Trash, TheHomeTrashIsMadeAndHoldsTheFileWithItsRecord) {
    const QString path = file(QStringLiteral("\u00c9t\u00e9 1.jpg"), "photo");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(files.moveToTrash(path));

    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(fileContents(trash() + QStringLiteral("/files/\u00c9t\u00e9 1.jpg")),
              QByteArray("photo"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(trash()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QList<QByteArray> record =
        fileContents(trash() + QStringLiteral("/info/\u00c9t\u00e9 1.jpg.trashinfo")).split('\n');
    ASSERT_GE(record.size(), 3);
    EXPECT_EQ(record[0], QByteArray("[Trash Info]"));
    // The original path, absolute and URL-escaped.
    const QString folderPath = QFileInfo(folder.path()).canonicalFilePath();
    EXPECT_EQ(record[1], "Path=" + QFile::encodeName(folderPath).toPercentEncoding("/") +
                             "/%C3%89t%C3%A9%201.jpg");
    ASSERT_TRUE(record[2].startsWith("DeletionDate="));
    const QDateTime when =
        QDateTime::fromString(QString::fromLatin1(record[2].mid(13)), Qt::ISODate);
    EXPECT_TRUE(when.isValid() && when >= before && when <= QDateTime::currentDateTime())
        << record[2].constData();
}

TEST_F(Trash, TheSameNameTwiceKeepsBoth) {
    ASSERT_TRUE(files.moveToTrash(file(QStringLiteral("Tasmira 1.jpg"), "first")));
    ASSERT_TRUE(files.moveToTrash(file(QStringLiteral("Tasmira 1.jpg"), "second")));
    EXPECT_EQ(everythingUnder(trash()),
              (QStringList{"files", "files/Tasmira 1.2.jpg", "files/Tasmira 1.jpg", "info",
                           "info/Tasmira 1.2.jpg.trashinfo", "info/Tasmira 1.jpg.trashinfo"}));
    EXPECT_EQ(fileContents(trash() + QStringLiteral("/files/Tasmira 1.jpg")), QByteArray("first"));
    EXPECT_EQ(fileContents(trash() + QStringLiteral("/files/Tasmira 1.2.jpg")),
              QByteArray("second"));
}

TEST_F(Trash, ThereIsNoLimitToTheEntriesOfOneName) {
    ASSERT_TRUE(files.moveToTrash(file(QStringLiteral("Tasmira 1.jpg"), "first")));
    for (int k = 2; k <= 1500; ++k)
        writeBytes(trash() + QStringLiteral("/info/Tasmira 1.%1.jpg.trashinfo").arg(k), "taken");
    ASSERT_TRUE(files.moveToTrash(file(QStringLiteral("Tasmira 1.jpg"), "one more")));
    EXPECT_EQ(fileContents(trash() + QStringLiteral("/files/Tasmira 1.1501.jpg")),
              QByteArray("one more"));
    EXPECT_TRUE(QFileInfo::exists(trash() + QStringLiteral("/info/Tasmira 1.1501.jpg.trashinfo")));
}

// What a copy of the program ended during a move to the trash leaves: the
// record it reserved (a second name of its temporary record) without its
// file. The next move to that trash clears it; a record without its file
// that is not ours stays.
TEST_F(Trash, TheNextMoveClearsTheRecordsThatAnEndedCopyLeft) {
    ASSERT_TRUE(files.moveToTrash(file(QStringLiteral("earlier.jpg"), "earlier")));
    const pid_t child = ::fork();
    if (child == 0) _exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const QString draft = trash() + QStringLiteral("/info/.tasmira.%1.aBcDeF.record").arg(child);
    writeBytes(draft, "[Trash Info]\nPath=/lost/Tasmira 1.jpg\n");
    // The reserved record is the same file under its final name.
    ASSERT_EQ(::link(QFile::encodeName(draft).constData(),
                     QFile::encodeName(trash() + QStringLiteral("/info/Tasmira 1.jpg.trashinfo"))
                         .constData()),
              0);
    writeBytes(trash() + QStringLiteral("/info/not ours.jpg.trashinfo"), "[Trash Info]\n");

    platform::FileSystem nextRun;
    ASSERT_TRUE(nextRun.moveToTrash(file(QStringLiteral("Tasmira 1.jpg"), "new")));
    EXPECT_EQ(everythingUnder(trash()),
              (QStringList{"files", "files/Tasmira 1.jpg", "files/earlier.jpg", "info",
                           "info/Tasmira 1.jpg.trashinfo", "info/earlier.jpg.trashinfo",
                           "info/not ours.jpg.trashinfo"}));
    EXPECT_EQ(fileContents(trash() + QStringLiteral("/files/Tasmira 1.jpg")), QByteArray("new"));
}

// Another running copy puts its own photo at the name between this copy's
// keeping the earlier file in the trash and its rename over the name.
class AnotherCopyInBetween : public platform::FileSystem {
public:
    platform::TrashResult keepInTrash(const QString& path) override {
        platform::TrashResult kept = FileSystem::keepInTrash(path);
        const QString other = platform::temporaryPathBeside(path);
        writeBytes(other, "the other copy's photo");
        ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData());
        return kept;
    }
};

TEST_F(Trash, APhotoThatAnotherCopyPutInBetweenGoesToTheTrashToo) {
    const QString target = file(QStringLiteral("Tasmira 1.jpg"), "earlier");
    const QString finished = platform::temporaryPathBeside(target);
    writeBytes(finished, "new");
    AnotherCopyInBetween copies;
    EXPECT_EQ(copies.putInPlace(finished, target), platform::FileSystem::Placing::Placed);

    EXPECT_EQ(fileContents(target), QByteArray("new"));
    EXPECT_EQ(everythingUnder(folder.path()), QStringList{QStringLiteral("Tasmira 1.jpg")});
    EXPECT_EQ(fileContents(trash() + QStringLiteral("/files/Tasmira 1.jpg")),
              QByteArray("earlier"));
    EXPECT_EQ(fileContents(trash() + QStringLiteral("/files/Tasmira 1.2.jpg")),
              QByteArray("the other copy's photo"));
    EXPECT_TRUE(fileContents(trash() + QStringLiteral("/info/Tasmira 1.2.jpg.trashinfo"))
                    .contains("/Tasmira%201.jpg\n"));
}

TEST_F(Trash, ALinkGoesAsALinkAndWhatItNamesStays) {
    const QString target = file(QStringLiteral("precious.jpg"), "precious");
    const QString link = folder.filePath(QStringLiteral("Tasmira 1.jpg"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(files.moveToTrash(link));
    EXPECT_EQ(fileContents(target), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo(trash() + QStringLiteral("/files/Tasmira 1.jpg")).isSymLink());
}

// Home trashes that cannot be had, each made in the test's home folder.
struct NoTrashCase {
    const char* name;
    const char* blocker;  // an ordinary file where a folder should be
    const char* dataHome;
};

void PrintTo(const NoTrashCase& c, std::ostream* os) {
    *os << c.name;
}

class NoHomeTrash : public Trash, public ::testing::WithParamInterface<NoTrashCase> {};

TEST_P(NoHomeTrash, RefusesAndWritesNothing) {
    writeBytes(home.filePath(QString::fromLatin1(GetParam().blocker)), "in the way");
    ScopedEnv env("XDG_DATA_HOME",
                  QFile::encodeName(home.filePath(QString::fromLatin1(GetParam().dataHome))));
    const QStringList homeBefore = everythingUnder(home.path());
    const QString path = file(QStringLiteral("Tasmira 1.jpg"), "earlier");

    EXPECT_FALSE(files.moveToTrash(path));
    EXPECT_EQ(fileContents(path), QByteArray("earlier"));
    EXPECT_EQ(everythingUnder(folder.path()), QStringList{QStringLiteral("Tasmira 1.jpg")});
    EXPECT_EQ(everythingUnder(home.path()), homeBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, NoHomeTrash,
                         ::testing::Values(NoTrashCase{"data_folder_below_a_file", "share",
                                                       "share/data"},
                                           NoTrashCase{"data_folder_is_a_file", "share", "share"},
                                           NoTrashCase{"trash_is_a_file", "Trash", "."}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::test

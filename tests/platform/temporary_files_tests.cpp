// Temporary files: a name only this program makes, with the id of the
// process that made it, and a clear-up that removes those whose process is
// gone and touches nothing else.
#include "platform/temporary_files.h"
#include "platform/working_bitmap.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tasmira::test {
namespace {

// The id of a process that has ended (and been reaped).
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) _exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

struct NameCase {
    const char* name;
    const char* fileName;
    int maker;  // -1: not one of ours
};

class TemporaryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(TemporaryNames, SayWhichProcessMadeThem) {
    const std::optional<pid_t> maker = platform::temporaryMaker(GetParam().fileName);
    if (GetParam().maker < 0)
        EXPECT_FALSE(maker.has_value());
    else
        EXPECT_EQ(maker, std::optional<pid_t>(GetParam().maker));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TemporaryNames,
    ::testing::Values(NameCase{"program_s", ".tasmira.4321.aB3dE9.Tasmira 1.jpg", 4321},
                      NameCase{"converter_s", ".tasmira.7.Zz0Zz0.x", 7},
                      NameCase{"photo_named_like_one", "tasmira.4321.aB3dE9.jpg", -1},
                      NameCase{"five_letters", ".tasmira.4321.aB3dE.jpg", -1},
                      NameCase{"no_process", ".tasmira..aB3dE9.jpg", -1},
                      NameCase{"letter_in_process", ".tasmira.43a1.aB3dE9.jpg", -1},
                      NameCase{"nothing_after_letters", ".tasmira.4321.aB3dE9", -1},
                      NameCase{"older_kind", ".Tasmira 1.jpg.aB3dE9", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TemporaryFiles, ANewNameIsOursAndOfThisProcess) {
    const QString path =
        platform::temporaryPathBeside(QStringLiteral("/some/folder/Tasmira 1.jpg"));
    EXPECT_TRUE(path.startsWith(QStringLiteral("/some/folder/.tasmira.")));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".Tasmira 1.jpg")));
    EXPECT_EQ(platform::temporaryMaker(QFile::encodeName(QFileInfo(path).fileName())),
              std::optional<pid_t>(::getpid()));
}

class ClearUp : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString made(const QString& name) {
        writeBytes(folder.filePath(name), "x");
        return name;
    }
    QTemporaryDir folder;
};

TEST_F(ClearUp, RemovesOnlyOursWhoseProcessIsGone) {
    const QString gone = QString::number(endedProcess());
    const QString mine = QString::number(::getpid());
    made(QStringLiteral(".tasmira.%1.aaaaaa.Tasmira 1.jpg").arg(gone));
    made(QStringLiteral(".tasmira.%1.bbbbbb..tasmira.%1.aaaaaa.Tasmira 1.jpg").arg(gone));
    const QStringList kept = {
        made(QStringLiteral(".tasmira.%1.cccccc.Tasmira 2.jpg").arg(mine)),  // at work
        made(QStringLiteral("Tasmira 1.jpg")),
        made(QStringLiteral(".hidden of the user")),
        made(QStringLiteral(".tasmira.%1.short.jpg").arg(gone)),
    };
    // A folder of that name is no file of ours.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral(".tasmira.%1.dddddd.d").arg(gone)));

    EXPECT_EQ(platform::removeStaleTemporaries(folder.path()), 2);
    QStringList expected = kept;
    expected << QStringLiteral(".tasmira.%1.dddddd.d").arg(gone);
    expected.sort();
    EXPECT_EQ(everythingUnder(folder.path()), expected);
}

TEST_F(ClearUp, LeavesAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    const QString name = QStringLiteral(".tasmira.%1.aaaaaa.x").arg(endedProcess());
    made(name);
    ASSERT_EQ(::chown(QFile::encodeName(folder.filePath(name)).constData(), 4242, 4242), 0);
    EXPECT_EQ(platform::removeStaleTemporaries(folder.path()), 0);
    EXPECT_EQ(everythingUnder(folder.path()), QStringList{name});
}

TEST_F(ClearUp, TheFirstClaimOfTheCacheFolderClearsWhatEndedCopiesLeft) {
    const QString gone = QString::number(endedProcess());
    made(QStringLiteral(".tasmira.%1.aaaaaa.tmp.bmp").arg(gone));
    made(QStringLiteral("tmp.bmp"));
    auto bitmap = platform::WorkingBitmap::claim(folder.path());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(everythingUnder(folder.path()), (QStringList{"tmp.bmp", "tmp.bmp.lock"}));
}

}  // namespace
}  // namespace tasmira::test

// Temporary files: a name only this program makes, with the id of the
// process that made it, and a clear-up that removes those whose process is
// gone and touches nothing else.
#include "platform/temporary_files.h"
#include "platform/working_bitmap.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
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
    made(QStringLiteral("tmp.bmp"));  // the full-size picture of a copy that ended
    auto bitmap = platform::WorkingBitmap::claim(folder.path());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(everythingUnder(folder.path()), (QStringList{"tmp.bmp.lock"}));
}

// A process that holds files the ways a writer does, in the background,
// until the test ends it: its id stays that of a running process.
class Holder {
public:
    enum class Way { OpenFileDescription, Flock, FolderLock };
    Holder(const QString& path, Way way) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            int fd = -1;
            if (way == Way::FolderLock) {
                platform::holdFolder(QFileInfo(path).path());
                fd = 0;
            } else {
                fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
                struct flock lock = {};
                lock.l_type = F_WRLCK;
                if (way == Way::OpenFileDescription) ::fcntl(fd, F_OFD_SETLK, &lock);
                if (way == Way::Flock) ::flock(fd, LOCK_EX);
            }
            const char byte = fd >= 0 ? 1 : 0;
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
            ::pause();
            _exit(0);
        }
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~Holder() {
        if (child_ <= 0) return;
        ::kill(child_, SIGKILL);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    pid_t pid() const { return child_; }

private:
    pid_t child_ = -1;
};

struct HoldCase {
    const char* name;
    Holder::Way way;
};

class HeldTemporaries : public ClearUp, public ::testing::WithParamInterface<HoldCase> {};

// Whether a file is at work is told by its lock, not by its process id:
// a file held by a process whose id reads as gone (as from another PID
// namespace) stays; once the holder ends, it goes, whatever its id says.
TEST_P(HeldTemporaries, StayWhileHeldAndGoOnceLetGo) {
    const QString gone = QString::number(endedProcess());
    const QString name = made(QStringLiteral(".tasmira.%1.aaaaaa.Tasmira 1.jpg").arg(gone));
    {
        Holder holder(folder.filePath(name), GetParam().way);
        if (GetParam().way == Holder::Way::FolderLock) {
            // Named after the holder: its lock file in the folder keeps it.
            const QString named =
                QStringLiteral(".tasmira.%1.bbbbbb.Tasmira 2.jpg").arg(holder.pid());
            made(named);
            EXPECT_EQ(platform::removeStaleTemporaries(folder.path()), 1);  // the gone one only
            EXPECT_TRUE(QFileInfo::exists(folder.filePath(named)));
            return;
        }
        EXPECT_EQ(platform::removeStaleTemporaries(folder.path()), 0);
        EXPECT_EQ(everythingUnder(folder.path()), QStringList{name});
    }
    EXPECT_EQ(platform::removeStaleTemporaries(folder.path()), 1);
    EXPECT_EQ(everythingUnder(folder.path()), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldTemporaries,
    ::testing::Values(HoldCase{"open_file_description_lock", Holder::Way::OpenFileDescription},
                      HoldCase{"flock", Holder::Way::Flock},
                      HoldCase{"lock_file_of_its_process", Holder::Way::FolderLock}),
    [](const auto& info) { return std::string(info.param.name); });

// Two windows of one running copy exclude each other as two copies do: a
// file held through one open file description is held for any other, in
// the same process too, and closing another description of it lets go of
// nothing (a lock of the process would give neither).
TEST_F(ClearUp, AFileHeldInThisProcessIsHeldForItsOtherDescriptions) {
    const QString path = folder.filePath(QStringLiteral(".tasmira.1.aaaaaa.record"));
    const QByteArray p = QFile::encodeName(path);
    const int holder = platform::createHeldFile(path);
    ASSERT_GE(holder, 0);
    for (int look = 0; look < 2; ++look) {
        const int other = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_FALSE(platform::takeUnlessHeld(other)) << "look " << look;
        ::close(other);
    }
    ::close(holder);
    const int after = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(after, 0);
    EXPECT_TRUE(platform::takeUnlessHeld(after));
    ::close(after);
}

// A file of a process that runs here stays even when nothing holds it: the
// exchange that puts a new photo at an output's name leaves what stood there
// at its maker's temporary name, unheld for a moment, and that may be
// another copy's photo.
TEST_F(ClearUp, AnUnheldFileOfARunningProcessIdStays) {
    const QString name = made(QStringLiteral(".tasmira.%1.aaaaaa.x").arg(::getppid()));
    EXPECT_EQ(platform::removeStaleTemporaries(folder.path()), 0);
    EXPECT_EQ(everythingUnder(folder.path()), QStringList{name});
}

TEST_F(ClearUp, ANewFileBesideAnOutputIsHeldUntilItIsReleased) {
    const QString path =
        platform::temporaryPathBeside(folder.filePath(QStringLiteral("Tasmira 1.jpg")));
    ASSERT_TRUE(QFileInfo::exists(path));
    // Another copy's clear-up (a child process) leaves it.
    const auto clearInChild = [&] {
        const pid_t child = ::fork();
        if (child == 0) _exit(platform::removeStaleTemporaries(folder.path()));
        int status = 0;
        ::waitpid(child, &status, 0);
        return WEXITSTATUS(status);
    };
    EXPECT_EQ(clearInChild(), 0);
    EXPECT_TRUE(QFileInfo::exists(path));
    // Let go, it is still its maker's while that process runs; the maker
    // removes it itself, and a clear-up once it has ended.
    platform::releaseTemporary(path);
    EXPECT_EQ(clearInChild(), 0);
    EXPECT_TRUE(QFileInfo::exists(path));
}

// The working bitmap, a full-size copy of the last photo, goes when its
// window lets it go; one held by a running copy stays at a clear-up.
TEST_F(ClearUp, AWorkingBitmapGoesWithItsHolderAndStaysWhileHeld) {
    {
        auto bitmap = platform::WorkingBitmap::claim(folder.path());
        ASSERT_TRUE(bitmap);
        writeBytes(bitmap->path(), "full-size picture");
    }
    EXPECT_EQ(everythingUnder(folder.path()), (QStringList{"tmp.bmp.lock"}));

    // A running copy holds tmp.bmp (by flock on its lock file).
    writeBytes(folder.filePath(QStringLiteral("tmp.bmp")), "another copy's picture");
    Holder other(folder.filePath(QStringLiteral("tmp.bmp.lock")), Holder::Way::Flock);
    platform::clearWorkingFolder(folder.path());
    EXPECT_EQ(fileContents(folder.filePath(QStringLiteral("tmp.bmp"))),
              QByteArray("another copy's picture"));
}

}  // namespace
}  // namespace tasmira::test

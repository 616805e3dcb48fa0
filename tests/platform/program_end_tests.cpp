// What the program leaves in the user's cache folder: the built program is
// started (offscreen) in a folder holding a photo whose name is not UTF-8,
// for which it makes a link in the cache, and ended the ways a user or a
// session ends it. Nothing of it stays: no link, no lock file of its run,
// no working bitmap; and a working bitmap that a copy which crashed left is
// removed when the program starts.
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tasmira::test {
namespace {

struct EndCase {
    const char* name;
    int signal;
};

class ProgramEnd : public ::testing::TestWithParam<EndCase> {};

// Waits until the predicate holds, looking as the program works; false
// after a minute.
template <typename F>
bool waitFor(F ready) {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > 60000) return false;
        QThread::yieldCurrentThread();
        QThread::usleep(2000);
    }
    return true;
}

TEST_P(ProgramEnd, LeavesNothingInTheCache) {
    QTemporaryDir photos, cache;
    ASSERT_TRUE(photos.isValid() && cache.isValid());
    const QString folder = cache.filePath(QStringLiteral("tasmira"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // What a copy that crashed left: its working bitmap, nobody's now.
    writeBytes(folder + QStringLiteral("/tmp.bmp"), "a crashed copy's full-size picture");
    // A photo whose name is Latin-1, not UTF-8.
    const QByteArray raw = QFile::encodeName(photos.path()) + "/\xe9t\xe9.jpg";
    {
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(photos.path());
    program.start(QStringLiteral(TASMIRA_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    // The start removes the crashed copy's bitmap.
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(folder + QStringLiteral("/tmp.bmp")); }));

    ::kill(program.processId(), GetParam().signal);
    ASSERT_TRUE(program.waitForFinished(60000));
    // Ended as by its quit button, not killed by the signal.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList left = everythingUnder(folder);
    for (const QString& name : left)
        EXPECT_FALSE(name.startsWith(QStringLiteral(".tasmira.")) ||
                     name == QStringLiteral("tmp.bmp"))
            << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramEnd,
                         ::testing::Values(EndCase{"session_end", SIGTERM},
                                           EndCase{"terminal_closed", SIGHUP},
                                           EndCase{"interrupted", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::test

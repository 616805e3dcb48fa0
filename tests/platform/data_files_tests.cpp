// Where the sound file is found: beside the program in the build tree, in
// share/tasmira once installed; and the sound a reduction really asks for.
#include "form_fixture.h"
#include "platform/data_files.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace tasmira::test {
namespace {

// One table row: the folder given as the program's, the paths the probe reports as existing, and
// the path soundFile must return.
struct SoundCase {
    const char* name;
    const char* programDir;
    QStringList existing;  // the files that exist
    const char* expected;
};

class SoundFile : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundFile, BesideTheProgramFirstThenTheInstalledDataFolder) {
    const SoundCase& c = GetParam();
    QStringList asked;
    const QString got =
        platform::soundFile(QString::fromUtf8(c.programDir), [&](const QString& path) {
            asked << path;
            return c.existing.contains(path);
        });
    EXPECT_EQ(got, c.expected) << "looked for: " << asked.join(QLatin1Char(' '));
}

// Lets gtest show a failing case by its name instead of its bytes.
void PrintTo(const SoundCase& c, std::ostream* os) {
    *os << c.name;
}

// Traced: "/usr/bin" has no son beside it, so its parent's share/tasmira/son is returned; with
// "/opt/t/bin/" the trailing separator still leads to /opt/t/share/tasmira/son. When neither path
// exists, the path beside the program comes back. Test names come from name, so each must be
// unique.
INSTANTIATE_TEST_SUITE_P(
    Table, SoundFile,
    ::testing::Values(
        SoundCase{"build_tree",
                  "/home/anna/tasmira/build/src",
                  {QStringLiteral("/home/anna/tasmira/build/src/son")},
                  "/home/anna/tasmira/build/src/son"},
        SoundCase{"installed",
                  "/usr/bin",
                  {QStringLiteral("/usr/share/tasmira/son")},
                  "/usr/share/tasmira/son"},
        SoundCase{"user_install",
                  "/home/anna/.local/bin",
                  {QStringLiteral("/home/anna/.local/share/tasmira/son")},
                  "/home/anna/.local/share/tasmira/son"},
        SoundCase{"beside_wins_over_installed",
                  "/opt/t/bin",
                  {QStringLiteral("/opt/t/bin/son"), QStringLiteral("/opt/t/share/tasmira/son")},
                  "/opt/t/bin/son"},
        SoundCase{"neither_gives_beside", "/opt/t/bin", {}, "/opt/t/bin/son"},
        SoundCase{"other_files_do_not_count",
                  "/opt/t/bin",
                  {QStringLiteral("/opt/t/share/son"), QStringLiteral("/opt/t/bin/son.wav")},
                  "/opt/t/bin/son"},
        SoundCase{"folder_given_with_a_separator",
                  "/opt/t/bin/",
                  {QStringLiteral("/opt/t/share/tasmira/son")},
                  "/opt/t/share/tasmira/son"}),
    [](const auto& info) { return std::string(info.param.name); });

// A window whose program folder is laid out as an install: bin/ with the
// program, share/tasmira/ with the sound.
class InstalledLayout : public FormFixture {
protected:
    // An ASSERT failing here ends the test before its body runs; the fixture's program folder gets
    // bin/ and share/tasmira/, and the sound file gets a few bytes.
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("share/tasmira")));
        writeBytes(installedSound(), "RIFF");
    }
    QString bin() const { return program.filePath(QStringLiteral("bin")); }
    QString installedSound() const { return program.filePath(QStringLiteral("share/tasmira/son")); }

    // Reduces one photo with the window's program folder set to `bin/`.
    void reduceOnePhoto() {
        addPhoto(QStringLiteral("photo.jpg"), 64, 48);
        Form1& f = makeForm();
        // The folder is bin/, so the only sound found is in the sibling share/tasmira.
        f.setProgramDirectory(bin());
        f.show();
        select(QStringLiteral("photo.jpg"));
        // The button is enabled only once a photo is selected.
        ASSERT_TRUE(f.Cmdreduire->isEnabled());
        QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
        f.finishReductions();
        // The sound is recorded after the reduction ends, so the test waits for it instead of
        // reading played at once.
        ASSERT_TRUE(waitUntil([&] { return !sound.played.empty(); }));
    }
};

TEST_F(InstalledLayout, AReductionPlaysTheInstalledSound) {
    reduceOnePhoto();
    EXPECT_EQ(sound.played.back(), installedSound());
    EXPECT_TRUE(QFileInfo::exists(outputPath(QStringLiteral("Tasmira 1.jpg"))));
}

// Both files now exist, so the one in bin/ has to win over the installed one.
TEST_F(InstalledLayout, ASoundBesideTheProgramIsPreferred) {
    const QString beside = program.filePath(QStringLiteral("bin/son"));
    writeBytes(beside, "RIFF");
    reduceOnePhoto();
    EXPECT_EQ(sound.played.back(), beside);
}

}  // namespace
}  // namespace tasmira::test

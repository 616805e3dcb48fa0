// The trash as the desktop's own tools read it: trash-cli's trash-list and
// trash-restore, and GLib's gio (what GNOME's file manager shows). A file kept
// in a memory card's trash is listed at the card's place and restored there;
// a home trash that is the user's link to a folder of the user's is used.
#include "card_volume.h"
#include "platform/file_system.h"
#include "scoped_env.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tasmira::test {
namespace {

// Runs a tool with the test's data folder; its output, or nothing when it
// is missing or fails.
std::optional<QString> runTool(
    const QString& program, const QStringList& args, const QByteArray& input = {},
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    if (QStandardPaths::findExecutable(program).isEmpty()) return std::nullopt;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(30000)) return std::nullopt;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

#define TOOL_OR_SKIP(program)                                                      \
    do {                                                                           \
        if (QStandardPaths::findExecutable(QStringLiteral(program)).isEmpty()) {   \
            if (qgetenv("CI") == "true") FAIL() << program << " is missing";       \
            GTEST_SKIP() << program << " is missing (tools/setup.sh installs it)"; \
        }                                                                          \
    } while (false)

class TrashTools : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    QString dataHome() const { return home.filePath(QStringLiteral("data")); }
    QTemporaryDir home;
    ScopedEnv data{"XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data")))};
};

TEST_F(TrashTools, AnEarlierFileKeptOnACardIsListedAndRestoredAtItsPlace) {
    TOOL_OR_SKIP("trash-list");
    CardVolume card(CardKind::ExFat);
    MOUNT_CARD_OR_SKIP(card);
    const QString folder = card.top() + QStringLiteral("/DCIM/Tasmira");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/Tasmira 1.jpg");
    writeBytes(target, "earlier");
    platform::FileSystem files;
    const QString partial = platform::temporaryPathBeside(target);
    writeBytes(partial, "new");
    ASSERT_EQ(files.putInPlace(partial, target), platform::FileSystem::Placing::Placed);
    EXPECT_TRUE(fileContents(card.top() + QStringLiteral("/.Trash-0/info/Tasmira 1.jpg.trashinfo"))
                    .contains("\nPath=DCIM/Tasmira/Tasmira%201.jpg\n"));

    // trash-cli finds the card's trash and gives the file's place on it.
    const std::optional<QString> listed = runTool(QStringLiteral("trash-list"), {});
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->contains(target)) << listed->toStdString();

    // Restored, it is back at its place on the card, beside nothing else.
    ASSERT_TRUE(QFile::remove(target));
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    const std::optional<QString> restored =
        runTool(QStringLiteral("trash-restore"), {folder}, "0\n");
    QDir::setCurrent(here);
    ASSERT_TRUE(restored);
    EXPECT_EQ(fileContents(target), QByteArray("earlier"));
}

TEST_F(TrashTools, AHomeTrashThatIsTheUsersLinkIsUsedAsTheToolsUseIt) {
    TOOL_OR_SKIP("trash-list");
    // The trash lives elsewhere, on the user's link.
    const QString elsewhere = home.filePath(QStringLiteral("kept/trash"));
    ASSERT_TRUE(QDir().mkpath(elsewhere) && QDir().mkpath(dataHome()));
    ASSERT_TRUE(QFile::link(elsewhere, dataHome() + QStringLiteral("/Trash")));
    const QString folder = home.filePath(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/Tasmira 1.jpg");
    writeBytes(target, "earlier");

    platform::FileSystem files;
    const QString partial = platform::temporaryPathBeside(target);
    writeBytes(partial, "new");
    ASSERT_EQ(files.putInPlace(partial, target), platform::FileSystem::Placing::Placed);
    EXPECT_EQ(fileContents(elsewhere + QStringLiteral("/files/Tasmira 1.jpg")),
              QByteArray("earlier"));
    EXPECT_TRUE(QFileInfo(dataHome() + QStringLiteral("/Trash")).isSymLink());

    const std::optional<QString> listed = runTool(QStringLiteral("trash-list"), {});
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->contains(QFileInfo(target).canonicalFilePath())) << listed->toStdString();
}

// ------------------------------------------------------------ gio

// The trash as GLib lists it, with each entry's name and original place, in
// the lines "name<TAB>size<TAB>(type)<TAB>trash::orig-path=place". gio asks
// the trash backend of gvfs, which answers on a session bus: one of its own,
// with the test's home, so that nothing of the user's is read.
std::optional<QString> gioTrashList(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return runTool(QStringLiteral("dbus-run-session"),
                   {"--", "gio", "list", "-a", "standard::name,trash::orig-path", "trash:///"}, {},
                   env);
}

#define GVFS_TRASH_OR_SKIP()                                                                \
    do {                                                                                    \
        TOOL_OR_SKIP("gio");                                                                \
        TOOL_OR_SKIP("dbus-run-session");                                                   \
        if (!QFileInfo(QStringLiteral("/usr/libexec/gvfsd-trash")).isExecutable()) {        \
            if (qgetenv("CI") == "true") FAIL() << "gvfs's trash backend is missing";       \
            GTEST_SKIP() << "gvfs's trash backend is missing (tools/setup.sh installs it)"; \
        }                                                                                   \
    } while (false)

struct GioCase {
    const char* name;
    std::optional<CardKind> card;  // none: a folder at home, kept in the home trash
};

class GioTrash : public TrashTools, public ::testing::WithParamInterface<GioCase> {};

// The earlier file a new photo replaces is in the trash gio lists, once, at
// the place it was taken from: the record's Path= read as GLib reads it
// (whole in the home trash, from the card's top folder on a card).
TEST_P(GioTrash, ListsTheEarlierFileAtItsPlace) {
    GVFS_TRASH_OR_SKIP();
    std::optional<CardVolume> card;
    QString folder = home.filePath(QStringLiteral("photos"));
    if (GetParam().card) {
        card.emplace(*GetParam().card);
        MOUNT_CARD_OR_SKIP(*card);
        folder = card->top() + QStringLiteral("/DCIM/Tasmira");
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = QFileInfo(folder).canonicalFilePath() + QStringLiteral("/Tasmira 1.jpg");
    writeBytes(target, "earlier");
    platform::FileSystem files;
    const QString partial = platform::temporaryPathBeside(target);
    writeBytes(partial, "new");
    ASSERT_EQ(files.putInPlace(partial, target), platform::FileSystem::Placing::Placed);
    ASSERT_EQ(fileContents(target), QByteArray("new"));

    const std::optional<QString> listed = gioTrashList(home.path());
    ASSERT_TRUE(listed);
    const QString place = QStringLiteral("\ttrash::orig-path=") + target;
    QStringList ours;
    for (const QString& line : listed->split(QLatin1Char('\n')))
        if (line.endsWith(place)) ours << line;
    ASSERT_EQ(ours.size(), 1) << "gio listed:\n" << listed->toStdString();
    // A home trash entry is listed under the file's own name.
    if (!GetParam().card) {
        EXPECT_TRUE(ours.front().startsWith(QStringLiteral("Tasmira 1.jpg\t")))
            << ours.front().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Places, GioTrash,
                         ::testing::Values(GioCase{"home", std::nullopt},
                                           GioCase{"exfat_card", CardKind::ExFat},
                                           GioCase{"fat_card", CardKind::Fat}),
                         [](const ::testing::TestParamInfo<GioCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tasmira::test

namespace tasmira::test {
namespace {

// Two copies of the program, each in a PID namespace of its own (as in two
// containers or sandboxes), replace the same file many times, at the same
// trash. Each sees the other's process ids as gone; neither may take the
// other's files at work. Afterwards every trashed file has its record and
// every record its file, and nothing of either copy is left.
TEST(TwoNamespaces, ShareOneTrashWithoutLosingARecord) {
    if (::geteuid() != 0) {
        if (qgetenv("CI") == "true") FAIL() << "needs root for PID namespaces in CI";
        GTEST_SKIP() << "needs root to make PID namespaces (not root here)";
    }
    QTemporaryDir home, photos;
    ASSERT_TRUE(home.isValid() && photos.isValid());
    const QString data = home.filePath(QStringLiteral("data"));
    const QString folder = photos.path();
    writeBytes(folder + QStringLiteral("/Tasmira 1.jpg"), "first");
    constexpr int kRounds = 150;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    const QString helper = QStringLiteral(TRASH_COPY_HELPER);
    const QString rounds = QString::number(kRounds);
    // The first is not the first process of its namespace, so that the two
    // copies have different ids.
    QProcess a, b;
    for (QProcess* p : {&a, &b}) p->setProcessEnvironment(env);
    a.start(QStringLiteral("unshare"),
            {"--pid", "--fork", "sh", "-c", "\"$0\" \"$@\"; exit $?", helper, folder, "A", rounds});
    b.start(QStringLiteral("unshare"), {"--pid", "--fork", helper, folder, "B", rounds});
    ASSERT_TRUE(a.waitForStarted(30000) && b.waitForStarted(30000));
    if (!a.waitForFinished(600000) || !b.waitForFinished(600000)) FAIL() << "a copy never ended";
    const QByteArray errors = a.readAllStandardError() + b.readAllStandardError();
    if (errors.contains("unshare failed"))
        GTEST_SKIP() << "no PID namespaces here: " << errors.toStdString();
    EXPECT_EQ(a.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(b.exitCode(), 0) << errors.toStdString();

    const QString trash = data + QStringLiteral("/Trash");
    QStringList records;
    for (const QString& r : everythingUnder(trash + QStringLiteral("/info")))
        records << r.chopped(int(sizeof ".trashinfo" - 1));
    const QStringList trashed = everythingUnder(trash + QStringLiteral("/files"));
    EXPECT_EQ(records, trashed);
    EXPECT_FALSE(trashed.join(u'|').contains(QStringLiteral(".tasmira.")));
    EXPECT_EQ(everythingUnder(folder), QStringList{QStringLiteral("Tasmira 1.jpg")});
    // Nothing either copy made is at a temporary name, nor lost without its
    // trace: the name holds a file of one of them.
    EXPECT_TRUE(fileContents(folder + QStringLiteral("/Tasmira 1.jpg")).startsWith("A ") ||
                fileContents(folder + QStringLiteral("/Tasmira 1.jpg")).startsWith("B "));
}

}  // namespace
}  // namespace tasmira::test

namespace tasmira::test {
namespace {

// Runs two copies of the program (A and B) that each put `rounds` photos
// at the name "Tasmira 1.jpg" of `folder`, with their trash under `data`;
// `mode` "same" has both make the same photos, each twice in a row. Fails
// the test when a copy does not end well.
void runTwoCopies(const QString& folder, const QString& data, int rounds, const QString& mode) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    const QString helper = QStringLiteral(TRASH_COPY_HELPER);
    QProcess a, b;
    for (QProcess* p : {&a, &b}) p->setProcessEnvironment(env);
    QStringList args{folder, QStringLiteral("A"), QString::number(rounds)};
    if (!mode.isEmpty()) args << mode;
    a.start(helper, args);
    args[1] = QStringLiteral("B");
    b.start(helper, args);
    ASSERT_TRUE(a.waitForStarted(30000) && b.waitForStarted(30000));
    if (!a.waitForFinished(600000) || !b.waitForFinished(600000)) FAIL() << "a copy never ended";
    const QByteArray errors = a.readAllStandardError() + b.readAllStandardError();
    EXPECT_EQ(a.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(b.exitCode(), 0) << errors.toStdString();
}

// What stands at the name and in the trash's files.
QSet<QByteArray> keptPhotos(const QString& folder, const QString& data) {
    QSet<QByteArray> kept = {fileContents(folder + QStringLiteral("/Tasmira 1.jpg"))};
    const QString files = data + QStringLiteral("/Trash/files");
    for (const QString& name : everythingUnder(files))
        kept.insert(fileContents(files + QLatin1Char('/') + name));
    return kept;
}

// Two copies of the program replace the same file many times, as fast as
// they can: no photo is ever lost. Each one either stands at the name at
// the end or is in the trash, however the two interleave.
TEST(TwoCopies, ReplacingOneNameLosesNoPhoto) {
    QTemporaryDir home, photos;
    ASSERT_TRUE(home.isValid() && photos.isValid());
    const QString data = home.filePath(QStringLiteral("data"));
    const QString folder = photos.path();
    writeBytes(folder + QStringLiteral("/Tasmira 1.jpg"), "first");
    constexpr int kRounds = 150;
    runTwoCopies(folder, data, kRounds, {});

    QSet<QByteArray> made = {QByteArray("first")};
    for (int i = 0; i < kRounds; ++i)
        for (const char* tag : {"A ", "B "}) made.insert(tag + QByteArray::number(i));
    const QSet<QByteArray> kept = keptPhotos(folder, data);
    EXPECT_EQ(kept, made) << "photos lost: " << (made - kept).size();
}

// The same, each copy making the same photos, each twice in a row: a new
// file like the one at the name is dropped, and whichever way the two
// interleave, every photo is still at the name or in the trash, each trash
// record with its file.
TEST(TwoCopies, MakingTheSamePhotosLosesNoneAndLeavesNoHalfEntry) {
    QTemporaryDir home, photos;
    ASSERT_TRUE(home.isValid() && photos.isValid());
    const QString data = home.filePath(QStringLiteral("data"));
    const QString folder = photos.path();
    writeBytes(folder + QStringLiteral("/Tasmira 1.jpg"), "first");
    constexpr int kRounds = 150;
    runTwoCopies(folder, data, kRounds, QStringLiteral("same"));

    EXPECT_EQ(fileContents(folder + QStringLiteral("/Tasmira 1.jpg")),
              "photo " + QByteArray::number(kRounds / 2 - 1));
    EXPECT_EQ(everythingUnder(folder), QStringList{QStringLiteral("Tasmira 1.jpg")});
    QSet<QByteArray> made = {QByteArray("first")};
    for (int i = 0; i < kRounds / 2; ++i) made.insert("photo " + QByteArray::number(i));
    const QSet<QByteArray> kept = keptPhotos(folder, data);
    EXPECT_EQ(kept, made) << "photos lost: " << (made - kept).size();
    const QString trash = data + QStringLiteral("/Trash");
    QStringList records;
    for (const QString& r : everythingUnder(trash + QStringLiteral("/info")))
        records << r.chopped(int(sizeof ".trashinfo" - 1));
    EXPECT_EQ(records, everythingUnder(trash + QStringLiteral("/files")));
}

}  // namespace
}  // namespace tasmira::test

// Photos on a volume of their own: a small tmpfs mounted for the test,
// which needs root (CAP_SYS_ADMIN); elsewhere these tests are skipped. On it
// a full disk is real, and so is the volume's own trash.
#include "form_fixture.h"
#include "scoped_env.h"

#include <QDirIterator>
#include <QImageReader>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tasmira::test {
namespace {

// A tmpfs of the given size mounted on a folder for the life of the object.
class Tmpfs {
public:
    Tmpfs(const QString& folder, qint64 bytes) : folder_(QFile::encodeName(folder)) {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~Tmpfs() {
        if (mounted_) ::umount2(folder_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
    std::string error_;
};

#define MOUNT_OR_SKIP(volume)                                                                      \
    do {                                                                                           \
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs (not root here)"; \
        if (!(volume).mounted())                                                                   \
            GTEST_SKIP() << "cannot mount a tmpfs here (no CAP_SYS_ADMIN?): " << (volume).error(); \
    } while (false)

// Fills the volume that holds `folder` with one file until it is full, then
// frees `spare` bytes of it.
void fillLeaving(const QString& folder, qint64 spare) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray chunk(64 * 1024, 'x');
    qint64 size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
        if (n <= 0) break;
        size += n;
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(fd, std::max<qint64>(0, size - spare)), 0);
    ::close(fd);
}

qint64 freeBytes(const QString& folder) {
    struct statvfs vfs;
    if (::statvfs(QFile::encodeName(folder).constData(), &vfs) != 0) return -1;
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

class FullVolume : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(data.isValid());
    }
    // A whole-folder pass over the window's list, to its end.
    void pass(Form1& f) {
        QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
        f.finishReductions();
        ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));
    }

    QTemporaryDir data;  // the home trash, on another volume
    ScopedEnv dataHome{"XDG_DATA_HOME", QFile::encodeName(data.path())};
    Tmpfs volume{photos.path(), 4 * 1024 * 1024};
};

TEST_F(FullVolume, ASecondPassOnAFullDiskLeavesEveryEarlierOutput) {
    MOUNT_OR_SKIP(volume);
    const QStringList names = {"Tasmira 1.jpg", "Tasmira 2.jpg", "Tasmira 3.jpg"};
    addPhoto(QStringLiteral("a.jpg"), 320, 240);
    addPhoto(QStringLiteral("b.jpg"), 240, 320);
    addPhoto(QStringLiteral("c.jpg"), 300, 300);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    pass(f);
    ASSERT_EQ(f.LblTailleOct->text(), QStringLiteral("3 REDUCTIONS EFFECTUEES"));
    std::vector<QByteArray> first;
    for (const QString& name : names) {
        first.push_back(fileContents(outputPath(name)));
        // Too big for the room left below.
        ASSERT_GT(first.back().size(), 24 * 1024) << name;
    }

    // Room for a few small files (a trash record), none for a photo.
    fillLeaving(photos.path(), 16 * 1024);
    ASSERT_LE(freeBytes(photos.path()), 16 * 1024);
    pass(f);
    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("0 REDUCTIONS EFFECTUEES, 3 ECHECS : disque plein"));
    EXPECT_EQ(everythingUnder(photos.filePath(QStringLiteral("Tasmira"))), names);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fileContents(outputPath(names[i])), first[size_t(i)]) << names[i];
    EXPECT_EQ(everythingUnder(data.path()), QStringList{});

    // Room again, and the photos changed: a third pass replaces them, the
    // earlier ones going to the volume's own trash.
    ASSERT_TRUE(QFile::remove(photos.filePath(QStringLiteral("filler"))));
    addPhoto(QStringLiteral("a.jpg"), 400, 300);
    addPhoto(QStringLiteral("b.jpg"), 300, 400);
    addPhoto(QStringLiteral("c.jpg"), 350, 350);
    pass(f);
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("3 REDUCTIONS EFFECTUEES"));
    const QString trash = photos.filePath(QStringLiteral(".Trash-%1").arg(::getuid()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fileContents(trash + QStringLiteral("/files/") + names[i]), first[size_t(i)]);
        EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/") + names[i] +
                                      QStringLiteral(".trashinfo")));
    }
    EXPECT_EQ(everythingUnder(photos.filePath(QStringLiteral("Tasmira"))), names);
}

// A volume where no trash of its own can be made (".Trash-<uid>" taken by a
// plain file): the earlier file is copied, flushed, into the home trash on
// another volume before the new one takes its name.
TEST_F(FullVolume, WithoutATrashOfItsOwnTheEarlierFileIsCopiedHome) {
    MOUNT_OR_SKIP(volume);
    writeBytes(photos.filePath(QStringLiteral(".Trash-%1").arg(::getuid())), "in the way");
    ASSERT_TRUE(QDir(photos.path()).mkdir(QStringLiteral("Tasmira")));
    const QString target = outputPath(QStringLiteral("Tasmira 1.jpg"));
    writeBytes(target, "earlier");
    const QString finished = platform::temporaryPathBeside(target);
    writeBytes(finished, "new");

    EXPECT_EQ(files->putInPlace(finished, target), platform::FileSystem::Placing::Placed);
    EXPECT_EQ(fileContents(target), QByteArray("new"));
    EXPECT_EQ(everythingUnder(photos.filePath(QStringLiteral("Tasmira"))),
              QStringList{QStringLiteral("Tasmira 1.jpg")});
    EXPECT_EQ(fileContents(data.filePath(QStringLiteral("Trash/files/Tasmira 1.jpg"))),
              QByteArray("earlier"));
    EXPECT_TRUE(fileContents(data.filePath(QStringLiteral("Trash/info/Tasmira 1.jpg.trashinfo")))
                    .contains("/Tasmira/Tasmira%201.jpg\n"));
    EXPECT_EQ(
        everythingUnder(data.filePath(QStringLiteral("Trash"))),
        (QStringList{"files", "files/Tasmira 1.jpg", "info", "info/Tasmira 1.jpg.trashinfo"}));
}

// Which trash of the volume a file goes to, by what its top folder holds.
struct VolumeTrashCase {
    const char* name;
    mode_t sharedTrash;  // mode of a shared ".Trash" folder; 0: none
    bool sharedIsLink;   // ".Trash" a link to a folder instead
    const char* expected;
};

void PrintTo(const VolumeTrashCase& c, std::ostream* os) {
    *os << c.name;
}

class VolumeTrash : public FullVolume, public ::testing::WithParamInterface<VolumeTrashCase> {};

TEST_P(VolumeTrash, FollowsTheLayout) {
    MOUNT_OR_SKIP(volume);
    const QString top = photos.path();
    const QString shared = top + QStringLiteral("/.Trash");
    if (GetParam().sharedIsLink) {
        ASSERT_TRUE(QDir(top).mkdir(QStringLiteral("elsewhere")));
        ::chmod(QFile::encodeName(top + QStringLiteral("/elsewhere")).constData(), 01777);
        ASSERT_TRUE(QFile::link(top + QStringLiteral("/elsewhere"), shared));
    } else if (GetParam().sharedTrash != 0) {
        ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), GetParam().sharedTrash), 0);
    }
    ASSERT_TRUE(QDir(top).mkpath(QStringLiteral("deep/down")));
    const QString path = top + QStringLiteral("/deep/down/Tasmira 1.jpg");
    writeBytes(path, "earlier");

    ASSERT_TRUE(files->moveToTrash(path));
    const QString trash =
        top + QLatin1Char('/') + QString::fromLatin1(GetParam().expected).arg(::getuid());
    EXPECT_EQ(fileContents(trash + QStringLiteral("/files/Tasmira 1.jpg")), QByteArray("earlier"));
    // The path from the volume's top, which stays true wherever it is mounted.
    EXPECT_TRUE(fileContents(trash + QStringLiteral("/info/Tasmira 1.jpg.trashinfo"))
                    .contains("\nPath=deep/down/Tasmira%201.jpg\n"));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(trash).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The home trash, on another volume, was not used.
    EXPECT_EQ(everythingUnder(data.path() + QStringLiteral("/Trash/files")), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, VolumeTrash,
    ::testing::Values(VolumeTrashCase{"no_shared_trash", 0, false, ".Trash-%1"},
                      VolumeTrashCase{"shared_trash_with_sticky_bit", 01777, false, ".Trash/%1"},
                      VolumeTrashCase{"shared_trash_without_sticky_bit", 0777, false, ".Trash-%1"},
                      VolumeTrashCase{"shared_trash_is_a_link", 0, true, ".Trash-%1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::test

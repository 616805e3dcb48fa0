// Browsing: drive list -> folder list -> file list, the message for a drive
// that cannot be opened, and what browsing leaves alone.
#include "form_fixture.h"
#include "platform/working_bitmap.h"
#include "scoped_env.h"

#include <QMessageBox>
#include <QTest>

namespace tasmira::test {
namespace {

// The real file system, with drives of the test's choosing, some of which
// cannot be read.
class TestDrives : public platform::FileSystem {
public:
    // Returned as set by the test, so the drive list shows exactly these drives and no real ones.
    QList<platform::Drive> drives() override { return list; }
    // A path belongs to a test drive only when it equals the root or continues it after a '/':
    // root "/tmp/ab" claims "/tmp/ab/x" but not "/tmp/abc". Anything else goes to the real file
    // system.
    QString driveOf(const QString& path) override {
        for (const auto& d : list)
            if (path == d.root || path.startsWith(d.root + QLatin1Char('/'))) return d.root;
        return platform::FileSystem::driveOf(path);
    }
    // Matching is by exact folder string, so subfolders of an unreadable folder are still
    // readable; a folder must pass both the test list and the real check.
    bool canReadFolder(const QString& folder) override {
        return !unreadable.contains(folder) && platform::FileSystem::canReadFolder(folder);
    }
    // An unreadable folder lists as empty, as if it held no matching files.
    QList<platform::ListedName> listFiles(const QString& folder, const QString& patterns) override {
        if (unreadable.contains(folder)) return {};
        return platform::FileSystem::listFiles(folder, patterns);
    }
    // Same rule for subfolders: an unreadable folder shows none.
    QStringList listSubfolders(const QString& folder) override {
        if (unreadable.contains(folder)) return {};
        return platform::FileSystem::listSubfolders(folder);
    }
    QList<platform::Drive> list;
    QStringList unreadable;
};

class Browsing : public FormFixture {
protected:
    // The base setup runs first; the fake drives then move into files, while fake keeps a plain
    // pointer so a test can mark folders unreadable before makeForm.
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(other.isValid());
        auto drives = std::make_unique<TestDrives>();
        fake = drives.get();
        // The third root is not created by the test and is the drive that cannot be opened; the
        // two temporary roots are cleaned so they compare equal to the paths the lists report.
        fake->list = {{clean(photos.path()), QStringLiteral("Photos")},
                      {clean(other.path()), QStringLiteral("Cl\u00e9 USB")},
                      {QStringLiteral("/media/no-disc-here"), QStringLiteral("Lecteur vide")}};
        files = std::move(drives);
    }
    // absolutePath normalises the path, so expectations match what Dir1 and File1 report.
    static QString clean(const QString& p) { return QDir(p).absolutePath(); }

    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
    // is emitted by hand to act as a user pick.
    void pickDrive(Form1& f, const QString& label) {
        const int index = f.Drive1->findText(label);
        ASSERT_GE(index, 0) << label;
        f.Drive1->setCurrentIndex(index);
        emit f.Drive1->activated(index);
    }

    // Answers the next message box, recording what it showed.
    struct Shown {
        // Stays false when no message box was active at the moment the queued check ran.
        bool seen = false;
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::Warning;
        QList<QMessageBox::StandardButton> buttons;
    };
    // The zero-delay timer fires once the event loop spins, which is inside the modal box's own
    // loop; it reads the box and clicks Ok so the call that opened it can return. shown is
    // captured by reference and must outlive that call.
    void answerMessageBox(Shown& shown) {
        QTimer::singleShot(0, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shown.seen = true;
            shown.text = box->text();
            shown.title = box->windowTitle();
            shown.icon = box->icon();
            // Buttons are turned into standard buttons so the test can compare them as a list.
            for (QAbstractButton* b : box->buttons()) shown.buttons << box->standardButton(b);
            box->button(QMessageBox::Ok)->click();
        });
    }

    // Opens a folder of the folder list from the keyboard: marks its line,
    // then Enter (as a double-click does).
    void openFolderInList(Form1& f, const QString& name) {
        const auto items = f.Dir1->findItems(name, Qt::MatchExactly);
        // Exactly one exact match is required, so a duplicate or missing name stops the test here.
        ASSERT_EQ(items.size(), 1) << name;
        f.Dir1->setCurrentItem(items.front());
        QTest::keyClick(f.Dir1, Qt::Key_Return);
    }

    // Root of the second, working test drive.
    QTemporaryDir other;
    TestDrives* fake = nullptr;
};

// A working drive moves both lists and clears the selection, yet the caption, the preview and the
// current photo path keep what the earlier selection gave.
TEST_F(Browsing, ADriveThatWorksMovesTheListsAndDisablesReduce) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    writePicture(other.filePath(QStringLiteral("x.jpg")), 30, 40);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    const QString caption = f.LblTailleOct->text();
    const qint64 preview = f.Image1->picture().cacheKey();

    pickDrive(f, QStringLiteral("Cl\u00e9 USB"));
    EXPECT_EQ(f.Dir1->path(), clean(other.path()));
    EXPECT_EQ(f.File1->path(), clean(other.path()));
    EXPECT_EQ(f.File1->count(), 1);
    EXPECT_EQ(f.File1->listIndex(), -1);
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
    // Disabled reduce button shows this light grey.
    EXPECT_EQ(f.Cmdreduire->backColor(), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(f.LblTailleOct->text(), caption);
    EXPECT_EQ(f.Image1->picture().cacheKey(), preview);
    EXPECT_TRUE(f.state().strPhoto.endsWith(QStringLiteral("/a.jpg")));
}

// The refused drive stays shown in the drive list while both lists, the selected file and the
// reduce button stay as they were.
TEST_F(Browsing, ADriveThatCannotBeOpenedSaysSoAndChangesNothing) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    ASSERT_TRUE(f.Cmdreduire->isEnabled());

    Shown shown;
    answerMessageBox(shown);
    pickDrive(f, QStringLiteral("Lecteur vide"));
    ASSERT_TRUE(shown.seen);
    EXPECT_EQ(shown.text, QStringLiteral("p\u00e9riph\u00e9rique non valide"));
    EXPECT_EQ(shown.title, QStringLiteral("Tasmira"));
    EXPECT_EQ(shown.icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});

    EXPECT_EQ(f.Drive1->currentText(), QStringLiteral("Lecteur vide"));
    EXPECT_EQ(f.Dir1->path(), clean(photos.path()));
    EXPECT_EQ(f.File1->path(), clean(photos.path()));
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("a.jpg"));
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
}

// Marked before makeForm, so the form already sees the root of the second drive as unreadable.
TEST_F(Browsing, ADriveThatCannotBeReadIsRefusedLikeAMissingOne) {
    fake->unreadable << clean(other.path());
    Form1& f = makeForm();
    Shown shown;
    answerMessageBox(shown);
    pickDrive(f, QStringLiteral("Cl\u00e9 USB"));
    EXPECT_TRUE(shown.seen);
    EXPECT_EQ(f.Dir1->path(), clean(photos.path()));
}

// The hidden ".cache" folder is left out; the lines are the parent path, the current folder, then
// its subfolders, and the current folder's line is marked.
TEST_F(Browsing, TheFolderListShowsThePathThenTheSubFolders) {
    QDir(photos.path()).mkpath(QStringLiteral("vacances/plage"));
    QDir(photos.path()).mkpath(QStringLiteral("vacances/Montagne"));
    QDir(photos.path()).mkpath(QStringLiteral("vacances/.cache"));
    Form1& f = makeForm();
    f.Dir1->setPath(photos.filePath(QStringLiteral("vacances")));
    QStringList lines;
    for (int i = 0; i < f.Dir1->count(); ++i) lines << f.Dir1->item(i)->text();
    EXPECT_EQ(lines, (QStringList{clean(photos.path()), "vacances", "Montagne", "plage"}));
    // Row 3 maps back to a full path, not just the shown name.
    EXPECT_EQ(f.Dir1->folderAt(3), clean(photos.filePath(QStringLiteral("vacances/plage"))));
    EXPECT_EQ(f.Dir1->currentRow(), 1);  // the current folder is marked
}

// One click only marks a folder; a double-click opens it, empties the selection and disables
// reduce, yet leaves the preview.
TEST_F(Browsing, OpeningAFolderMovesTheFileListAndDisablesReduce) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    QDir(photos.path()).mkdir(QStringLiteral("vacances"));
    writePicture(photos.filePath(QStringLiteral("vacances/p1.jpg")), 30, 20);
    writePicture(photos.filePath(QStringLiteral("vacances/p2.GIF")), 30, 20);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    const qint64 preview = f.Image1->picture().cacheKey();

    // A single click only marks the folder.
    const auto items = f.Dir1->findItems(QStringLiteral("vacances"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    QTest::mouseClick(f.Dir1->viewport(), Qt::LeftButton, {},
                      f.Dir1->visualItemRect(items.front()).center());
    EXPECT_EQ(f.File1->path(), clean(photos.path()));
    EXPECT_TRUE(f.Cmdreduire->isEnabled());

    // A double-click opens it.
    QTest::mouseDClick(f.Dir1->viewport(), Qt::LeftButton, {},
                       f.Dir1->visualItemRect(items.front()).center());
    EXPECT_EQ(f.Dir1->path(), clean(photos.filePath(QStringLiteral("vacances"))));
    EXPECT_EQ(f.File1->path(), f.Dir1->path());
    EXPECT_EQ(f.File1->count(), 2);
    EXPECT_EQ(f.File1->listIndex(), -1);
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
    EXPECT_EQ(f.Image1->picture().cacheKey(), preview);

    // And back up through the path.
    openFolderInList(f, clean(photos.path()));
    EXPECT_EQ(f.File1->path(), clean(photos.path()));
}

// A folder holding only a text file lists nothing, so reduce stays disabled.
TEST_F(Browsing, AFolderWithoutPhotosGivesAnEmptyList) {
    QDir(photos.path()).mkdir(QStringLiteral("vide"));
    writeBytes(photos.filePath(QStringLiteral("vide/notes.txt")), "x");
    Form1& f = makeForm();
    f.show();
    openFolderInList(f, QStringLiteral("vide"));
    EXPECT_EQ(f.File1->count(), 0);
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
}

TEST_F(Browsing, AFolderThatCannotBeReadGivesAnEmptyList) {
    QDir(photos.path()).mkdir(QStringLiteral("prive"));
    writePicture(photos.filePath(QStringLiteral("prive/p.jpg")), 10, 10);
    fake->unreadable << clean(photos.filePath(QStringLiteral("prive")));
    Form1& f = makeForm();
    f.show();
    openFolderInList(f, QStringLiteral("prive"));
    EXPECT_EQ(f.File1->path(), clean(photos.filePath(QStringLiteral("prive"))));
    EXPECT_EQ(f.File1->count(), 0);
}

// The folder is removed after the form has listed it; opening it then leaves both lists on the
// parent.
TEST_F(Browsing, AFolderDeletedMeanwhileIsNotOpened) {
    QDir(photos.path()).mkdir(QStringLiteral("parti"));
    Form1& f = makeForm();
    f.show();
    QDir(photos.path()).rmdir(QStringLiteral("parti"));
    openFolderInList(f, QStringLiteral("parti"));
    EXPECT_EQ(f.File1->path(), clean(photos.path()));
    EXPECT_EQ(f.Dir1->path(), clean(photos.path()));
}

// A pass running over the first folder carries on over the new drive's files without writing the
// photo chosen before the drive change.
TEST_F(Browsing, APassGoesOnOverTheNewListWithoutReducingTheOldPhoto) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    writePicture(other.filePath(QStringLiteral("x.jpg")), 30, 40);
    writePicture(other.filePath(QStringLiteral("y.jpg")), 40, 30);
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    f.Cmdreduire->click();
    f.finishReductions();
    ASSERT_TRUE(f.Timer1->isActive());

    pickDrive(f, QStringLiteral("Cl\u00e9 USB"));
    EXPECT_TRUE(f.Timer1->isActive());
    ASSERT_EQ(f.File1->listIndex(), -1);
    // No entry is selected: the photo of the other folder is not written
    // here; the tick only selects the first entry.
    f.Timer1_Timer();
    EXPECT_TRUE(converter->calls.empty());
    EXPECT_EQ(f.File1->listIndex(), 0);
    // Each later tick reduces one entry; after the second and last one the timer stops.
    passTick(f);
    passTick(f);
    EXPECT_FALSE(f.Timer1->isActive());
    ASSERT_EQ(converter->calls.size(), 2u);
    // Results are numbered from 1 in a Tasmira folder under the new drive's root.
    EXPECT_EQ(placedPath(converter->calls[0]),
              clean(other.path()) + QStringLiteral("/Tasmira/Tasmira 1.jpg"));
    EXPECT_EQ(placedPath(converter->calls[1]),
              clean(other.path()) + QStringLiteral("/Tasmira/Tasmira 2.jpg"));
    EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("2 REDUCTIONS EFFECTUEES"));
}

// Pseudo and tmpfs mounts are refused even under /mnt, and vfat counts under /media but not at
// /boot/efi, so the mount point matters as well as the type.
TEST(UserVolumes, OnlyWhatAUserCallsADrive) {
    struct Case {
        const char* mount;
        const char* type;
        bool drive;
    };
    const Case cases[] = {{"/", "ext4", true},          {"/", "overlay", true},
                          {"/home", "ext4", true},      {"/media/anna/USB", "vfat", true},
                          {"/mnt/nas", "nfs4", true},   {"/run/media/bob/CD", "iso9660", true},
                          {"/proc", "proc", false},     {"/sys", "sysfs", false},
                          {"/dev/shm", "tmpfs", false}, {"/run/user/1000", "tmpfs", false},
                          {"/boot/efi", "vfat", false}, {"/snap/core/1", "squashfs", false},
                          {"/mnt/ram", "tmpfs", false}, {"/var/lib/docker", "ext4", false}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::isUserVolume(QString::fromLatin1(c.mount), QString::fromLatin1(c.type),
                                         QStringLiteral("/home")),
                  c.drive)
            << c.mount << " " << c.type;
}

// workingFolder both returns and creates the folder: the isDir checks pass only because the call
// made it.
TEST(WorkingFolder, TheUserCacheFolderWhereverTheProgramIs) {
    // Beside the program only when nothing else would do once: never now,
    // even though the test program's folder can be written.
    ASSERT_TRUE(QFileInfo(platform::programDirectory()).isWritable());
    QTemporaryDir cache;
    {
        ScopedEnv env("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        EXPECT_EQ(platform::workingFolder(), cache.filePath(QStringLiteral("tasmira")));
    }
    EXPECT_TRUE(QFileInfo(cache.filePath(QStringLiteral("tasmira"))).isDir());
    // Without XDG_CACHE_HOME: ~/.cache/tasmira.
    QTemporaryDir home;
    ScopedEnv noCache("XDG_CACHE_HOME", QByteArray());
    ScopedEnv env("HOME", QFile::encodeName(home.path()));
    EXPECT_EQ(platform::workingFolder(), home.filePath(QStringLiteral(".cache/tasmira")));
    EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral(".cache/tasmira"))).isDir());
}

// Whatever the machine mounts, the real drive list must contain "/".
TEST(RealDrives, TheRootIsAlwaysADrive) {
    platform::FileSystem fs;
    const auto drives = fs.drives();
    EXPECT_TRUE(std::any_of(drives.begin(), drives.end(),
                            [](const platform::Drive& d) { return d.root == QLatin1String("/"); }));
}

}  // namespace
}  // namespace tasmira::test

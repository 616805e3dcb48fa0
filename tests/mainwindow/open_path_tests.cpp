// Opening a photo or a folder from outside: the rules that read the
// program's argument and a drop, then the window opening what they give, as
// the argument and as files dropped on it.
#include "form_fixture.h"
#include "mainwindow/open_path.h"

#include <QAbstractEventDispatcher>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QWindow>

#include <ostream>

namespace tasmira::test {
namespace {

using opening::OpenKind;

// ------------------------------------------------------------------ the rules

struct ArgumentCase {
    // The case name serves both as the test's suffix and as what PrintTo prints.
    const char* name;
    QStringList arguments;
    QString expected;
};

// Googletest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

class StartArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(StartArgument, IsTheFirstAfterTheProgramsName) {
    // The first element is the program's own name. With nothing after it the result is the null
    // QString, and any later arguments are ignored.
    EXPECT_EQ(opening::startArgument(GetParam().arguments), GetParam().expected);
}

// "blanks_kept" shows that a double blank inside the argument reaches the result untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, StartArgument,
    ::testing::Values(
        ArgumentCase{"no_argument", {QStringLiteral("tasmira")}, QString()},
        ArgumentCase{"one_photo",
                     {QStringLiteral("tasmira"), QStringLiteral("/home/ana/IMG_1234.jpg")},
                     QStringLiteral("/home/ana/IMG_1234.jpg")},
        ArgumentCase{"several_the_first",
                     {QStringLiteral("tasmira"), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")},
                     QStringLiteral("a.jpg")},
        ArgumentCase{"blanks_kept",
                     {QStringLiteral("tasmira"), QStringLiteral("Vacances  2024/plage.jpg")},
                     QStringLiteral("Vacances  2024/plage.jpg")}),
    [](const auto& info) { return std::string(info.param.name); });

struct ResolveCase {
    const char* name;
    QString argument;
    QString expected;  // with the working folder /home/ana
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.name;
}

class ResolvePath : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePath, MakesTheArgumentAbsoluteAndClean) {
    // The working folder is passed in, so these cases do not depend on the process's current
    // folder.
    EXPECT_EQ(opening::resolvePath(GetParam().argument, QStringLiteral("/home/ana")),
              GetParam().expected);
}

// For example, "./Images/../Bureau/a.gif" is joined to /home/ana and then cleaned to
// /home/ana/Bureau/a.gif. A trailing slash is dropped, but the root stays "/".
INSTANTIATE_TEST_SUITE_P(
    Table, ResolvePath,
    ::testing::Values(ResolveCase{"empty_stays_empty", QString(), QString()},
                      ResolveCase{"absolute", QStringLiteral("/srv/photos/a.jpg"),
                                  QStringLiteral("/srv/photos/a.jpg")},
                      ResolveCase{"relative_to_the_working_folder", QStringLiteral("Images/a.jpg"),
                                  QStringLiteral("/home/ana/Images/a.jpg")},
                      ResolveCase{"dot_dot_and_dot", QStringLiteral("./Images/../Bureau/a.gif"),
                                  QStringLiteral("/home/ana/Bureau/a.gif")},
                      ResolveCase{"folder_with_a_trailing_slash", QStringLiteral("/srv/photos/"),
                                  QStringLiteral("/srv/photos")},
                      ResolveCase{"the_root", QStringLiteral("/"), QStringLiteral("/")}),
    [](const auto& info) { return std::string(info.param.name); });

struct DropCase {
    const char* name;
    QList<QUrl> urls;
    QString expected;
};

void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstDroppedPath : public ::testing::TestWithParam<DropCase> {};

TEST_P(FirstDroppedPath, IsTheFirstItemWhenItIsLocal) {
    // Only the first address counts. If it is not a local file the result is empty, even when a
    // later one is local, as "a_web_address_first" shows.
    EXPECT_EQ(opening::firstDroppedPath(GetParam().urls), GetParam().expected);
}

// The percent-encoded bytes %C3%89 and %C3%A9 come back as É and é, and %20 comes back as a blank.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstDroppedPath,
    ::testing::Values(
        DropCase{"nothing", {}, QString()},
        DropCase{"one_file",
                 {QUrl::fromLocalFile(QStringLiteral("/home/ana/a.jpg"))},
                 QStringLiteral("/home/ana/a.jpg")},
        DropCase{"several_the_first",
                 {QUrl::fromLocalFile(QStringLiteral("/home/ana/b.jpg")),
                  QUrl::fromLocalFile(QStringLiteral("/home/ana/a.jpg"))},
                 QStringLiteral("/home/ana/b.jpg")},
        DropCase{"blank_and_accent_in_the_name",
                 {QUrl(QStringLiteral("file:///home/ana/%C3%89t%C3%A9%202024.jpg"))},
                 QStringLiteral("/home/ana/\u00c9t\u00e9 2024.jpg")},
        DropCase{"a_web_address", {QUrl(QStringLiteral("https://example.org/a.jpg"))}, QString()},
        DropCase{"a_web_address_first",
                 {QUrl(QStringLiteral("https://example.org/a.jpg")),
                  QUrl::fromLocalFile(QStringLiteral("/home/ana/a.jpg"))},
                 QString()}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClassifyCase {
    const char* name;
    QString path;
    // As the cases use them, {true, true} marks a folder, {true, false} a file, and {false, false}
    // a path that does not exist.
    opening::PathFacts facts;
    OpenKind kind;
    QString folder, fileName, reason;
};

void PrintTo(const ClassifyCase& c, std::ostream* os) {
    *os << c.name;
}

class Classify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, SaysWhatThePathAsksFor) {
    const ClassifyCase& c = GetParam();
    // classify is given the path's facts rather than looking at the disk, so these cases need no
    // files.
    const opening::OpenRequest r = opening::classify(c.path, c.facts);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.folder, c.folder);
    EXPECT_EQ(r.fileName, c.fileName);
    EXPECT_EQ(r.reason, c.reason);
}

const QString kAna = QStringLiteral("/home/ana");

// The ending is matched without regard to case (".JPG"), and .bmp and .gif are accepted. A folder
// wins even when named "album.jpg". A file at the root gets "/" as its folder, and a name with no
// dot ending is refused as not a photo.
INSTANTIATE_TEST_SUITE_P(
    Table, Classify,
    ::testing::Values(ClassifyCase{"no_path", QString(), {}, OpenKind::Nothing, {}, {}, {}},
                      ClassifyCase{"missing",
                                   QStringLiteral("/home/ana/a.jpg"),
                                   {false, false},
                                   OpenKind::Refused,
                                   {},
                                   {},
                                   opening::kPathNotFound},
                      ClassifyCase{"photo",
                                   QStringLiteral("/home/ana/a.jpg"),
                                   {true, false},
                                   OpenKind::Photo,
                                   kAna,
                                   QStringLiteral("a.jpg"),
                                   {}},
                      ClassifyCase{"photo_in_capitals",
                                   QStringLiteral("/home/ana/IMG_1234.JPG"),
                                   {true, false},
                                   OpenKind::Photo,
                                   kAna,
                                   QStringLiteral("IMG_1234.JPG"),
                                   {}},
                      ClassifyCase{"bitmap",
                                   QStringLiteral("/home/ana/scan.bmp"),
                                   {true, false},
                                   OpenKind::Photo,
                                   kAna,
                                   QStringLiteral("scan.bmp"),
                                   {}},
                      ClassifyCase{"gif_at_the_root",
                                   QStringLiteral("/a.gif"),
                                   {true, false},
                                   OpenKind::Photo,
                                   QStringLiteral("/"),
                                   QStringLiteral("a.gif"),
                                   {}},
                      ClassifyCase{"folder", kAna, {true, true}, OpenKind::Folder, kAna, {}, {}},
                      ClassifyCase{"folder_named_like_a_photo",
                                   QStringLiteral("/home/ana/album.jpg"),
                                   {true, true},
                                   OpenKind::Folder,
                                   QStringLiteral("/home/ana/album.jpg"),
                                   {},
                                   {}},
                      ClassifyCase{"text_file",
                                   QStringLiteral("/home/ana/notes.txt"),
                                   {true, false},
                                   OpenKind::Refused,
                                   {},
                                   {},
                                   opening::kNotAPhoto},
                      ClassifyCase{"no_ending",
                                   QStringLiteral("/home/ana/jpg"),
                                   {true, false},
                                   OpenKind::Refused,
                                   {},
                                   {},
                                   opening::kNotAPhoto}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ the window

// The real file system, with folders that cannot be read.
class UnreadableFolders : public platform::FileSystem {
public:
    // A listed folder is refused before the real check runs. The match is an exact string
    // comparison, so callers add absolute paths.
    bool canReadFolder(const QString& folder) override {
        return !unreadable.contains(folder) && platform::FileSystem::canReadFolder(folder);
    }
    QStringList unreadable;
};

class OpenPath : public FormFixture {
protected:
    // Runs before any form is made, so the form picks up the replacement file system.
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(elsewhere.isValid());
        auto fs = std::make_unique<UnreadableFolders>();
        // The raw pointer is taken before the move, because once moved fs no longer holds the
        // object. files owns it from then on.
        fake = fs.get();
        files = std::move(fs);
        // The start folder holds this one photo, which is what expectAsAtStart counts.
        addPhoto(QStringLiteral("start.jpg"), 120, 90);
    }

    QString elsewherePhoto(const QString& name, int width, int height) {
        const QString path = elsewhere.filePath(name);
        writePicture(path, width, height);
        return path;
    }

    // What the window shows of the start folder, with nothing selected.
    void expectAsAtStart(const Form1& f) {
        // The start state: both lists on the photos folder, one photo listed, no row selected,
        // Reduce grey and no photo path held.
        EXPECT_EQ(f.Dir1->path(), QDir(photos.path()).absolutePath());
        EXPECT_EQ(f.File1->path(), QDir(photos.path()).absolutePath());
        EXPECT_EQ(f.File1->listIndex(), -1);
        EXPECT_EQ(f.File1->listCount(), 1);
        EXPECT_FALSE(f.Cmdreduire->isEnabled());
        EXPECT_TRUE(f.state().strPhoto.isEmpty());
    }

    QTemporaryDir elsewhere;
    // Non-owning; it stays valid while files keeps the object made in SetUp.
    UnreadableFolders* fake = nullptr;
};

// The argument's photo is selected exactly as a click on it selects it: the
// same preview, frame, caption, target size and Reduce button as in a
// window where the user browsed there and clicked it.
TEST_F(OpenPath, APhotoIsSelectedInItsFolderAsAClickSelectsIt) {
    // a.jpg is a second entry in the folder, so matching the list index is more than a match on a
    // one-row list.
    elsewherePhoto(QStringLiteral("a.jpg"), 300, 200);
    const QString photo = elsewherePhoto(QStringLiteral("IMG_1234.JPG"), 200, 300);
    Form1& opened = makeForm();
    opened.show();
    ASSERT_TRUE(opened.openPath(photo));

    // A second window starts in the other folder itself and is driven by a real click. Every
    // visible result of openPath is then compared with it.
    Form1 clicked(services(), elsewhere.path());
    clicked.setWorkingFolder(program.path());
    clicked.show();
    const auto items = clicked.File1->findItems(QStringLiteral("IMG_1234.JPG"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    QTest::mouseClick(clicked.File1->viewport(), Qt::LeftButton, {},
                      clicked.File1->visualItemRect(items.front()).center());
    // Guards the comparison: if the click missed, both windows could agree on an empty selection.
    ASSERT_EQ(clicked.File1->fileName(), QStringLiteral("IMG_1234.JPG"));

    EXPECT_EQ(opened.Dir1->path(), QDir(elsewhere.path()).absolutePath());
    EXPECT_EQ(opened.File1->path(), opened.Dir1->path());
    EXPECT_EQ(opened.File1->fileName(), QStringLiteral("IMG_1234.JPG"));
    EXPECT_EQ(opened.File1->listIndex(), clicked.File1->listIndex());
    EXPECT_EQ(opened.state().strPhoto, clicked.state().strPhoto);
    EXPECT_EQ(opened.state().intLargeur, 480);
    EXPECT_EQ(opened.state().lngHauteur, clicked.state().lngHauteur);
    EXPECT_EQ(opened.LblTailleOct->text(), clicked.LblTailleOct->text());
    EXPECT_TRUE(opened.LblTailleOct->text().startsWith(QStringLiteral("Taille  ")));
    EXPECT_TRUE(opened.Cmdreduire->isEnabled());
    EXPECT_EQ(opened.Cmdreduire->backColor(), clicked.Cmdreduire->backColor());
    const rules::TwipsRect a = opened.Image1->twipsRect(), b = clicked.Image1->twipsRect();
    EXPECT_EQ(std::tie(a.left, a.top, a.width, a.height),
              std::tie(b.left, b.top, b.width, b.height));
    EXPECT_EQ(opened.Image1->grab().toImage(), clicked.Image1->grab().toImage());
    // Selecting the photo already made the Tasmira output folder beside it, before any reduction.
    EXPECT_TRUE(QFileInfo(elsewhere.filePath(QStringLiteral("Tasmira"))).isDir());

    // And Reduce reduces it into its own folder.
    QTest::mouseClick(opened.Cmdreduire, Qt::LeftButton);
    opened.finishReductions();
    // Exactly one conversion was asked for, and the path it placed its result at is the output
    // folder beside the photo.
    ASSERT_EQ(converter->calls.size(), 1u);
    EXPECT_EQ(placedPath(converter->calls[0]),
              elsewhere.filePath(QStringLiteral("Tasmira/Tasmira 1.jpg")));
    EXPECT_EQ(QImage(elsewhere.filePath(QStringLiteral("Tasmira/Tasmira 1.jpg"))).size(),
              QSize(480, 720));
}

// A photo that cannot be read is opened all the same: the selection says
// why, as it does for a click.
TEST_F(OpenPath, AnUnreadablePhotoIsSelectedAndTheSelectionSaysWhy) {
    writeBytes(elsewhere.filePath(QStringLiteral("broken.jpg")), "not a JPEG at all");
    Form1& f = makeForm();
    // openPath still returns true; the refusal shows in the caption, not in the result.
    ASSERT_TRUE(f.openPath(elsewhere.filePath(QStringLiteral("broken.jpg"))));
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("broken.jpg"));
    EXPECT_EQ(f.LblTailleOct->text(), rules::kUnreadablePhoto);
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
}

TEST_F(OpenPath, ARelativePathIsTakenFromTheWorkingFolder) {
    QDir(elsewhere.path()).mkdir(QStringLiteral("Vacances  2024"));
    elsewherePhoto(QStringLiteral("Vacances  2024/plage.gif"), 64, 48);
    Form1& f = makeForm();
    const QString before = QDir::currentPath();
    // The current folder is changed only around the call and restored before any assertion. A
    // failing ASSERT would leave the test early, and the process would stay in the temporary
    // folder for later tests.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const bool opened = f.openPath(QStringLiteral("./Vacances  2024/plage.gif"));
    QDir::setCurrent(before);
    ASSERT_TRUE(opened);
    EXPECT_EQ(f.File1->path(),
              QDir(elsewhere.filePath(QStringLiteral("Vacances  2024"))).absolutePath());
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("plage.gif"));
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
}

// A photo far down a long list is shown, not only selected.
TEST_F(OpenPath, APhotoFarDownTheListIsScrolledIntoView) {
    // Forty two-digit names p10 to p49 sort in number order, so p49 is the last row, well below
    // the visible area.
    for (int i = 10; i < 50; ++i) elsewherePhoto(QStringLiteral("p%1.bmp").arg(i), 8, 6);
    Form1& f = makeForm();
    f.show();
    ASSERT_TRUE(f.openPath(elsewhere.filePath(QStringLiteral("p49.bmp"))));
    ASSERT_EQ(f.File1->fileName(), QStringLiteral("p49.bmp"));
    // The row's rectangle is in viewport coordinates, so the viewport's own rectangle must hold it
    // whole.
    const QRect shown = f.File1->visualItemRect(f.File1->currentItem());
    EXPECT_TRUE(f.File1->viewport()->rect().contains(shown)) << shown.y();
}

// The folder already shown is read afresh: a photo added since is found.
TEST_F(OpenPath, APhotoAddedToTheFolderShownIsFound) {
    Form1& f = makeForm();
    // Added after the form read its folder, so the list still counts 1 until openPath reads the
    // folder again.
    const QString gif = addPhoto(QStringLiteral("added.gif"), 50, 40);
    ASSERT_EQ(f.File1->listCount(), 1);
    ASSERT_TRUE(f.openPath(gif));
    EXPECT_EQ(f.File1->listCount(), 2);
    EXPECT_EQ(f.File1->fileName(), QStringLiteral("added.gif"));
    EXPECT_TRUE(f.Cmdreduire->isEnabled());
}

TEST_F(OpenPath, AFolderIsShownWithNothingSelected) {
    elsewherePhoto(QStringLiteral("a.jpg"), 30, 20);
    elsewherePhoto(QStringLiteral("b.bmp"), 30, 20);
    Form1& f = makeForm();
    select(QStringLiteral("start.jpg"));
    ASSERT_TRUE(f.Cmdreduire->isEnabled());
    const QString caption = f.LblTailleOct->text();

    // The trailing slash is cleaned away, so both lists end on the folder's absolute path.
    ASSERT_TRUE(f.openPath(elsewhere.path() + QStringLiteral("/")));
    EXPECT_EQ(f.Dir1->path(), QDir(elsewhere.path()).absolutePath());
    EXPECT_EQ(f.File1->path(), f.Dir1->path());
    EXPECT_EQ(f.File1->listCount(), 2);
    EXPECT_EQ(f.File1->listIndex(), -1);
    // As a change of folder: Reduce grey, the last photo's caption kept.
    EXPECT_FALSE(f.Cmdreduire->isEnabled());
    EXPECT_EQ(f.LblTailleOct->text(), caption);
    // Opening a folder makes no Tasmira folder, unlike selecting a photo.
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("Tasmira"))));
}

// The program started without an argument starts as it always has.
TEST_F(OpenPath, NoPathChangesNothing) {
    Form1& f = makeForm();
    // A start with only the program's name gives an empty path, so nothing is opened.
    EXPECT_FALSE(f.openPath(opening::startArgument({QStringLiteral("tasmira")})));
    EXPECT_FALSE(f.openPath(QString()));
    expectAsAtStart(f);
    EXPECT_TRUE(f.LblTailleOct->text().isEmpty());
}

// A path that cannot be opened leaves the window as it starts without one,
// and the status label says why.
struct RefusalCase {
    const char* name;
    // make writes what the case needs and returns the path to open. It may also list folders as
    // unreadable in the fake file system.
    std::function<QString(const QString& elsewhere, UnreadableFolders& fs)> make;
    QString reason;
};

class OpenPathRefusal : public OpenPath, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OpenPathRefusal, LeavesTheStartAsItIsAndSaysWhy) {
    const QString path = GetParam().make(elsewhere.path(), *fake);
    const QStringList before = everythingUnder(elsewhere.path());
    Form1& f = makeForm();
    EXPECT_FALSE(f.openPath(path));
    expectAsAtStart(f);
    EXPECT_EQ(f.LblTailleOct->text(), GetParam().reason);
    // The refusal is shown in pure red.
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_EQ(everythingUnder(elsewhere.path()), before) << "nothing made there";
}

// A dot-prefixed photo and a pipe named like a photo both exist but are refused as not listed. For
// a photo inside an unreadable folder, the folder's reason is the one given.
INSTANTIATE_TEST_SUITE_P(Table, OpenPathRefusal,
                         ::testing::Values(RefusalCase{"missing_photo",
                                                       [](const QString& d, UnreadableFolders&) {
                                                           return d + "/absent.jpg";
                                                       },
                                                       opening::kPathNotFound},
                                           RefusalCase{"missing_folder",
                                                       [](const QString& d, UnreadableFolders&) {
                                                           return d + "/absent";
                                                       },
                                                       opening::kPathNotFound},
                                           RefusalCase{"text_file",
                                                       [](const QString& d, UnreadableFolders&) {
                                                           writeBytes(d + "/notes.txt",
                                                                      "pas une photo");
                                                           return d + "/notes.txt";
                                                       },
                                                       opening::kNotAPhoto},
                                           RefusalCase{"hidden_photo",
                                                       [](const QString& d, UnreadableFolders&) {
                                                           writePicture(d + "/.cachee.jpg", 20, 10);
                                                           return d + "/.cachee.jpg";
                                                       },
                                                       opening::kPhotoNotListed},
                                           RefusalCase{"pipe_named_like_a_photo",
                                                       [](const QString& d, UnreadableFolders&) {
                                                           makePipe(d + "/tube.jpg");
                                                           return d + "/tube.jpg";
                                                       },
                                                       opening::kPhotoNotListed},
                                           RefusalCase{"unreadable_folder",
                                                       [](const QString& d, UnreadableFolders& fs) {
                                                           // Absolute, because UnreadableFolders matches
                                                           // folders by exact string.
                                                           fs.unreadable << QDir(d).absolutePath();
                                                           return d;
                                                       },
                                                       opening::kFolderUnreadable},
                                           RefusalCase{"photo_in_an_unreadable_folder",
                                                       [](const QString& d, UnreadableFolders& fs) {
                                                           writePicture(d + "/a.jpg", 20, 10);
                                                           fs.unreadable << QDir(d).absolutePath();
                                                           return d + "/a.jpg";
                                                       },
                                                       opening::kFolderUnreadable}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ drops

// Drags and drops delivered to the window as the desktop delivers them: to
// its window, which hands each to the control under the pointer that takes
// drops, or to the nearest one holding it (the main window itself).
class Drops : public OpenPath {
protected:
    void SetUp() override {
        OpenPath::SetUp();
        // The form is shown and exposed before each test, so it has a native window to receive the
        // drag events.
        makeForm().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // For the top-level form, form coordinates are also window coordinates, which is what the
    // events sent below take.
    QPoint centreOf(QWidget* w) const { return w->mapTo(form.get(), w->rect().center()); }

    // A drag of the data entering the window at `pos` and moving there, as
    // the desktop sends it; the answer to the move (what the window said
    // it would do with a drop there).
    Qt::DropAction dragTo(QPoint pos, QMimeData& data, Qt::DropActions offered) {
        // The events go to the QWindow rather than a widget. Qt then routes them to the widget
        // under the pointer, as it does for a desktop drag.
        QWindow* window = form->windowHandle();
        QDragEnterEvent enter(pos, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(pos, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        // An ignored move yields IgnoreAction whatever action the event carries, so callers
        // compare actions only.
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    }

    // Then the drop, through the event queue; what the drop answered.
    Qt::DropAction dropAt(QPoint pos, QMimeData& data, Qt::DropActions offered) {
        QDropEvent drop(pos, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form->windowHandle(), &drop);
        // The action is read off the event after sendEvent returns. Any opening the drop starts
        // may still be pending, which is why callers wait or drain afterwards.
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    // Lets every pending event through, a queued opening among them, until
    // none is left (bounded, so that a loop of events fails the test).
    static void drain() {
        int rounds = 0;
        while (QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents))
            ASSERT_LT(++rounds, 1000) << "events keep coming";
    }
};

// What a file manager gives for files it drags: their addresses, and their
// paths as text.
std::unique_ptr<QMimeData> droppedFiles(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    // The same paths are also given as text, one per line, as a file manager gives them.
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

// Where a drop may fall: the bare window, the title box (which takes
// dropped text of its own), the lists, the counter, the preview.
struct DropPlace {
    const char* name;
    // A null control stands for the bare window, dropped at the point (5, 300).
    QWidget* (*control)(Form1&);
};

class DropOnEveryPlace : public Drops, public ::testing::WithParamInterface<DropPlace> {};

TEST_P(DropOnEveryPlace, APhotoDroppedThereIsSelectedAsAClickSelectsIt) {
    elsewherePhoto(QStringLiteral("a.jpg"), 30, 20);
    const QString photo = elsewherePhoto(QStringLiteral("b.gif"), 40, 30);
    const QPoint at = GetParam().control ? centreOf(GetParam().control(*form)) : QPoint(5, 300);
    auto data = droppedFiles({photo, elsewhere.filePath(QStringLiteral("a.jpg"))});
    // All three actions are offered; the window must pick copy, which leaves the source file in
    // place.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    EXPECT_EQ(dragTo(at, *data, offered), Qt::CopyAction);
    EXPECT_EQ(dropAt(at, *data, offered), Qt::CopyAction);
    // The opening happens after the drop returns, so the test waits, with 5000 as the bound, for
    // Reduce to light up.
    ASSERT_TRUE(waitUntil([&] { return form->Cmdreduire->isEnabled(); }, 5000));
    EXPECT_EQ(form->File1->path(), QDir(elsewhere.path()).absolutePath());
    EXPECT_EQ(form->File1->fileName(), QStringLiteral("b.gif"));
    EXPECT_EQ(form->state().strPhoto, rules::joinPath(form->File1->path(), "b.gif"));
    // Even when dropped on the title box, the paths in the text part are not typed into it.
    EXPECT_EQ(form->Text1->text(), QStringLiteral("Tasmira")) << "no path typed into the title";
    EXPECT_TRUE(QFileInfo::exists(photo)) << "the photo stays where it was";
    // The second item is named, not dropped without a word.
    EXPECT_EQ(form->LblTailleOct->text(),
              QStringLiteral("1 autre \u00e9l\u00e9ment ignor\u00e9 : une photo \u00e0 la fois"));
    EXPECT_EQ(form->LblTailleOct->foreColor(), QColor(255, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DropOnEveryPlace,
    ::testing::Values(DropPlace{"bare_window", nullptr},
                      DropPlace{"title_box", [](Form1& f) -> QWidget* { return f.Text1; }},
                      DropPlace{"counter", [](Form1& f) -> QWidget* { return f.TxtNbr; }},
                      DropPlace{"file_list", [](Form1& f) -> QWidget* { return f.File1; }},
                      DropPlace{"folder_list", [](Form1& f) -> QWidget* { return f.Dir1; }},
                      DropPlace{"preview", [](Form1& f) -> QWidget* { return f.Image1; }},
                      DropPlace{"reduce_button",
                                [](Form1& f) -> QWidget* { return f.Cmdreduire; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Drops, AFolderDroppedIsShown) {
    elsewherePhoto(QStringLiteral("a.jpg"), 30, 20);
    // The whole folder is dropped; once open it lists its single a.jpg with no row selected.
    auto data = droppedFiles({elsewhere.path()});
    const QPoint at = centreOf(form->Dir1);
    EXPECT_EQ(dragTo(at, *data, Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(dropAt(at, *data, Qt::CopyAction), Qt::CopyAction);
    ASSERT_TRUE(waitUntil(
        [&] { return form->File1->path() == QDir(elsewhere.path()).absolutePath(); }, 5000));
    EXPECT_EQ(form->Dir1->path(), form->File1->path());
    EXPECT_EQ(form->File1->listCount(), 1);
    EXPECT_EQ(form->File1->listIndex(), -1);
}

// A source that offers only to move the file gets no drop: taking it would
// have the file manager delete the photo.
TEST_F(Drops, APhotoOfferedOnlyToBeMovedIsRefused) {
    const QString photo = elsewherePhoto(QStringLiteral("a.jpg"), 30, 20);
    auto data = droppedFiles({photo});
    // Move alone is offered, so the drag is refused at once and the drop is not taken.
    EXPECT_EQ(dragTo(QPoint(5, 300), *data, Qt::MoveAction), Qt::IgnoreAction);
    EXPECT_EQ(dropAt(QPoint(5, 300), *data, Qt::MoveAction), Qt::IgnoreAction);
    drain();
    expectAsAtStart(*form);
    EXPECT_TRUE(QFileInfo::exists(photo));
}

// Items that cannot be opened are taken, and the status line says why;
// nothing else changes.
struct UnopenedDrop {
    const char* name;
    // make writes any files the case needs and returns the drop's data.
    std::function<std::unique_ptr<QMimeData>(const QString& elsewhere)> make;
    QString said;
};

class DropSaysWhy : public Drops, public ::testing::WithParamInterface<UnopenedDrop> {};

TEST_P(DropSaysWhy, InRedInTheStatusLineAndChangesNothingElse) {
    auto data = GetParam().make(elsewhere.path());
    // Each case is tried on the bare window and on the title box. The title box must not take the
    // paths as its own text.
    for (const QPoint& at : {QPoint(5, 300), centreOf(form->Text1)}) {
        EXPECT_EQ(dragTo(at, *data, Qt::CopyAction | Qt::MoveAction), Qt::CopyAction);
        EXPECT_EQ(dropAt(at, *data, Qt::CopyAction | Qt::MoveAction), Qt::CopyAction);
        drain();
        expectAsAtStart(*form);
        EXPECT_EQ(form->LblTailleOct->text(), GetParam().said);
        EXPECT_EQ(form->LblTailleOct->foreColor(), QColor(255, 0, 0));
        EXPECT_EQ(form->Text1->text(), QStringLiteral("Tasmira"));
        // The caption is cleared after each place, so the second place must set it again on its
        // own.
        form->LblTailleOct->setText(QString());
    }
}

// "text_file_first_then_a_photo" is refused by the text file, since only the first item is opened.
// A web address is refused as not a file.
INSTANTIATE_TEST_SUITE_P(
    Table, DropSaysWhy,
    ::testing::Values(UnopenedDrop{"text_file",
                                   [](const QString& d) {
                                       writeBytes(d + "/notes.txt", "pas une photo");
                                       return droppedFiles({d + "/notes.txt"});
                                   },
                                   opening::kNotAPhoto},
                      UnopenedDrop{"text_file_first_then_a_photo",
                                   [](const QString& d) {
                                       writeBytes(d + "/notes.txt", "pas une photo");
                                       writePicture(d + "/a.jpg", 20, 10);
                                       return droppedFiles({d + "/notes.txt", d + "/a.jpg"});
                                   },
                                   opening::kNotAPhoto},
                      UnopenedDrop{
                          "missing_photo",
                          [](const QString& d) { return droppedFiles({d + "/absent.jpg"}); },
                          opening::kPathNotFound},
                      UnopenedDrop{"web_address",
                                   [](const QString&) {
                                       auto data = std::make_unique<QMimeData>();
                                       data->setUrls(
                                           {QUrl(QStringLiteral("https://example.org/a.jpg"))});
                                       return data;
                                   },
                                   opening::kNotAFile}),
    [](const auto& info) { return std::string(info.param.name); });

// What is not a list of items is refused: the drag is not accepted, and a
// drop delivered anyway changes nothing.
struct RefusedDrop {
    const char* name;
    std::function<std::unique_ptr<QMimeData>(const QString& elsewhere)> make;
    // Text alone, which the title box takes as any text box does.
    bool textAlone = false;
};

class DropRefused : public Drops, public ::testing::WithParamInterface<RefusedDrop> {};

TEST_P(DropRefused, IsNotAcceptedAndChangesNothing) {
    auto data = GetParam().make(elsewhere.path());
    std::vector<QPoint> places = {QPoint(5, 300)};
    if (!GetParam().textAlone) places.push_back(centreOf(form->Text1));
    for (const QPoint& at : places) {
        EXPECT_EQ(dragTo(at, *data, Qt::CopyAction | Qt::MoveAction), Qt::IgnoreAction);
        EXPECT_EQ(dropAt(at, *data, Qt::CopyAction | Qt::MoveAction), Qt::IgnoreAction);
    }
    drain();
    expectAsAtStart(*form);
    // A refused drop leaves the caption empty, unlike the drops above that say why in red.
    EXPECT_TRUE(form->LblTailleOct->text().isEmpty());
    EXPECT_EQ(form->Text1->text(), QStringLiteral("Tasmira"));
}

// A plain-text path is refused even though it names a real photo; only file addresses count. Bare
// picture data with no file is refused as well.
INSTANTIATE_TEST_SUITE_P(Table, DropRefused,
                         ::testing::Values(RefusedDrop{"plain_text_path",
                                                       [](const QString& d) {
                                                           writePicture(d + "/a.jpg", 20, 10);
                                                           auto data =
                                                               std::make_unique<QMimeData>();
                                                           data->setText(d + "/a.jpg");
                                                           return data;
                                                       },
                                                       true},
                                           RefusedDrop{"picture_data_without_a_file",
                                                       [](const QString&) {
                                                           auto data =
                                                               std::make_unique<QMimeData>();
                                                           data->setImageData(patternImage(20, 10));
                                                           return data;
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::test

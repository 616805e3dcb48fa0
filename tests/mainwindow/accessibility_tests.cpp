// What a screen reader is told of the main window: every control that takes
// the focus or carries information has a French name, the role of its kind
// and its state; the texts of the status line it says aloud are
// notifications of the status bar, each with its own words; text boxes are
// read whole. (The events that hand them on are tested on Wayland,
// tests/wayland/, where Qt's bridge to the accessibility bus runs: the
// offscreen platform has none. What Orca itself says is checked by
// tools/check_speech.py.)
#include "form_fixture.h"

#include <QAccessible>
#include <QDir>
#include <QTest>

#include <ostream>

namespace tasmira::test {
namespace {

using Accessibility = FormFixture;

QAccessibleInterface* accessible(QObject* w) {
    return QAccessible::queryAccessibleInterface(w);
}

struct NameCase {
    const char* control;
    std::function<QWidget*(Form1&)> widget;
    QString name;
    QAccessible::Role role;
    bool described;  // has a description besides its name
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.control;
}

class AccessibleNames : public Accessibility, public ::testing::WithParamInterface<NameCase> {};

TEST_P(AccessibleNames, ControlHasItsFrenchNameAndRole) {
    Form1& f = makeForm();
    QAccessibleInterface* a = accessible(GetParam().widget(f));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), GetParam().name);
    EXPECT_EQ(a->role(), GetParam().role);
    EXPECT_EQ(!a->text(QAccessible::Description).isEmpty(), GetParam().described);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, AccessibleNames,
    ::testing::Values(NameCase{"minimize", [](Form1& f) { return f.minimize; },
                               QStringLiteral("Réduire la fenêtre"), QAccessible::Button, true},
                      NameCase{"Cmdquitte", [](Form1& f) { return f.Cmdquitte; },
                               QStringLiteral("Quitter"), QAccessible::Button, true},
                      NameCase{"Command6", [](Form1& f) { return f.Command6; },
                               QStringLiteral("Aide"), QAccessible::Button, true},
                      NameCase{"Cmdreduire", [](Form1& f) { return f.Cmdreduire; },
                               QStringLiteral("Réduire"), QAccessible::Button, true},
                      NameCase{"CmdStopTimer", [](Form1& f) { return f.CmdStopTimer; },
                               QStringLiteral("Stop"), QAccessible::Button, true},
                      NameCase{"Option1", [](Form1& f) { return f.Option1; },
                               QStringLiteral("Réduire la  photo choisie"),
                               QAccessible::RadioButton, true},
                      NameCase{"Option2", [](Form1& f) { return f.Option2; },
                               QStringLiteral("Réduire tout le répertoire"),
                               QAccessible::RadioButton, true},
                      NameCase{"Check1", [](Form1& f) { return f.Check1; },
                               QStringLiteral("Qualité 75 %"), QAccessible::CheckBox, true},
                      NameCase{"Check2", [](Form1& f) { return f.Check2; },
                               QStringLiteral("Qualité 50 %"), QAccessible::CheckBox, true},
                      NameCase{"Text1", [](Form1& f) { return f.Text1; },
                               QStringLiteral("Nouveau titre"), QAccessible::EditableText, true},
                      NameCase{"TxtNbr", [](Form1& f) { return f.TxtNbr; }, QStringLiteral("Index"),
                               QAccessible::EditableText, true},
                      NameCase{"Drive1", [](Form1& f) { return f.Drive1; },
                               QStringLiteral("Lecteur"), QAccessible::ComboBox, false},
                      NameCase{"Dir1", [](Form1& f) { return f.Dir1; }, QStringLiteral("Dossiers"),
                               QAccessible::List, true},
                      NameCase{"File1", [](Form1& f) { return f.File1; }, QStringLiteral("Photos"),
                               QAccessible::List, true},
                      NameCase{"Image1", [](Form1& f) { return f.Image1; },
                               QStringLiteral("Aperçu de la photo"), QAccessible::Graphic, false},
                      NameCase{"LblTailleOct", [](Form1& f) { return f.LblTailleOct; },
                               QStringLiteral("État"), QAccessible::StatusBar, true},
                      NameCase{"Form1", [](Form1& f) { return &f; }, QStringLiteral("Tasmira"),
                               QAccessible::Client, false}),
    [](const auto& info) { return std::string(info.param.control); });

TEST_F(Accessibility, TheCounterIsReadOnlyAndReadsItsNumber) {
    Form1& f = makeForm();
    QAccessibleInterface* a = accessible(f.TxtNbr);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->state().readOnly);
    EXPECT_FALSE(a->state().editable);
    EXPECT_TRUE(a->state().focusable);
    f.TxtNbr->setText(QStringLiteral("12"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("12"));
    ASSERT_NE(a->textInterface(), nullptr);
    EXPECT_EQ(a->textInterface()->text(0, a->textInterface()->characterCount()),
              QStringLiteral("12"));

    QAccessibleInterface* title = accessible(f.Text1);
    EXPECT_TRUE(title->state().editable);
    EXPECT_FALSE(title->state().readOnly);
}

TEST_F(Accessibility, ButtonsWithoutAPictureOrWithOneAreFocusableAndDisabledOnesSaySo) {
    Form1& f = makeForm();
    for (QWidget* w : std::initializer_list<QWidget*>{f.minimize, f.Cmdquitte, f.Command6}) {
        EXPECT_TRUE(accessible(w)->state().focusable) << w->accessibleName().toStdString();
        EXPECT_FALSE(accessible(w)->state().disabled);
    }
    EXPECT_TRUE(accessible(f.Cmdreduire)->state().disabled);
    EXPECT_TRUE(accessible(f.CmdStopTimer)->state().disabled);
    EXPECT_TRUE(accessible(f.Option1)->state().checked);
    EXPECT_FALSE(accessible(f.Option2)->state().checked);
}

// Every control that takes the focus has a name.
TEST_F(Accessibility, NoFocusableControlIsNameless) {
    Form1& f = makeForm();
    int focusable = 0;
    for (QWidget* w : f.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!(w->focusPolicy() & Qt::TabFocus)) continue;
        ++focusable;
        EXPECT_FALSE(accessible(w)->text(QAccessible::Name).trimmed().isEmpty())
            << w->metaObject()->className() << " at " << w->x() << "," << w->y();
    }
    EXPECT_EQ(focusable, 14);
}

// ------------------------------------------------------------ what is said aloud

// The texts the status line has said since `from` of them.
QStringList saidSince(const Form1& f, qsizetype from) {
    return f.LblTailleOct->said().mid(from);
}

struct SaidCase {
    const char* name;
    // Does what the user does, the window showing a.jpg selected and its
    // size said.
    std::function<void(Form1&)> act;
    // What is said then, in order: the texts, with {size} for the size of
    // the photo.
    QStringList said;
};

void PrintTo(const SaidCase& c, std::ostream* os) {
    *os << c.name;
}

class SaidAloud : public Accessibility, public ::testing::WithParamInterface<SaidCase> {};

TEST_P(SaidAloud, EachResultOnceAndInOrderButNotTheSizesOfAPass) {
    addPhoto(QStringLiteral("a.jpg"), 64, 48);
    writeBytes(photoPath(QStringLiteral("b.jpg")), QByteArray("not a photo"));
    Form1& f = makeForm();
    f.show();
    select(QStringLiteral("a.jpg"));
    ASSERT_TRUE(drainEvents());
    const QString size = f.LblTailleOct->text();
    ASSERT_TRUE(size.startsWith(QStringLiteral("Taille")));
    // The prompt shown while the photo loaded was replaced at once: only
    // the size is said.
    ASSERT_EQ(f.LblTailleOct->said(), QStringList{size});

    GetParam().act(f);
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive() && f.reductionsInFlight() == 0; }));
    ASSERT_TRUE(drainEvents());
    QStringList expected = GetParam().said;
    expected.replaceInStrings(QStringLiteral("{size}"), size);
    EXPECT_EQ(saidSince(f, 1), expected);
}

INSTANTIATE_TEST_SUITE_P(
    StatusLine, SaidAloud,
    ::testing::Values(
        SaidCase{"a_click_on_Reduire",
                 [](Form1& f) { f.Cmdreduire->click(); },
                 {QStringLiteral("Réduction 1 effectuée")}},
        SaidCase{"Enter_on_Reduire",
                 [](Form1& f) {
                     f.Cmdreduire->setFocus();
                     QTest::keyClick(f.Cmdreduire, Qt::Key_Return);
                 },
                 {QStringLiteral("Réduction 1 effectuée")}},
        SaidCase{
            "Space_on_Reduire_twice",
            [](Form1& f) {
                f.Cmdreduire->setFocus();
                QTest::keyClick(f.Cmdreduire, Qt::Key_Space);
                QTest::keyClick(f.Cmdreduire, Qt::Key_Space);
            },
            {QStringLiteral("Réduction 1 effectuée"), QStringLiteral("Réduction 2 effectuée")}},
        SaidCase{"a_failure_with_its_reason",
                 [](Form1& f) {
                     f.Text1->setText(QStringLiteral("a/b"));
                     f.Cmdreduire->click();
                     f.finishReductions();
                 },
                 {QStringLiteral("Titre non valide (ni / ni \\, ni . ou ..)")}},
        SaidCase{"the_same_failure_twice",
                 [](Form1& f) {
                     f.Text1->setText(QStringLiteral(".."));
                     f.Cmdreduire->click();
                     f.finishReductions();
                     f.Cmdreduire->click();
                     f.finishReductions();
                 },
                 {QStringLiteral("Titre non valide (ni / ni \\, ni . ou ..)"),
                  QStringLiteral("Titre non valide (ni / ni \\, ni . ou ..)")}},
        SaidCase{"a_pass_with_a_photo_that_cannot_be_read",
                 [](Form1& f) {
                     QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
                     f.Cmdreduire->click();
                     f.finishReductions();
                 },
                 {QStringLiteral("Photo illisible"),
                  QStringLiteral("Échec de la réduction 2 : aucune photo chargée"),
                  QStringLiteral("1 REDUCTIONS EFFECTUEES, 1 ECHEC : aucune photo chargée")}},
        SaidCase{"another_photo_selected",
                 [](Form1& f) { f.File1->setListIndex(1); },
                 {QStringLiteral("Photo illisible")}},
        SaidCase{"the_same_photo_clicked_again",
                 [](Form1& f) { f.File1->setListIndex(0); },
                 {QStringLiteral("{size}")}},
        SaidCase{"Stop_after_a_pass",
                 [](Form1& f) {
                     QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
                     f.Cmdreduire->click();
                     f.finishReductions();
                     ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));
                     f.CmdStopTimer->click();
                 },
                 {QStringLiteral("Photo illisible"),
                  QStringLiteral("Échec de la réduction 2 : aucune photo chargée"),
                  QStringLiteral("1 REDUCTIONS EFFECTUEES, 1 ECHEC : aucune photo chargée"),
                  QStringLiteral("{size}")}}),
    [](const auto& info) { return std::string(info.param.name); });

// A pass over three photos, to be stopped.
class StopSaid : public Accessibility {
protected:
    // The window on the first of three photos, its size said, with Réduire
    // tout le répertoire chosen.
    Form1& wholeFolderOfThree() {
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            addPhoto(QString::fromLatin1(name), 64, 48);
        Form1& f = makeForm();
        f.show();
        select(QStringLiteral("a.jpg"));
        EXPECT_TRUE(drainEvents());
        QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
        return f;
    }
};

// Stop says that the pass was stopped, with the photos written so far, to
// the screen reader alone: the status line still shows the size of the
// photo selected, and the size is not said after it.
TEST_F(StopSaid, DuringAPassIsSaidWithThePhotosWritten) {
    Form1& f = wholeFolderOfThree();
    const qsizetype before = f.LblTailleOct->said().size();
    f.Cmdreduire->click();
    passTick(f);
    passTick(f);
    ASSERT_TRUE(f.Timer1->isActive());
    f.CmdStopTimer->click();
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(saidSince(f, before),
              QStringList{QStringLiteral("Réduction du répertoire arrêtée : 2 photos réduites")});
    EXPECT_TRUE(f.LblTailleOct->text().startsWith(QStringLiteral("Taille")))
        << f.LblTailleOct->text().toStdString();
}

// Started on a photo (its argument, a drop), nothing else says which photo
// is shown: its name is said before its size.
// Stop clicked while the pass selects its next photo, the selection letting
// the click through: Stop's words are the last said, not cut short by the
// size of the photo that the selection went on to show.
TEST_F(StopSaid, WhileThePassSelectsAPhotoIsSaidLast) {
    Form1& f = wholeFolderOfThree();
    bool stopSent = false;
    QObject::connect(f.File1, &QListWidget::currentRowChanged, f.CmdStopTimer, [&](int row) {
        if (stopSent || row != 1) return;
        stopSent = true;
        QMetaObject::invokeMethod(f.CmdStopTimer, &QPushButton::click, Qt::QueuedConnection);
    });
    const qsizetype before = f.LblTailleOct->said().size();
    f.Cmdreduire->click();
    ASSERT_TRUE(waitUntil([&] { return stopSent && !f.Timer1->isActive(); }));
    f.finishReductions();
    ASSERT_TRUE(drainEvents());
    const QStringList said = saidSince(f, before);
    ASSERT_EQ(said.size(), 1) << said.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(said.front().startsWith(QStringLiteral("Réduction du répertoire arrêtée : ")))
        << said.front().toStdString();
    EXPECT_EQ(f.File1->listIndex(), 0);
    EXPECT_TRUE(f.LblTailleOct->text().startsWith(QStringLiteral("Taille")))
        << f.LblTailleOct->text().toStdString();
}

TEST_F(Accessibility, APhotoOpenedFromOutsideIsSaidByNameWithItsSize) {
    addPhoto(QStringLiteral("a.jpg"), 64, 48);
    addPhoto(QStringLiteral("vacances.jpg"), 64, 48);
    Form1& f = makeForm();
    f.show();
    ASSERT_TRUE(drainEvents());
    const qsizetype before = f.LblTailleOct->said().size();
    ASSERT_TRUE(f.openPath(photoPath(QStringLiteral("vacances.jpg"))));
    ASSERT_TRUE(drainEvents());
    const QString size = f.LblTailleOct->text();
    ASSERT_TRUE(size.startsWith(QStringLiteral("Taille")));
    EXPECT_EQ(saidSince(f, before), QStringList{QStringLiteral("vacances.jpg, ") + size});
    // A photo the user then clicks is said by its size alone: its name was
    // said as the row was.
    select(QStringLiteral("a.jpg"));
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(f.LblTailleOct->said().back(), f.LblTailleOct->text());
}

// A screen reader says the focused row of a list, not the list: the row the
// focus comes in on carries the list's description, the rows moved to
// after it do not.
TEST_F(Accessibility, TheRowTheFocusComesInOnCarriesItsListsDescription) {
    addPhoto(QStringLiteral("a.jpg"), 64, 48);
    QDir(photos.path()).mkdir(QStringLiteral("sous-dossier"));
    Form1& f = makeForm();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    const auto rowDescription = [&](int row) {
        QAccessibleInterface* list = accessible(f.Dir1);
        QAccessibleInterface* cell = list->child(row);
        return cell ? cell->text(QAccessible::Description) : QStringLiteral("(no row)");
    };
    const int current = f.Dir1->currentRow();
    ASSERT_GE(current, 0);
    EXPECT_EQ(rowDescription(current), QString()) << "before the focus comes in";
    f.Dir1->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(drainEvents());
    EXPECT_EQ(rowDescription(current), QStringLiteral("Double-clic ou Entrée ouvre un dossier"));
    QTest::keyClick(f.Dir1, Qt::Key_Down);
    ASSERT_NE(f.Dir1->currentRow(), current);
    EXPECT_EQ(rowDescription(current), QString());
    EXPECT_EQ(rowDescription(f.Dir1->currentRow()), QString());
}

TEST_F(Accessibility, ATextSaidIsANotificationOfTheStatusBarThatKeepsItsWords) {
    addPhoto(QStringLiteral("a.jpg"), 64, 48);
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    f.Cmdreduire->click();
    f.finishReductions();
    f.Cmdreduire->click();
    f.finishReductions();
    ASSERT_TRUE(drainEvents());
    QList<QAccessibleInterface*> notes;
    for (QObject* child : f.LblTailleOct->children())
        if (!child->isWidgetType())
            if (QAccessibleInterface* a = accessible(child);
                a && a->role() == QAccessible::Notification)
                notes.append(a);
    // The two results; the size, replaced before the window came back to
    // the user, is not among them.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0]->text(QAccessible::Name), QStringLiteral("Réduction 1 effectuée"));
    EXPECT_EQ(notes[1]->text(QAccessible::Name), QStringLiteral("Réduction 2 effectuée"));
    ASSERT_NE(notes[0]->parent(), nullptr);
    EXPECT_EQ(notes[0]->parent()->object(), f.LblTailleOct);
    EXPECT_EQ(notes[0]->parent()->role(), QAccessible::StatusBar);
    EXPECT_FALSE(notes[0]->state().invisible);
    // The status bar itself reads what it shows now, with no child.
    QAccessibleInterface* status = accessible(f.LblTailleOct);
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Réduction 2 effectuée"));
    EXPECT_EQ(status->childCount(), 0);
}

TEST_F(Accessibility, TheLastFiftyTextsSaidAreKept) {
    Form1& f = makeForm();
    for (int i = 0; i < 60; ++i) f.LblTailleOct->showMessage(QString::number(i));
    const QStringList said = f.LblTailleOct->said();
    ASSERT_EQ(said.size(), StatusLabel::kKeptSaid);
    EXPECT_EQ(said.front(), QStringLiteral("10"));
    EXPECT_EQ(said.back(), QStringLiteral("59"));
}

// ------------------------------------------------------------ texts read whole

struct ReadCase {
    const char* control;
    std::function<QWidget*(Form1&)> widget;
    std::function<QString(Form1&)> shown;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.control;
}

class ReadWhole : public Accessibility, public ::testing::WithParamInterface<ReadCase> {};

// A screen reader reads a text run of attributes by run; a run of no length
// made it drop the last letter ("Tasmir").
TEST_P(ReadWhole, EveryOffsetLiesInOneRunOverTheWholeText) {
    Form1& f = makeForm();
    QAccessibleInterface* a = accessible(GetParam().widget(f));
    ASSERT_NE(a, nullptr);
    QAccessibleTextInterface* text = a->textInterface();
    ASSERT_NE(text, nullptr);
    const QString shown = GetParam().shown(f);
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_EQ(text->characterCount(), shown.size());
    EXPECT_EQ(text->text(0, text->characterCount()), shown);
    EXPECT_EQ(text->text(0, -1), shown);
    for (int offset = 0; offset < shown.size(); ++offset) {
        int start = -1;
        int end = -1;
        text->attributes(offset, &start, &end);
        EXPECT_EQ(start, 0) << offset;
        EXPECT_EQ(end, shown.size()) << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, ReadWhole,
                         ::testing::Values(ReadCase{"Text1", [](Form1& f) { return f.Text1; },
                                                    [](Form1& f) { return f.Text1->text(); }},
                                           ReadCase{"TxtNbr", [](Form1& f) { return f.TxtNbr; },
                                                    [](Form1& f) { return f.TxtNbr->text(); }},
                                           ReadCase{
                                               "Drive1", [](Form1& f) { return f.Drive1; },
                                               [](Form1& f) { return f.Drive1->currentText(); }}),
                         [](const auto& info) { return std::string(info.param.control); });

TEST_F(Accessibility, TheTitleBoxTellsItsSelectionAndTakesEditing) {
    Form1& f = makeForm();
    QAccessibleInterface* a = accessible(f.Text1);
    QAccessibleTextInterface* text = a->textInterface();
    ASSERT_NE(text, nullptr);
    f.Text1->selectAll();
    ASSERT_EQ(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 7);
    f.Text1->deselect();
    EXPECT_EQ(text->selectionCount(), 0);

    QAccessibleEditableTextInterface* edit = a->editableTextInterface();
    ASSERT_NE(edit, nullptr);
    edit->replaceText(0, 7, QStringLiteral("Vacances"));
    EXPECT_EQ(f.Text1->text(), QStringLiteral("Vacances"));
    edit->insertText(8, QStringLiteral(" 2024"));
    EXPECT_EQ(f.Text1->text(), QStringLiteral("Vacances 2024"));
    edit->deleteText(0, 9);
    EXPECT_EQ(f.Text1->text(), QStringLiteral("2024"));
    // The counter takes no editing.
    EXPECT_EQ(accessible(f.TxtNbr)->editableTextInterface(), nullptr);
}

TEST_F(Accessibility, TheDriveListShowsItsDriveAsValueAndText) {
    Form1& f = makeForm();
    QAccessibleInterface* a = accessible(f.Drive1);
    ASSERT_FALSE(f.Drive1->currentText().isEmpty());
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Lecteur"));
    EXPECT_EQ(a->text(QAccessible::Value), f.Drive1->currentText());
}

TEST_F(Accessibility, TheCounterSaysWhatItShowsInEachMode) {
    Form1& f = makeForm();
    const auto description = [&] { return accessible(f.TxtNbr)->text(QAccessible::Description); };
    EXPECT_EQ(description(), QStringLiteral("Numéro de la dernière photo réduite"));
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(f.Option2->isChecked());
    EXPECT_EQ(description(),
              QStringLiteral("Pendant la réduction du répertoire, numéro de la photo suivante"));
    QTest::mouseClick(f.Option1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(description(), QStringLiteral("Numéro de la dernière photo réduite"));
}

}  // namespace
}  // namespace tasmira::test

// What a screen reader is told of the main window: every control that takes
// the focus or carries information has a French name, the role of its kind
// and its state. (That each new text of the status line is announced is
// tested on Wayland, tests/wayland/: the offscreen platform has no
// accessibility to hand events to.)
#include "form_fixture.h"

#include <QAccessible>
#include <QTest>

#include <ostream>

namespace tasmira::test {
namespace {

using Accessibility = FormFixture;

QAccessibleInterface* accessible(QWidget* w) {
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

}  // namespace
}  // namespace tasmira::test

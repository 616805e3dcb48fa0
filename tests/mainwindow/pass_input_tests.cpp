// The user's input during a whole-folder pass, delivered as the user's own
// is: clicks queued while a photo is reduced reach the window through the
// event loop while the 1 ms timer runs. And no tick while the window moves.
#include "form_fixture.h"

#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>

namespace tasmira::test {
namespace {

// Queues a left click on a control, as the window system would: press and
// release wait in the event queue for the next time events are handled.
void queueClick(QWidget* w, QPoint at) {
    const QPointF local(at);
    const QPointF global(w->mapToGlobal(at));
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, local, global,
                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, local, global,
                                                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

class PassInput : public FormFixture {
protected:
    // The user clicks while photo `at` of the pass is reduced.
    void clickWhileReducing(int at, std::function<void()> click) {
        converter->beforeCall = [at, click = std::move(click)](int call) {
            if (call == at) click();
        };
    }
    // The file numbers written, in order. The file is made under a name of
    // its own beside the output first (".Tasmira 2.jpg.XXXXXX"): the number
    // is the one before ".jpg".
    std::vector<int> written() const {
        static const QRegularExpression number(QStringLiteral(" (-?\\d+)\\.jpg(\\.\\w+)?$"));
        std::vector<int> numbers;
        for (const RecordingConverter::Call& call : converter->calls)
            numbers.push_back(number.match(call.jpeg).captured(1).toInt());
        return numbers;
    }
    // A window on four photos, whole-folder mode chosen, the pass started
    // with a real click on Reduce.
    Form1& startPass() {
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            addPhoto(QString::fromLatin1(name), 160, 120);
        Form1& f = makeForm();
        // One photo in flight at a time: a click while a photo is converted
        // comes before the next tick.
        f.setPassThreads(1);
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                          f.File1->visualItemRect(f.File1->item(0)).center());
        QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
        EXPECT_TRUE(f.Timer1->isActive());
        return f;
    }
};

struct InputCase {
    const char* name;
    // The click, queued while the second photo is reduced.
    std::function<void(Form1&)> click;
    std::vector<int> written;  // file numbers, in order
    QString status;            // the status text at the end ("" to skip)
    bool ended;                // whether the program was ended
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

class InputDuringAPass : public PassInput, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputDuringAPass, IsTakenAsSoonAsEventsAreHandled) {
    Form1* form = nullptr;
    clickWhileReducing(2, [&] { GetParam().click(*form); });
    form = &startPass();
    Form1& f = *form;
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));
    // Nothing more comes: what is left in the queue does not start it again.
    ASSERT_TRUE(drainEvents());
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(written(), GetParam().written);
    if (!GetParam().status.isEmpty()) {
        EXPECT_EQ(f.LblTailleOct->text(), GetParam().status);
    }
    EXPECT_EQ(windows.endCalls, GetParam().ended ? 1 : 0);
    EXPECT_EQ(windows.moveCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputDuringAPass,
    ::testing::Values(
        // The pass starts over from the first entry, numbered from 1 again.
        InputCase{"reduce_starts_the_pass_over",
                  [](Form1& f) { queueClick(f.Cmdreduire, f.Cmdreduire->rect().center()); },
                  {1, 2, 1, 2, 3, 4},
                  QStringLiteral("4 REDUCTIONS EFFECTUEES"),
                  false},
        InputCase{"stop_ends_it",
                  [](Form1& f) { queueClick(f.CmdStopTimer, f.CmdStopTimer->rect().center()); },
                  {1, 2},
                  QString(),
                  false},
        InputCase{"another_entry_is_reduced_next",
                  [](Form1& f) {
                      queueClick(f.File1->viewport(),
                                 f.File1->visualItemRect(f.File1->item(3)).center());
                  },
                  {1, 2, 4},
                  QStringLiteral("3 REDUCTIONS EFFECTUEES"),
                  false},
        InputCase{"quit_ends_the_program",
                  [](Form1& f) { queueClick(f.Cmdquitte, f.Cmdquitte->rect().center()); },
                  {1, 2},
                  QString(),
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// The press comes while the photo loads and Reduce is disabled; the release
// comes once it is enabled again, before the next tick.
TEST_F(PassInput, AReducePressedDuringLoadingAndReleasedAfterIsTaken) {
    Form1* form = nullptr;
    clickWhileReducing(2, [&] {
        Form1& f = *form;
        const QPoint at = f.Cmdreduire->rect().center();
        QCoreApplication::postEvent(
            f.Cmdreduire, new QMouseEvent(QEvent::MouseButtonPress, QPointF(at),
                                          QPointF(f.Cmdreduire->mapToGlobal(at)), Qt::LeftButton,
                                          Qt::LeftButton, Qt::NoModifier));
        // Released once the tick has ended: the timer's next tick and the
        // release compete, and the release wins.
        QTimer::singleShot(0, &f,
                           [&f, at] { QTest::mouseRelease(f.Cmdreduire, Qt::LeftButton, {}, at); });
    });
    form = &startPass();
    ASSERT_TRUE(waitUntil([&] { return !form->Timer1->isActive(); }));
    const std::vector<int> numbers = written();
    ASSERT_GE(numbers.size(), 4u);
    // Started over right after the second photo or, at worst, the third.
    const std::vector<int> head(numbers.begin(), numbers.begin() + 3);
    EXPECT_TRUE((head == std::vector<int>{1, 2, 1}) || (head == std::vector<int>{1, 2, 3}))
        << ::testing::PrintToString(numbers);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 1), 2)
        << ::testing::PrintToString(numbers);
}

// ------------------------------------------------------------ moving the window

TEST_F(PassInput, NoTickWhileTheWindowIsMovedThenThePassGoesOn) {
    windows.holdMoves = true;
    // As the pass starts, before its first tick, the user presses on the
    // bare window and starts dragging it.
    Form1& f = startPass();
    QTest::mousePress(f.windowHandle(), Qt::LeftButton, {}, QPoint(10, 440));
    ASSERT_EQ(windows.moveCalls, 1);
    // The timer's ticks keep coming while the window moves, and none of
    // them reduces a photo (a pass that went on would soon end).
    int ticks = 0;
    QObject tickCounter;
    QObject::connect(f.Timer1, &QTimer::timeout, &tickCounter, [&] { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return ticks >= 50 || !f.Timer1->isActive(); }));
    EXPECT_EQ(f.reductionsInFlight(), 0);
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(f.Timer1->isActive());

    windows.endMove();  // the button goes up
    QTest::mouseRelease(f.windowHandle(), Qt::LeftButton, {}, QPoint(10, 440));
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));
    EXPECT_EQ(written(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(PassInput, AMoveThatEndsAtOnceHoldsNothing) {
    Form1* form = nullptr;
    clickWhileReducing(
        1, [&] { QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, QPoint(10, 440)); });
    form = &startPass();
    ASSERT_TRUE(waitUntil([&] { return !form->Timer1->isActive(); }));
    EXPECT_EQ(windows.moveCalls, 1);
    EXPECT_EQ(written(), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tasmira::test

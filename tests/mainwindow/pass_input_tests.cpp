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

// The real converter; while it reduces photo `at`, the user clicks.
class ClickingConverter : public RecordingConverter {
public:
    int16_t convert(const QString& bitmap, const QString& jpeg, int16_t quality, int16_t width,
                    int16_t height) override {
        // The file is made under a name of its own beside the output first
        // (".Tasmira 2.jpg.XXXXXX"): the number is the one before ".jpg".
        static const QRegularExpression number(QStringLiteral(" (-?\\d+)\\.jpg(\\.\\w+)?$"));
        numbers.push_back(number.match(jpeg).captured(1).toInt());
        if (static_cast<int>(numbers.size()) == at && click) click();
        return RecordingConverter::convert(bitmap, jpeg, quality, width, height);
    }
    std::vector<int> numbers;  // file numbers, in the order written
    int at = 0;
    std::function<void()> click;
};

class PassInput : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        auto c = std::make_unique<ClickingConverter>();
        clicking = c.get();
        converter = std::move(c);
    }
    // A window on four photos, whole-folder mode chosen, the pass started
    // with a real click on Reduce.
    Form1& startPass() {
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            addPhoto(QString::fromLatin1(name), 160, 120);
        Form1& f = makeForm();
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        QTest::mouseClick(f.File1->viewport(), Qt::LeftButton, {},
                          f.File1->visualItemRect(f.File1->item(0)).center());
        QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(f.Cmdreduire, Qt::LeftButton);
        EXPECT_TRUE(f.Timer1->isActive());
        return f;
    }
    ClickingConverter* clicking = nullptr;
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
    clicking->at = 2;
    Form1* form = nullptr;
    clicking->click = [&] { GetParam().click(*form); };
    form = &startPass();
    Form1& f = *form;
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));
    // Nothing more comes: what is left in the queue does not start it again.
    ASSERT_TRUE(drainEvents());
    EXPECT_FALSE(f.Timer1->isActive());
    EXPECT_EQ(clicking->numbers, GetParam().written);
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
    clicking->at = 2;
    Form1* form = nullptr;
    clicking->click = [&] {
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
    };
    form = &startPass();
    ASSERT_TRUE(waitUntil([&] { return !form->Timer1->isActive(); }));
    ASSERT_GE(clicking->numbers.size(), 4u);
    // Started over right after the second photo or, at worst, the third.
    const std::vector<int> head(clicking->numbers.begin(), clicking->numbers.begin() + 3);
    EXPECT_TRUE((head == std::vector<int>{1, 2, 1}) || (head == std::vector<int>{1, 2, 3}))
        << ::testing::PrintToString(clicking->numbers);
    EXPECT_EQ(std::count(clicking->numbers.begin(), clicking->numbers.end(), 1), 2)
        << ::testing::PrintToString(clicking->numbers);
}

// ------------------------------------------------------------ moving the window

TEST_F(PassInput, NoTickWhileTheWindowIsMovedThenThePassGoesOn) {
    windows.holdMoves = true;
    clicking->at = 1;
    Form1* form = nullptr;
    // While the first photo is reduced the user presses on the bare window
    // and starts dragging it.
    clicking->click = [&] {
        QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, QPoint(10, 440));
    };
    form = &startPass();
    Form1& f = *form;
    ASSERT_TRUE(waitUntil([&] { return windows.moveCalls == 1; }, 5000));
    // The timer's ticks keep coming while the window moves, and none of
    // them reduces a photo (a pass that went on would soon end).
    int ticks = 0;
    QObject tickCounter;
    QObject::connect(f.Timer1, &QTimer::timeout, &tickCounter, [&] { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return ticks >= 50 || !f.Timer1->isActive(); }));
    EXPECT_EQ(clicking->numbers.size(), 1u);
    EXPECT_TRUE(f.Timer1->isActive());

    windows.endMove();  // the button goes up
    QTest::mouseRelease(f.windowHandle(), Qt::LeftButton, {}, QPoint(10, 440));
    ASSERT_TRUE(waitUntil([&] { return !f.Timer1->isActive(); }));
    EXPECT_EQ(clicking->numbers, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(PassInput, AMoveThatEndsAtOnceHoldsNothing) {
    clicking->at = 1;
    Form1* form = nullptr;
    clicking->click = [&] {
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, QPoint(10, 440));
    };
    form = &startPass();
    ASSERT_TRUE(waitUntil([&] { return !form->Timer1->isActive(); }));
    EXPECT_EQ(windows.moveCalls, 1);
    EXPECT_EQ(clicking->numbers, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tasmira::test

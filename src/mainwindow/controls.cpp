#include "mainwindow/controls.h"

#include "platform/pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QHelpEvent>
#include <QToolTip>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tasmira {

QColor oleColor(uint32_t bbggrr) {
    return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

QPalette designPalette() {
    static const QPalette design = [] {
        struct Role {
            QPalette::ColorRole role;
            QRgb normal;    // active and inactive
            QRgb disabled;  // a disabled control
        };
        const Role roles[] = {
            {QPalette::WindowText, 0xff000000, 0xffbebebe},
            {QPalette::Button, 0xffefefef, 0xffefefef},
            {QPalette::Light, 0xffffffff, 0xffffffff},
            {QPalette::Midlight, 0xffcacaca, 0xffcacaca},
            {QPalette::Dark, 0xff9f9f9f, 0xffbebebe},
            {QPalette::Mid, 0xffb8b8b8, 0xffb8b8b8},
            {QPalette::Text, 0xff000000, 0xffbebebe},
            {QPalette::BrightText, 0xffffffff, 0xffffffff},
            {QPalette::ButtonText, 0xff000000, 0xffbebebe},
            {QPalette::Base, 0xffffffff, 0xffefefef},
            {QPalette::Window, 0xffefefef, 0xffefefef},
            {QPalette::Shadow, 0xff767676, 0xffb1b1b1},
            {QPalette::Highlight, 0xff000080, 0xff919191},
            {QPalette::HighlightedText, 0xffffffff, 0xffffffff},
            {QPalette::Link, 0xff0000ff, 0xff0000ff},
            {QPalette::LinkVisited, 0xffff00ff, 0xffff00ff},
            {QPalette::AlternateBase, 0xfff7f7f7, 0xfff7f7f7},
            {QPalette::NoRole, 0xff000000, 0xff000000},
            {QPalette::ToolTipBase, 0xffffffdc, 0xffffffdc},
            {QPalette::ToolTipText, 0xff000000, 0xff000000},
            {QPalette::PlaceholderText, 0x80000000, 0x80000000},
        };
        QPalette p;
        for (const Role& r : roles) {
            p.setColor(QPalette::Active, r.role, QColor::fromRgba(r.normal));
            p.setColor(QPalette::Inactive, r.role, QColor::fromRgba(r.normal));
            p.setColor(QPalette::Disabled, r.role, QColor::fromRgba(r.disabled));
        }
        return p;
    }();
    return design;
}

void placeInTwips(QWidget* w, int left, int top, int width, int height) {
    const auto px = rules::toPixels({static_cast<float>(left), static_cast<float>(top),
                                     static_cast<float>(width), static_cast<float>(height)});
    w->setGeometry(px.x, px.y, px.width, px.height);
}

QFont windowFont(int pixelSize, bool bold) {
    static const QString family = [] {
        for (const char* f : {"MS Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans", "Arial"})
            if (QFontDatabase::hasFamily(QString::fromLatin1(f))) return QString::fromLatin1(f);
        return QString();
    }();
    QFont font;
    if (!family.isEmpty()) font.setFamily(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont fittedFont(QFont font, const QString& text, int width) {
    while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

QImage windowPicture(const QString& name, const QString& ending) {
    const QString base = QStringLiteral(":/tasmira/") + name;
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QImage sharp(base + QStringLiteral("@2x.png"));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return QImage(base + ending);
}

QStyle* classicStyle() {
    static QStyle* const style = [] {
        QStyle* s = QStyleFactory::create(QStringLiteral("Windows"));
        if (!s)
            s = QApplication::style();
        else
            s->setParent(qApp);  // lives as long as the application
        return s;
    }();
    return style;
}

void setControlBackColor(QWidget* w, QColor c) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, c);
        p.setColor(group, QPalette::Button, c);
        p.setColor(group, QPalette::Base, c);
    }
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// ------------------------------------------------------------------ accessibility

namespace {

// One text of the status line said aloud. It keeps its words for as long as
// a screen reader may still ask for them.
class Announcement : public QObject {
public:
    Announcement(const QString& text, StatusLabel* line) : QObject(line), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The texts said by a status line, oldest first.
QList<Announcement*> announcementsOf(const StatusLabel* line) {
    QList<Announcement*> found;
    for (QObject* child : line->children())
        if (auto* a = dynamic_cast<Announcement*>(child)) found.append(a);
    return found;
}

// A text said aloud, as assistive technology sees it: a notification of the
// status bar, named by its text. A screen reader says a notification when
// it comes to show, and within a status bar without saying its role. It is
// not among the status bar's children, which have none: reading the status
// bar reads what it shows now.
class AnnouncementAccessible : public QAccessibleObject {
public:
    explicit AnnouncementAccessible(Announcement* a) : QAccessibleObject(a) {}
    Announcement* announcement() const { return static_cast<Announcement*>(object()); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(announcement()->parent());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? announcement()->text() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
    QRect rect() const override {
        const QAccessibleInterface* line = parent();
        return line ? line->rect() : QRect();
    }
};

// The status line as assistive technology sees it: the window's status bar,
// named by the text it shows ("État" while it shows none).
class StatusAccessible : public QAccessibleWidget {
public:
    explicit StatusAccessible(StatusLabel* label)
        : QAccessibleWidget(label, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        const QString shown = static_cast<QLabel*>(widget())->text();
        return shown.isEmpty() ? QStringLiteral("État") : shown;
    }
};

// The text a control shows, for assistive technology to read: one run of
// attributes over all of it, no selection and the cursor at its start
// unless the control has them.
class ShownTextInterface : public QAccessibleTextInterface {
public:
    virtual QString shownText() const = 0;
    virtual QWidget* shownIn() const = 0;

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString shown = shownText();
        if (end < 0 || end > shown.size()) end = static_cast<int>(shown.size());
        return shown.mid(start, std::max(end - start, 0));
    }
    int characterCount() const override { return static_cast<int>(shownText().size()); }
    QRect characterRect(int) const override {
        return QRect(shownIn()->mapToGlobal(QPoint()), shownIn()->size());
    }
    int offsetAtPoint(const QPoint&) const override { return 0; }
    void scrollToSubstring(int, int) override {}
    // A screen reader reads a text run by run: the run of any offset is the
    // whole text, so that it is read whole.
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }
};

// A text box: its text, its selection and its cursor; editable unless the
// box is read-only.
class TextBoxAccessible : public QAccessibleWidget,
                          public ShownTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit TextBoxAccessible(TextBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {}
    QLineEdit* box() const { return static_cast<QLineEdit*>(widget()); }
    QString shownText() const override { return box()->text(); }
    QWidget* shownIn() const override { return box(); }

    using ShownTextInterface::text;
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? box()->text() : QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) return QAccessibleWidget::setText(t, text);
        if (!box()->isReadOnly()) box()->setText(text);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = box()->isReadOnly();
        s.editable = !box()->isReadOnly();
        s.selectableText = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface && !box()->isReadOnly())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !box()->hasSelectedText()) return;
        *start = box()->selectionStart();
        *end = box()->selectionEnd();
    }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) box()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) box()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->setCursorPosition(position); }
    int offsetAtPoint(const QPoint& point) const override {
        return box()->cursorPositionAt(box()->mapFromGlobal(point));
    }

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        if (box()->isReadOnly()) return;
        box()->setText(box()->text().replace(start, end - start, text));
    }
};

// The drive list: named by its own name, as on other systems, with the
// drive shown as its value and as its text, which a screen reader says
// after the name (the toolkit names it by the drive on Linux).
class DriveListAccessible : public QAccessibleWidget, public ShownTextInterface {
public:
    explicit DriveListAccessible(DriveListBox* list)
        : QAccessibleWidget(list, QAccessible::ComboBox) {}
    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
    QString shownText() const override { return list()->currentText(); }
    QWidget* shownIn() const override { return list(); }

    using ShownTextInterface::text;
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return list()->currentText();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction())
            list()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }
};

// A picture: the preview.
class PictureAccessible : public QAccessibleWidget {
public:
    explicit PictureAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
};

QAccessibleInterface* controlAccessible(const QString&, QObject* object) {
    if (auto* status = qobject_cast<StatusLabel*>(object)) return new StatusAccessible(status);
    if (auto* box = qobject_cast<TextBox*>(object)) return new TextBoxAccessible(box);
    if (auto* picture = qobject_cast<ImageControl*>(object)) return new PictureAccessible(picture);
    if (auto* drives = qobject_cast<DriveListBox*>(object)) return new DriveListAccessible(drives);
    if (auto* said = dynamic_cast<Announcement*>(object)) return new AnnouncementAccessible(said);
    return nullptr;
}

// The controls above have their own accessible interfaces.
void describeControlsToAssistiveTechnology() {
    static const bool installed = [] {
        QAccessible::installFactory(controlAccessible);
        return true;
    }();
    (void)installed;
}

// Tells assistive technology that the current row of a list has the focus,
// as the toolkit does when the current row changes while the list has the
// focus: a screen reader then says the row a list stands on as the focus
// comes in, not the list alone. Sent after the list's own focus event.
constexpr char kDescribedRow[] = "tasmiraDescribedRow";

// The row that carries its list's description, as the focus came in on it,
// carries it no more: the user has heard it once, and moving along the
// list says the rows alone.
void forgetRowDescription(QListWidget* list) {
    const QVariant row = list->property(kDescribedRow);
    if (!row.isValid()) return;
    list->setProperty(kDescribedRow, QVariant());
    if (QListWidgetItem* item = list->item(row.toInt()))
        item->setData(Qt::AccessibleDescriptionRole, QVariant());
}

void tellCurrentRowFocused(QListWidget* list) {
    QMetaObject::invokeMethod(
        list,
        [list] {
            if (!list->hasFocus() || list->currentRow() < 0) return;
            // A screen reader says the focused row with its description,
            // not the list's: the row the focus comes in on carries the
            // list's ("Entrée ouvre un dossier").
            forgetRowDescription(list);
            if (!list->accessibleDescription().isEmpty()) {
                list->currentItem()->setData(Qt::AccessibleDescriptionRole,
                                             list->accessibleDescription());
                list->setProperty(kDescribedRow, list->currentRow());
            }
            QAccessibleEvent focus(list, QAccessible::Focus);
            focus.setChild(list->currentRow());
            QAccessible::updateAccessibility(&focus);
        },
        Qt::QueuedConnection);
}

// Marks the row of a list that has the keyboard focus: a dark frame 2
// pixels wide around the current row (around the first row of a list with
// no current row, where a key would move to), plain on the pale field as on
// the highlighted row.
void paintFocusMark(QListWidget* list) {
    if (!list->hasFocus()) return;
    QRect row = list->viewport()->rect();
    if (QListWidgetItem* at = list->currentItem() ? list->currentItem() : list->item(0))
        row = list->visualItemRect(at);
    if (row.isEmpty()) return;
    QPainter p(list->viewport());
    QPen pen(list->palette().color(QPalette::Text), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(row).adjusted(1, 1, -1, -1));
}

}  // namespace

StatusLabel::StatusLabel(QWidget* parent) : Label(parent) {
    describeControlsToAssistiveTechnology();
    settle_.setSingleShot(true);
    settle_.setInterval(0);
    connect(&settle_, &QTimer::timeout, this, &StatusLabel::sayIfSettled);
}

void StatusLabel::setText(const QString& text) {
    QLabel::setText(text);
    pendingBefore_.clear();
    // A text shown while the window is quiet is never said, even if the
    // window is no longer quiet when it settles.
    if (quiet_ && quiet_()) {
        pending_.clear();
        settle_.stop();
        return;
    }
    pending_ = text;
    settle_.start();
}

void StatusLabel::showMessage(const QString& text) {
    QLabel::setText(text);
    settle_.stop();
    say(text);
}

void StatusLabel::sayIfSettled() {
    if (text() != pending_ || (quiet_ && quiet_())) return;
    say(pendingBefore_.isEmpty() ? pending_ : pendingBefore_ + QStringLiteral(", ") + pending_);
}

void StatusLabel::sayPendingAfter(const QString& before) {
    if (settle_.isActive()) pendingBefore_ = before;
}

void StatusLabel::say(const QString& text) {
    if (text.trimmed().isEmpty()) return;
    QList<Announcement*> kept = announcementsOf(this);
    while (kept.size() >= kKeptSaid) delete kept.takeFirst();
    auto* said = new Announcement(text, this);
    QAccessibleEvent shown(said, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

QStringList StatusLabel::said() const {
    QStringList texts;
    for (const Announcement* a : announcementsOf(this)) texts.append(a->text());
    return texts;
}

void StatusLabel::sayOnly(const QString& text) {
    // The text the window was about to settle on is not said either: this
    // one comes after it.
    settle_.stop();
    say(text);
}

// ------------------------------------------------------------------ QuietControls

// What a control held back has changed since it went quiet.
struct QuietControls::Held {
    QPointer<QObject> object;
    quint64 states = 0;  // the QAccessible::State bits that changed
    bool name = false;
    bool text = false;
    QString textBefore;  // as assistive technology last heard it
    bool showing = false;
    bool value = false;
};

static_assert(sizeof(QAccessible::State) == sizeof(quint64));

// Every event for assistive technology passes here first: one held back by
// a window's quiet controls goes no further, any other goes on to the
// handler installed before (the platform's bridge when none was).
struct QuietControlsHandler {
    static QList<QuietControls*>& all() {
        static QList<QuietControls*> list;
        return list;
    }
    static QAccessible::UpdateHandler& previous() {
        static QAccessible::UpdateHandler handler = nullptr;
        return handler;
    }
    static bool& installed() {
        static bool on = false;
        return on;
    }
    // Installed while a window's controls are quiet, from the start of a
    // pass to its end.
    static void install() {
        if (installed()) return;
        previous() = QAccessible::installUpdateHandler(&QuietControlsHandler::handle);
        installed() = true;
    }
    static void uninstall() {
        if (!installed()) return;
        for (const QuietControls* quiet : all())
            if (quiet->begun_) return;
        const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(previous());
        // Another handler installed over this one stays, and this one
        // under it.
        if (current != &QuietControlsHandler::handle) {
            QAccessible::installUpdateHandler(current);
            return;
        }
        installed() = false;
    }
    static void handle(QAccessibleEvent* e) {
        for (QuietControls* quiet : all())
            if (quiet->holds(e->object(), e->type())) return quiet->hold(e);
        if (previous()) return previous()(e);
        // A change of a list's rows has had its one effect in this process
        // already (the list's accessible rows follow it) before any handler
        // sees it; sent again, the rows would follow it twice. The
        // platform's bridge takes no other notice of it.
        if (e->type() == QAccessible::TableModelChanged) return;
        // The platform's bridge takes the events when no handler is
        // installed: this one steps aside for the time of this event (and
        // puts back whichever handler was installed over it).
        const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
        QAccessible::updateAccessibility(e);
        QAccessible::installUpdateHandler(current);
    }
};

QuietControls::QuietControls(std::function<bool()> quiet, QObject* parent)
    : QObject(parent), quiet_(std::move(quiet)) {
    QuietControlsHandler::all().append(this);
}

QuietControls::~QuietControls() {
    QuietControlsHandler::all().removeAll(this);
    QuietControlsHandler::uninstall();
    qDeleteAll(held_);
}

void QuietControls::begin() {
    begun_ = true;
    QuietControlsHandler::install();
}

void QuietControls::add(QWidget* control) {
    controls_.append(control);
}

bool QuietControls::holds(QObject* object, QAccessible::Event kind) const {
    if (!object || !begun_ || settling_ || !quiet_ || !quiet_()) return false;
    switch (kind) {
    case QAccessible::NameChanged:
    case QAccessible::StateChanged:
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::VisibleDataChanged:
    case QAccessible::ValueChanged: break;
    default: return false;
    }
    return std::any_of(controls_.cbegin(), controls_.cend(),
                       [object](const QPointer<QWidget>& w) { return w == object; });
}

namespace {

QString accessibleText(QObject* object) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    QAccessibleTextInterface* t = a ? a->textInterface() : nullptr;
    return t ? t->text(0, t->characterCount()) : QString();
}

}  // namespace

void QuietControls::hold(QAccessibleEvent* e) {
    Held* held = nullptr;
    for (Held* h : held_)
        if (h->object == e->object()) held = h;
    if (!held) {
        held = new Held;
        held->object = e->object();
        held_.append(held);
    }
    switch (e->type()) {
    case QAccessible::StateChanged: {
        quint64 bits = 0;
        const QAccessible::State changed =
            static_cast<QAccessibleStateChangeEvent*>(e)->changedStates();
        std::memcpy(&bits, &changed, sizeof bits);
        held->states |= bits;
        break;
    }
    case QAccessible::NameChanged: held->name = true; break;
    case QAccessible::ValueChanged: held->value = true; break;
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide: held->showing = true; break;
    case QAccessible::TextUpdated:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
        if (!held->text) {
            // The text before the change: the one now, with the change undone.
            int at = 0;
            QString inserted, removed;
            if (e->type() == QAccessible::TextUpdated) {
                const auto* change = static_cast<QAccessibleTextUpdateEvent*>(e);
                at = change->changePosition();
                inserted = change->textInserted();
                removed = change->textRemoved();
            } else if (e->type() == QAccessible::TextInserted) {
                const auto* change = static_cast<QAccessibleTextInsertEvent*>(e);
                at = change->changePosition();
                inserted = change->textInserted();
            } else {
                const auto* change = static_cast<QAccessibleTextRemoveEvent*>(e);
                at = change->changePosition();
                removed = change->textRemoved();
            }
            const QString now = accessibleText(e->object());
            held->textBefore = now.left(at) + removed + now.mid(at + inserted.size());
            held->text = true;
        }
        break;
    default: break;  // the caret and the selection: where they stand is read at need
    }
}

void QuietControls::settle() {
    settling_ = true;
    const QList<Held*> held = std::exchange(held_, {});
    for (Held* h : held) {
        QObject* object = h->object;
        if (object && QAccessible::queryAccessibleInterface(object)) {
            if (h->states) {
                QAccessible::State changed;
                std::memcpy(static_cast<void*>(&changed), &h->states, sizeof h->states);
                QAccessibleStateChangeEvent e(object, changed);
                QAccessible::updateAccessibility(&e);
            }
            if (h->name) {
                QAccessibleEvent e(object, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&e);
            }
            const QString now = h->text ? accessibleText(object) : QString();
            if (h->text && now != h->textBefore) {
                QAccessibleTextUpdateEvent e(object, 0, h->textBefore, now);
                QAccessible::updateAccessibility(&e);
            }
            QAccessibleValueInterface* value =
                h->value ? QAccessible::queryAccessibleInterface(object)->valueInterface()
                         : nullptr;
            if (value) {
                QAccessibleValueChangeEvent e(object, value->currentValue());
                QAccessible::updateAccessibility(&e);
            }
            if (h->showing) {
                const auto* w = qobject_cast<QWidget*>(object);
                QAccessibleEvent e(object, w && w->isVisible() ? QAccessible::ObjectShow
                                                               : QAccessible::ObjectHide);
                QAccessible::updateAccessibility(&e);
            }
        }
        delete h;
    }
    settling_ = false;
    begun_ = false;
    QuietControlsHandler::uninstall();
}

TextBox::TextBox(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    describeControlsToAssistiveTechnology();
}

ReadOnlyBox::ReadOnlyBox(const QString& text, QWidget* parent) : TextBox(text, parent) {
    setReadOnly(true);
}

// ------------------------------------------------------------------ OptionButton, CheckBox

OptionButton::OptionButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    setStyle(classicStyle());
}

bool OptionButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setStyle(classicStyle());
}

bool CheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

// ------------------------------------------------------------------ Label

Label::Label(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Label::setForeColor(QColor c) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

QColor Label::foreColor() const {
    return palette().color(QPalette::WindowText);
}

void Label::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

// ------------------------------------------------------------------ GraphicButton

namespace {
// The caption of a disabled graphical button: dark enough to read on the
// grey face (contrast above 4.5 to 1 on &H00E0E0E0&).
const QColor kDisabledCaption(0x60, 0x60, 0x60);
}  // namespace

GraphicButton::GraphicButton(QWidget* parent) : QPushButton(parent) {
    setStyle(classicStyle());
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    QPalette p = palette();
    p.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledCaption);
    p.setColor(QPalette::Disabled, QPalette::Light, p.color(QPalette::Active, QPalette::Light));
    setPalette(p);
}

void GraphicButton::setBackColor(QColor c) {
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Button, c);
        p.setColor(group, QPalette::Window, c);
    }
    setPalette(p);
}

QColor GraphicButton::backColor() const {
    return palette().color(QPalette::Active, QPalette::Button);
}

void GraphicButton::keyPressEvent(QKeyEvent* e) {
    // Enter clicks at once; a key held down clicks once.
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!e->isAutoRepeat()) click();
        e->accept();
        return;
    }
    QPushButton::keyPressEvent(e);
}

// ------------------------------------------------------------------ ImageControl

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
    describeControlsToAssistiveTechnology();
}

void ImageControl::setPicture(const QImage& picture) {
    setPicture(picture, QSize());
}

void ImageControl::setPicture(const QImage& picture, QSize naturalSize) {
    picture_ = picture;
    natural_ = naturalSize;
    if (!stretch_) this->naturalSize();
    update();
}

void ImageControl::setStretch(bool on) {
    stretch_ = on;
    if (!stretch_) naturalSize();
    update();
}

void ImageControl::naturalSize() {
    if (picture_.isNull()) return;
    // A picture drawn for a scaled screen covers its size in logical pixels.
    const QSizeF logical = natural_.isEmpty() ? picture_.deviceIndependentSize() : QSizeF(natural_);
    rect_.width = static_cast<float>(logical.width() * rules::kTwipsPerPixel);
    rect_.height = static_cast<float>(logical.height() * rules::kTwipsPerPixel);
    applyGeometry();
}

void ImageControl::setLeftTwips(float v) {
    rect_.left = v;
    applyGeometry();
}
void ImageControl::setTopTwips(float v) {
    rect_.top = v;
    applyGeometry();
}
void ImageControl::setWidthTwips(float v) {
    rect_.width = v;
    applyGeometry();
}
void ImageControl::setHeightTwips(float v) {
    rect_.height = v;
    applyGeometry();
}

void ImageControl::setTwipsRect(const rules::TwipsRect& r) {
    rect_ = r;
    if (!stretch_) naturalSize();
    applyGeometry();
}

void ImageControl::applyGeometry() {
    const auto px = rules::toPixels(rect_);
    setGeometry(px.x, px.y, std::max(px.width, 0), std::max(px.height, 0));
}

const QPixmap& ImageControl::shownPixmap() {
    const qreal dpr = devicePixelRatioF();
    const QSize want = stretch_ ? QSize(static_cast<int>(std::lround(width() * dpr)),
                                        static_cast<int>(std::lround(height() * dpr)))
                                : picture_.size();
    if (picture_.isNull() || want.isEmpty()) {
        shown_ = QPixmap();
    } else if (shownKey_ != picture_.cacheKey() || shownSize_ != want || shown_.isNull()) {
        shown_ = QPixmap::fromImage(
            want == picture_.size()
                ? picture_
                : platform::scaledPreview(picture_, want.width(), want.height()));
        shown_.setDevicePixelRatio(stretch_ ? dpr : picture_.devicePixelRatio());
        shownKey_ = picture_.cacheKey();
        shownSize_ = want;
    }
    return shown_;
}

void ImageControl::paintEvent(QPaintEvent*) {
    const QPixmap& pm = shownPixmap();
    if (pm.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, pm);
}

void ImageControl::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

// ------------------------------------------------------------------ ShapeControl

ShapeControl::ShapeControl(QColor color, int lineWidth, QWidget* parent)
    : QWidget(parent), color_(color), lineWidth_(lineWidth) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShapeControl::setTwipsRect(const rules::TwipsRect& r) {
    rect_ = r;
    const auto px = rules::toPixels(r);
    // The outline is centred on the edges: it reaches half its width out.
    const int out = lineWidth_ / 2;
    setGeometry(px.x - out, px.y - out, px.width + 2 * out, px.height + 2 * out);
    update();
}

void ShapeControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    const int h = height();
    const int t = std::min({lineWidth_, w, h});
    p.fillRect(0, 0, w, t, color_);
    p.fillRect(0, h - t, w, t, color_);
    p.fillRect(0, 0, t, h, color_);
    p.fillRect(w - t, 0, t, h, color_);
}

// ------------------------------------------------------------------ FileListBox

namespace {
constexpr int kFilePathRole = Qt::UserRole;
}  // namespace

FileListBox::FileListBox(Lister lister, QWidget* parent)
    : QListWidget(parent), lister_(std::move(lister)) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!settingByProgram_ && row >= 0) emit click();
    });
}

void FileListBox::setPath(const QString& folder) {
    settingByProgram_ = true;
    path_ = folder;
    clear();
    for (const platform::ListedName& entry : lister_(folder, pattern_)) {
        auto* it = new QListWidgetItem(entry.shown, this);
        it->setData(kFilePathRole, entry.path);
        // Assistive technology reads the whole name, not the one cut short.
        it->setData(Qt::AccessibleTextRole, entry.shown);
    }
    setCurrentRow(-1);
    clearSelection();
    settingByProgram_ = false;
}

QString FileListBox::fileName() const {
    const QListWidgetItem* it = currentItem();
    return it && currentRow() >= 0 ? it->text() : QString();
}

QString FileListBox::filePathAt(int row) const {
    const QListWidgetItem* it = row >= 0 ? item(row) : nullptr;
    return it ? it->data(kFilePathRole).toString() : QString();
}

void FileListBox::setListIndex(int index) {
    settingByProgram_ = true;
    setCurrentRow(index);
    settingByProgram_ = false;
    emit click();
}

void FileListBox::focusInEvent(QFocusEvent* e) {
    // The view makes its first row current when the focus comes in and none
    // is: taken back, with no Click, so that only a key or a click selects.
    const bool none = currentRow() < 0;
    settingByProgram_ = true;
    QListWidget::focusInEvent(e);
    if (none && currentRow() >= 0) setCurrentRow(-1, QItemSelectionModel::Clear);
    settingByProgram_ = false;
    viewport()->update();
    tellCurrentRowFocused(this);
}

void FileListBox::focusOutEvent(QFocusEvent* e) {
    forgetRowDescription(this);
    QListWidget::focusOutEvent(e);
    viewport()->update();
}

void FileListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The toolkit's list would tell it even without the focus, and a screen
    // reader would follow a pass away from the control the user is on.
    forgetRowDescription(this);
    if (hasFocus())
        QListWidget::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

void FileListBox::selectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
    if (hasFocus())
        QListWidget::selectionChanged(selected, deselected);
    else
        QAbstractItemView::selectionChanged(selected, deselected);
}

void FileListBox::paintEvent(QPaintEvent* e) {
    QListWidget::paintEvent(e);
    paintFocusMark(this);
}

bool FileListBox::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const QListWidgetItem* it = itemAt(help->pos());
        const QRect row = it ? visualItemRect(it) : QRect();
        // The room the name is shown in: the part of the row inside the
        // list, less the row's margins. The rows are as wide as the longest
        // name, and with no horizontal scroll bar a long one runs past the
        // list's right edge, where it is cut.
        const QRect shown = row.intersected(viewport()->rect());
        const int room =
            shown.width() -
            2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
        if (it && QFontMetrics(font()).horizontalAdvance(it->text()) > room)
            QToolTip::showText(help->globalPos(), it->text(), viewport(), row);
        else
            QToolTip::hideText();
        return true;
    }
    return QListWidget::viewportEvent(e);
}

void FileListBox::mousePressEvent(QMouseEvent* e) {
    const int before = currentRow();
    QListWidget::mousePressEvent(e);
    // A click on the entry already selected changes no row, yet is a click.
    if (e->button() == Qt::LeftButton && itemAt(e->position().toPoint()) && currentRow() == before)
        emit click();
}

// ------------------------------------------------------------------ DirListBox

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;

class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o(option);
        o.rect.adjust(index.data(kLevelRole).toInt() * 7, 0, 0, 0);
        QStyledItemDelegate::paint(painter, o, index);
    }
};

QString cleanFolder(const QString& folder) {
    return QDir::cleanPath(QDir(folder).absolutePath());
}

}  // namespace

DirListBox::DirListBox(Lister subfolders, Checker canRead, DriveOf driveOf, QWidget* parent)
    : QListWidget(parent),
      subfolders_(std::move(subfolders)),
      canRead_(std::move(canRead)),
      driveOf_(std::move(driveOf)) {
    setItemDelegate(new IndentDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(14, 14));
    connect(this, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { setPath(item->data(kPathRole).toString()); });
}

void DirListBox::paintEvent(QPaintEvent* e) {
    QListWidget::paintEvent(e);
    paintFocusMark(this);
}

void DirListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    forgetRowDescription(this);
    if (hasFocus())
        QListWidget::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

void DirListBox::focusInEvent(QFocusEvent* e) {
    QListWidget::focusInEvent(e);
    tellCurrentRowFocused(this);
}

void DirListBox::focusOutEvent(QFocusEvent* e) {
    forgetRowDescription(this);
    QListWidget::focusOutEvent(e);
}

bool DirListBox::setPath(const QString& folder) {
    const QString clean = cleanFolder(folder);
    if (!canRead_(clean)) return false;
    const bool changed = clean != path_;
    path_ = clean;
    fill();
    if (changed) emit change();
    return true;
}

QString DirListBox::folderAt(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->data(kPathRole).toString() : QString();
}

void DirListBox::fill() {
    const QString root = cleanFolder(driveOf_(path_));
    QStringList chain;
    for (QString p = path_;; p = QFileInfo(p).path()) {
        chain.prepend(p);
        if (p == root || p == QLatin1String("/") || !p.startsWith(root)) break;
    }
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    int level = 0;
    for (const QString& p : chain) {
        const QString name = level == 0 ? p : QFileInfo(p).fileName();
        auto* it = new QListWidgetItem(open, name, this);
        it->setData(kPathRole, p);
        it->setData(kLevelRole, level++);
    }
    const int current = count() - 1;
    for (const QString& sub : subfolders_(path_)) {
        auto* it = new QListWidgetItem(closed, sub, this);
        it->setData(kPathRole,
                    rules::joinPath(path_ == QLatin1String("/") ? QString() : path_, sub));
        it->setData(kLevelRole, level);
    }
    setCurrentRow(current);
}

// ------------------------------------------------------------------ DriveListBox

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent) {
    describeControlsToAssistiveTechnology();
    setStyle(classicStyle());
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index == shown_) return;
        shown_ = index;
        emit change();
    });
}

void DriveListBox::setDrives(const QList<QPair<QString, QString>>& rootsAndLabels,
                             const QString& current) {
    clear();
    for (const auto& [root, label] : rootsAndLabels) addItem(label, root);
    if (findData(current) < 0) addItem(current, current);
    showDrive(current);
}

QString DriveListBox::drive() const {
    return currentData().toString();
}

void DriveListBox::showDrive(const QString& root) {
    shown_ = findData(root);
    setCurrentIndex(shown_);
}

}  // namespace tasmira

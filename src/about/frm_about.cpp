#include "about/frm_about.h"

#include "mainwindow/controls.h"
#include "reduction/rules.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QWindow>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <initializer_list>

// The program's icon is compiled into the core library; a static library's
// resources must be registered by hand (registering twice does no harm).
static void registerAboutResources() {
    Q_INIT_RESOURCE(resources);
}

namespace tasmira {

namespace {

// The window's client area, in twips, and where its top-left corner opens,
// counted from the top-left corner of the screen.
constexpr int kClientWidth = 5730;
constexpr int kClientHeight = 6315;
constexpr int kOpenLeft = 2340;
constexpr int kOpenTop = 1935;

// The separator above the bottom row: a grey line 1 pixel wide, and 15
// twips below it a white line 2 pixels wide. Lines end one pixel short of
// their end point.
constexpr int kSeparatorLeft = 120;
constexpr int kGreyLineY = 5205;
constexpr int kGreyLineRight = 5520;
constexpr int kWhiteLineY = 5220;
constexpr int kWhiteLineRight = 5535;
constexpr uint32_t kGrey = 0x00808080;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kLinkText = 0x00C00000;  // dark blue

// Font sizes in pixels: 8.25 points and 13.5 points.
constexpr int kSmallFont = 11;
constexpr int kTitleFont = 18;
// A label's font is never made smaller than this to fit its text.
constexpr int kSmallestFont = 7;

constexpr int px(int twips) {
    return twips / rules::kTwipsPerPixel;
}

// How much room a label's text takes when it is broken at blanks to the
// label's width, as the label draws it.
QRect textRoom(const QFont& font, const QLabel* label) {
    const int flags = static_cast<int>(label->alignment()) | Qt::TextWordWrap;
    return QFontMetrics(font).boundingRect(QRect(0, 0, label->width(), 100000), flags,
                                           label->text());
}

// Labels draw their text in their own box and cut off what does not fit.
// Where the font the machine offers in place of the window font is wider
// than it, a text that would otherwise lose a line or a word at its end is
// drawn a little narrower (down to 85 % of its width) and, if that is not
// enough, a pixel smaller at a time, so that the whole of it reads in the
// box. The larger size wins over the narrower glyphs.
void fitTextToBox(QLabel* label) {
    if (label->text().isEmpty()) return;
    const auto fits = [label](const QFont& font) {
        const QRect room = textRoom(font, label);
        return room.width() <= label->width() && room.height() <= label->height();
    };
    QFont font = label->font();
    for (int size = font.pixelSize(); size >= kSmallestFont; --size) {
        for (int stretch : {100, 95, 90, 85}) {
            QFont candidate = font;
            candidate.setPixelSize(size);
            if (stretch != 100) candidate.setStretch(stretch);
            if (fits(candidate)) {
                label->setFont(candidate);
                return;
            }
        }
    }
    font.setPixelSize(kSmallestFont);
    font.setStretch(85);
    label->setFont(font);
}

// The link as assistive technology sees it: a link that can be pressed.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel*>(widget())->text().trimmed();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            emit static_cast<LinkLabel*>(widget())->activated();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* linkAccessible(const QString&, QObject* object) {
    if (auto* link = qobject_cast<LinkLabel*>(object)) return new LinkAccessible(link);
    return nullptr;
}

// The frame the window manager gave the last About window shown.
QMargins lastFrame;

QMargins knownFrame(const QWidget* w) {
    if (!lastFrame.isNull()) return lastFrame;
    return QMargins(1, w->style()->pixelMetric(QStyle::PM_TitleBarHeight), 1, 1);
}

}  // namespace

// ------------------------------------------------------------------ LinkLabel

LinkLabel::LinkLabel(QWidget* parent) : Label(parent) {
    static const bool described = [] {
        QAccessible::installFactory(linkAccessible);
        return true;
    }();
    (void)described;
    setFocusPolicy(Qt::StrongFocus);
}

void LinkLabel::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
            if (!e->isAutoRepeat()) emit activated();
            e->accept();
            return;
        }
        break;
    default: break;
    }
    Label::keyPressEvent(e);
}

void LinkLabel::paintEvent(QPaintEvent* e) {
    Label::paintEvent(e);
    if (!hasFocus()) return;
    // The focus mark: a dotted frame in the text's colour just inside the
    // link's box.
    QPainter p(this);
    QPen pen(foreColor(), 1);
    pen.setDashPattern({1.0, 1.0});
    p.setPen(pen);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ------------------------------------------------------------------ frmAbout

frmAbout::frmAbout(platform::ProgramStart* programStart, QWidget* parent)
    : QDialog(parent), programStart_(programStart) {
    // A tool window without a parent: a fixed frame with a title bar and a
    // close box only (no minimize or maximize box), and no entry in the task
    // bar. Window managers keep utility windows (the X11 window type Qt gives
    // a tool window) and Windows keeps tool windows out of the task bar,
    // whereas a dialog without a parent gets an entry of its own on several
    // desktops. A tool window stays above its parent only when it has one;
    // this one has none and no stays-on-top hint, so it is an ordinary
    // window in the stacking order and a main window kept on top stays
    // above it. It is not modal: the main window stays usable.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    setWindowModality(Qt::NonModal);
    setModal(false);
    // OK, Enter, Escape and the close box destroy the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("      À propos de TASMIRA"));

    // Its own colours whatever the desktop's scheme.
    QPalette pal = designPalette();
    pal.setColor(QPalette::Window, oleColor(kWhite));
    pal.setColor(QPalette::WindowText, oleColor(kBlack));
    setPalette(pal);
    setMouseTracking(true);

    // Its client area opens at a fixed place on the screen, not centred and
    // not beside the main window, unless that would put a part of it off
    // the screen's free area; it cannot be resized.
    setFixedSize(px(kClientWidth), px(kClientHeight));
    if (QScreen* s = screen()) {
        // The frame is not known before the window manager has put it on:
        // the one an earlier About window had, else the title bar's usual
        // height, stands for it until the window is shown.
        const QRect wanted(s->geometry().topLeft() + QPoint(px(kOpenLeft), px(kOpenTop)),
                           QSize(px(kClientWidth), px(kClientHeight)));
        setGeometry(aboutPlacement(wanted, s->availableGeometry(), knownFrame(this)));
    }

    const QFont bold = windowFont(kSmallFont, true);
    const QFont regular = windowFont(kSmallFont, false);
    auto label = [&](const char* name, int left, int top, int width, int height, const QFont& font,
                     const QString& text, Qt::Alignment horizontal = Qt::AlignLeft,
                     bool link = false) {
        Label* l = link ? new LinkLabel(this) : new Label(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(horizontal | Qt::AlignTop);
        l->setForeColor(oleColor(kBlack));
        l->setFont(font);
        l->setText(text);
        placeInTwips(l, left, top, width, height);
        return l;
    };

    registerAboutResources();
    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setAutoFillBackground(true);
    picIcon->setPixmap(
        QPixmap::fromImage(windowPicture(QStringLiteral("tasmira"), QStringLiteral(".png"))));
    picIcon->setAlignment(Qt::AlignCenter);
    placeInTwips(picIcon, 240, 240, 510, 510);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setFont(regular);
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    placeInTwips(cmdOK, 4800, 120, 780, 345);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });

    Label10 = label("Label10", 480, 4440, 4695, 255, bold,
                    QStringLiteral("2 choix: Qualité 75 % ou qualité 50%  (encore + réduit)"));
    Label9 = label("Label9", 3840, 240, 495, 255, regular,
                   QStringLiteral("V ") + QStringLiteral(TASMIRA_VERSION));
    Label8 = label(
        "Label8", 480, 4800, 4935, 375, bold,
        QStringLiteral("Le travail de réduction  peut-être arrété grâce à la touche ' Stop'."));
    Label7 =
        label("Label7", 480, 3600, 4815, 855, bold,
              QStringLiteral("Par défaut, les photos réduites sont titrées   \"TASMIRA\" suivi  "
                             "d'un numero  d'index. Elles se  retrouvent dans le même répertoire "
                             "que les photos d'origine.  Ce titre peut être modifié à votre "
                             "convenance en modifiant la fenêtre."));
    Label6 = label(
        "Label6", 480, 2880, 4695, 615, bold,
        QStringLiteral("TASMIRA  peut  réduire soit,  une  à  une   des photos sélectionnées,  "
                       "soit  réduire  en  une  seule  passe l'ensemble d'un répertoire."));
    Label5 = label("Label5", 480, 2400, 4815, 375, bold,
                   QStringLiteral("TASMIRA est là pour nous aider à retrouver la sérénité."));
    Label4 = label(
        "Label4", 480, 1680, 4935, 615, bold,
        QStringLiteral("C'est alors que les scrupules nous taraudent  lorsqu'il s'agit de "
                       "transmettre nos oeuvres par e.mail ou sur un serveur: C'est trop gros !"));
    Label3 =
        label("Label3", 480, 960, 4815, 615, bold,
              QStringLiteral("La taille des fichiers contenant des photos numérques progresse avec "
                             "les performances des appareils utilisés:") +
                  QString(25, QLatin1Char(' ')) + QStringLiteral("+ de pixels  =>  + d'octets."));

    // The link shows the web address in its short form, one blank then the
    // host alone; a click opens the full address, set once for the build.
    lblvexlo = label("lblvexlo", 4200, 5760, 1335, 255, bold,
                     QStringLiteral(" ") + QUrl(QStringLiteral(TASMIRA_WEB_URL)).host(),
                     Qt::AlignLeft, true);
    lblvexlo->setAttribute(Qt::WA_TranslucentBackground, false);
    lblvexlo->setAttribute(Qt::WA_NoSystemBackground, false);
    lblvexlo->setAutoFillBackground(true);
    lblvexlo->setForeColor(oleColor(kLinkText));
    lblvexlo->setCursor(Qt::PointingHandCursor);
    lblvexlo->setMouseTracking(true);
    lblvexlo->installEventFilter(this);
    {
        QPalette p = lblvexlo->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::Window, oleColor(kLinkAtRest));
        lblvexlo->setPalette(p);
    }

    Label24 = label("Label24", 3000, 5760, 1335, 255, bold, QStringLiteral("Visitez le site "));
    Label23 = label("Label23", 600, 5760, 2055, 255, bold, QStringLiteral("Par l'équipe Tasmira"));
    Label22 = label("Label22", 1560, 5400, 2535, 255, bold, QString(), Qt::AlignHCenter);
    Label21 = label("Label21", 1080, 480, 3855, 255, bold,
                    QStringLiteral("Réducteur  de fichier photos"), Qt::AlignHCenter);
    Label2 = label("Label2", 120, 840, 5415, 615, bold, QString());
    Label1 = label("Label1", 2280, 120, 1455, 375, windowFont(kTitleFont, true),
                   QStringLiteral("TASMIRA"), Qt::AlignHCenter);

    // Stacking: the controls are listed from the top one down, so where two
    // overlap the one listed first lies above (the link above the end of
    // "Visitez le site ", whose box reaches into it: the whole link shows
    // its colour and takes the pointer).
    const std::initializer_list<QWidget*> topDown = {
        picIcon, cmdOK,    Label10, Label9,  Label8,  Label7,  Label6, Label5, Label4,
        Label3,  lblvexlo, Label24, Label23, Label22, Label21, Label2, Label1};
    for (auto it = std::rbegin(topDown); it != std::rend(topDown); ++it) (*it)->raise();

    for (QLabel* l :
         std::initializer_list<QLabel*>{Label10, Label9, Label8, Label7, Label6, Label5, Label4,
                                        Label3, lblvexlo, Label24, Label23, Label21, Label1})
        fitTextToBox(l);

    // OK is first in the tab order and holds the focus when the window
    // opens; Tab goes on to the link, which Enter or Space opens.
    connect(static_cast<LinkLabel*>(lblvexlo), &LinkLabel::activated, this,
            &frmAbout::lblvexlo_Click);
    setTabOrder(cmdOK, lblvexlo);
    cmdOK->setFocus(Qt::OtherFocusReason);

    // What assistive technology says of the window and its live elements.
    setAccessibleName(QStringLiteral("À propos de TASMIRA"));
    cmdOK->setAccessibleDescription(QStringLiteral("Ferme la fenêtre À propos"));
    picIcon->setAccessibleName(QStringLiteral("Icône de TASMIRA"));
    lblvexlo->setAccessibleDescription(
        QStringLiteral("Ouvre le site de TASMIRA dans le navigateur web"));
}

void frmAbout::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    placeWhenExposed_ = true;
    framePending_ = true;
    placings_ = 0;
    if (stateWatched_ || !windowHandle()) return;
    stateWatched_ = true;
    connect(windowHandle(), &QWindow::windowStateChanged, this, &frmAbout::keepNormalState);
    windowHandle()->installEventFilter(this);
}

void frmAbout::keepOnScreen() {
    // A Wayland compositor places windows itself.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    QScreen* s = screen();
    if (!s || windowState() != Qt::WindowNoState) return;
    const QRect client = geometry(), framed = frameGeometry();
    const QMargins frame(client.left() - framed.left(), client.top() - framed.top(),
                         framed.right() - client.right(), framed.bottom() - client.bottom());
    // A frame not reported yet counts as the one an earlier window had (or
    // the title bar's usual height): the window is placed again once it is.
    if (!frame.isNull()) lastFrame = frame;
    const QRect placed =
        aboutPlacement(client, s->availableGeometry(), frame.isNull() ? knownFrame(this) : frame);
    if (placed != client) {
        // Where the toolkit did not know the frame yet, the window manager
        // may put the frame, not the client area, at the place asked: the
        // window is placed again as it lands, a few times at most.
        setGeometry(placed);
        if (++placings_ >= kMostPlacings) framePending_ = false;
    } else if (!frame.isNull()) {
        framePending_ = false;  // framed, and where it should be
    }
}

// On Wayland the title bar that the toolkit draws offers maximize whatever
// the window allows, and the compositor then holds the window to the size
// it gives: a window that kept its fixed size would break the protocol and
// end the program. So the window takes that size for a moment, and asks to
// be a normal window again as soon as it has it; back at its own size, it is
// fixed again.
void frmAbout::keepNormalState(Qt::WindowState state) {
    if (state != Qt::WindowMaximized && state != Qt::WindowFullScreen) return;
    if (!enlarged_) {
        enlarged_ = true;
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (size() != QSize(px(kClientWidth), px(kClientHeight)))
        QMetaObject::invokeMethod(this, &frmAbout::askNormalState, Qt::QueuedConnection);
}

void frmAbout::askNormalState() {
    if (windowHandle() &&
        windowHandle()->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        windowHandle()->setWindowStates(Qt::WindowNoState);
}

void frmAbout::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (!enlarged_) return;
    const QSize fixed(px(kClientWidth), px(kClientHeight));
    const bool enlargedState = windowHandle() && windowHandle()->windowStates() &
                                                     (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (size() != fixed) {
        if (enlargedState)
            QMetaObject::invokeMethod(this, &frmAbout::askNormalState, Qt::QueuedConnection);
    } else if (!enlargedState) {
        enlarged_ = false;
        setFixedSize(fixed);
    }
}

QColor frmAbout::linkColor() const {
    return lblvexlo->palette().color(QPalette::Window);
}

void frmAbout::Form_MouseMove() {
    QPalette p = lblvexlo->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Window, oleColor(kLinkAtRest));
    lblvexlo->setPalette(p);
}

void frmAbout::lblvexlo_MouseMove() {
    QPalette p = lblvexlo->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Window, oleColor(kLinkUnderPointer));
    lblvexlo->setPalette(p);
}

void frmAbout::lblvexlo_Click() {
    // Hands the address to the web browser and returns at once; the window
    // and the link's colour stay as they are.
    programStart_->openWebAddress(QUrl(QStringLiteral(TASMIRA_WEB_URL)));
}

void frmAbout::cmdOK_Click() {
    close();
}

void frmAbout::mouseMoveEvent(QMouseEvent* e) {
    // Only movement over the bare surface (the separator lines included)
    // counts: a move that comes here while the pointer is over a control (a
    // drag begun on a label, whose label passes it on) is not the window's.
    if (!childAt(e->position().toPoint())) Form_MouseMove();
    e->accept();
}

bool frmAbout::eventFilter(QObject* watched, QEvent* e) {
    // The first exposure after a show: the window manager has framed the
    // window by then, whenever it came.
    if (watched == windowHandle() && e->type() == QEvent::Expose && placeWhenExposed_ &&
        windowHandle()->isExposed()) {
        placeWhenExposed_ = false;
        keepOnScreen();
    } else if (watched == windowHandle() && framePending_ && !placeWhenExposed_ &&
               (e->type() == QEvent::Move || e->type() == QEvent::Expose ||
                e->type() == QEvent::Resize)) {
        // The window manager moved the window as it framed it, or showed it
        // again: placed with the frame it now reports.
        QMetaObject::invokeMethod(this, &frmAbout::keepOnScreen, Qt::QueuedConnection);
    }
    if (watched == lblvexlo) {
        switch (e->type()) {
        case QEvent::MouseMove:
            lblvexlo_MouseMove();
            return true;  // the window's own move handler must not see it
        case QEvent::MouseButtonRelease: {
            // The label keeps the presses that fall on it, so a release that
            // reaches it ends a press made on it: a click if it is let go
            // over the link.
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton &&
                lblvexlo->rect().contains(me->position().toPoint()))
                lblvexlo_Click();
            return true;
        }
        default: break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void frmAbout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), oleColor(kWhite));
    // The white line first: it is 2 pixels wide on its row and the one
    // above, and the grey line lies above it, so the grey line shows whole.
    p.fillRect(QRect(QPoint(px(kSeparatorLeft), px(kWhiteLineY) - 1),
                     QPoint(px(kWhiteLineRight) - 1, px(kWhiteLineY))),
               oleColor(kWhite));
    p.fillRect(QRect(QPoint(px(kSeparatorLeft), px(kGreyLineY)),
                     QPoint(px(kGreyLineRight) - 1, px(kGreyLineY))),
               oleColor(kGrey));
}

// ------------------------------------------------------------------ AboutWindow

AboutWindow::AboutWindow(platform::ProgramStart* programStart) : programStart_(programStart) {}

AboutWindow::~AboutWindow() {
    close();
}

void AboutWindow::open() {
    if (!window_) {
        auto* w = new frmAbout(programStart_);
        window_ = w;
        // Once OK, Enter, Escape or the close box has closed it, the window
        // is on its way to being destroyed: the next open makes a new one.
        QObject::connect(w, &QDialog::finished, w, [this, w] {
            if (window_ == w) window_.clear();
        });
    }
    frmAbout* w = window_;
    // A minimized window, or one shown that the desktop no longer shows
    // (Wayland's toolkit-drawn title bar minimizes, and the compositor never
    // hands such a window back), is taken off the screen and shown anew,
    // with its state kept.
    const QWindow* handle = w->windowHandle();
    if (w->isMinimized() || (w->isVisible() && handle && !handle->isExposed())) {
        w->hide();
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    }
    w->show();
    w->raise();
    w->activateWindow();
}

bool AboutWindow::isVisible() const {
    return window_ && window_->isVisible();
}

void AboutWindow::hide() {
    if (window_) window_->hide();
}

void AboutWindow::close() {
    delete window_.data();
    window_.clear();
}

}  // namespace tasmira

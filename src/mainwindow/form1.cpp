// The main window: its controls and start state, and the handlers that
// manage the window itself (press to move, minimize, quit).
#include "mainwindow/form1.h"

#include "about/frm_about.h"
#include "mainwindow/handler_scope.h"
#include "mainwindow/placement.h"
#include "platform/data_files.h"
#include "platform/working_bitmap.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QIcon>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <climits>

// The pictures are compiled into the core library; a static library's
// resources must be registered by hand.
static void registerResources() {
    Q_INIT_RESOURCE(resources);
}

namespace tasmira {

namespace {

// Twips of the window: 6240 x 6840, that is 416 x 456 pixels.
constexpr int kWindowWidthTwips = 6240;
constexpr int kWindowHeightTwips = 6840;

// Where the preview picture and its frame stand before a photo is chosen.
constexpr rules::TwipsRect kPlaceholderRect{3060, 1515, 2400, 1665};
constexpr rules::TwipsRect kFrameStartRect{3000, 1440, 2535, 1815};

const QString kWindowTitle = QStringLiteral("                 Tasmira");

// A button glyph at 1x and 2x: the button shows the one its screen needs.
QIcon glyph(const QString& name) {
    QIcon icon(QStringLiteral(":/tasmira/") + name + QStringLiteral(".bmp"));
    icon.addFile(QStringLiteral(":/tasmira/") + name + QStringLiteral("@2x.png"));
    return icon;
}

QCursor handCursor() {
    // The hot spot is the fingertip, in the pointer's own pixels at 1x.
    static const QCursor hand(
        QPixmap::fromImage(windowPicture(QStringLiteral("hand"), QStringLiteral(".png"))), 1, 0);
    return hand;
}

void setForeColor(QWidget* w, QColor c) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, c);
        p.setColor(group, QPalette::ButtonText, c);
        p.setColor(group, QPalette::Text, c);
    }
    w->setPalette(p);
}

void setBackColor(QWidget* w, QColor c) {
    setControlBackColor(w, c);
    // An option or check box keeps the white of its own square.
    if (qobject_cast<QAbstractButton*>(w)) {
        QPalette p = w->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::Base, designPalette().color(group, QPalette::Base));
        w->setPalette(p);
    }
}

}  // namespace

Form1::Form1(platform::Platform services, const QString& startFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      services_(services),
      programDir_(platform::programDirectory()),
      about_(std::make_unique<AboutWindow>(services.programStart)) {
    registerResources();
    // The window's own colours whatever the desktop's scheme, before any
    // control takes its palette from it.
    setPalette(designPalette());
    setWindowTitle(kWindowTitle);
    QIcon icon(QStringLiteral(":/tasmira/tasmira.ico"));
    icon.addFile(QStringLiteral(":/tasmira/tasmira@2x.png"));
    icon.addFile(QStringLiteral(":/tasmira/tasmira-256.png"));
    setWindowIcon(icon);
    const auto size = rules::toPixels({0, 0, kWindowWidthTwips, kWindowHeightTwips});
    setFixedSize(size.width, size.height);
    background_ = windowPicture(QStringLiteral("background"), QStringLiteral(".gif"));
    placeholder_ = windowPicture(QStringLiteral("placeholder"), QStringLiteral(".gif"));
    setFont(windowFont());
    createControls();
    Form_Load();

    // The three lists start on the same folder without any handler running.
    const QString start = QDir::cleanPath(QDir(startFolder).absolutePath());
    QList<QPair<QString, QString>> drives;
    for (const auto& d : services_.files->drives()) drives.append({d.root, d.label});
    Drive1->setDrives(drives, services_.files->driveOf(start));
    Dir1->setPath(start);
    File1->setPath(start);

    // A single reduction at a time goes through the window's one working
    // bitmap; a pass keeps a photo in flight on each core.
    singleJobs_ = std::make_unique<ReductionRunner>(1);
    pass_ = std::make_unique<PassRun>(static_cast<PassCursor&>(*this),
                                      std::max(1, QThread::idealThreadCount()));
    connect(singleJobs_.get(), &ReductionRunner::finished, this, &Form1::singleReductionEnded);
    connect(pass_.get(), &PassRun::counter, this, &Form1::passCounter);
    connect(pass_.get(), &PassRun::failed, this, &Form1::passFailed);
    connect(pass_.get(), &PassRun::ended, this, &Form1::endPass);
    connect(pass_.get(), &PassRun::waitingForJobs, this, &Form1::passWaitsForJobs);

    connect(File1, &FileListBox::click, this, &Form1::File1_Click);
    connect(Drive1, &DriveListBox::change, this, &Form1::Drive1_Change);
    connect(Dir1, &DirListBox::change, this, &Form1::Dir1_Change);
    connect(Check1, &QCheckBox::toggled, this, &Form1::Check1_Click);
    connect(Check2, &QCheckBox::toggled, this, &Form1::Check2_Click);
    connect(Cmdreduire, &QPushButton::clicked, this, &Form1::Cmdreduire_Click);
    connect(Cmdreduire, &QPushButton::clicked, this, &Form1::focusStopAfterKeyboardStart);
    connect(CmdStopTimer, &QPushButton::clicked, this, &Form1::CmdStopTimer_Click);
    connect(Option1, &QRadioButton::clicked, this, &Form1::Option1_Click);
    connect(Option2, &QRadioButton::clicked, this, &Form1::Option2_Click);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    connect(minimize, &QPushButton::clicked, this, &Form1::minimize_Click);
    connect(Cmdquitte, &QPushButton::clicked, this, &Form1::Cmdquitte_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);

    acceptFileDrops();
    centreOnScreen();
    Drive1->setFocus();
}

Form1::~Form1() {
    // A pass's photos not yet in place are dropped; a single reduction
    // under way ends, as the user asked for it. Both before the working
    // bitmap and the services go.
    pass_.reset();
    singleJobs_.reset();
    setBusy(false);
}

void Form1::finishReductions() {
    singleJobs_->finishAll();
    pass_->finishAll();
}

void Form1::setWorkingFolder(const QString& dir) {
    // A single reduction under way ends with the bitmap it was given.
    singleJobs_->finishAll();
    workingFolder_ = dir;
    workingBitmap_.reset();
}

QString Form1::workingBitmapPath() {
    if (!workingBitmap_)
        workingBitmap_ = platform::WorkingBitmap::claim(
            workingFolder_.isEmpty() ? platform::workingFolder() : workingFolder_);
    return workingBitmap_ ? workingBitmap_->path() : QString();
}

QString Form1::soundPath() const {
    return platform::soundFile(
        programDir_, [this](const QString& p) { return services_.files->entryExists(p); });
}

void Form1::createControls() {
    // Made from the back of the stack to the front: a control made later is
    // drawn over one made earlier.
    Image1 = new ImageControl(this);
    Image1->setPicture(placeholder_);
    Image1->setTwipsRect(kPlaceholderRect);

    Shape1 = new ShapeControl(oleColor(colors::kOlive), 3, this);
    Shape1->setTwipsRect(kFrameStartRect);

    LblTailleOct = new StatusLabel(this);
    placeInTwips(LblTailleOct, 2640, 3840, 3255, 255);
    LblTailleOct->setFont(windowFont(11, true));
    LblTailleOct->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LblTailleOct->setWordWrap(false);
    LblTailleOct->setForeColor(oleColor(colors::kBlack));

    ImgInter = new ImageControl(this);
    ImgInter->setTwipsRect({0, 4800, 1215, 1575});
    ImgInter->hide();

    Label1 = new Label(this);
    placeInTwips(Label1, 3240, 4680, 1455, 255);
    Label1->setText(QStringLiteral("Nouveau titre"));
    Label1->setFont(windowFont(11, true));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // The title twice: light yellow centred, dark olive left-aligned over it.
    const QString title = QStringLiteral("TASMIRA");
    const QFont titleFont = fittedFont(windowFont(32, true), title, 137);
    LblTitre[0] = new Label(this);
    placeInTwips(LblTitre[0], 3270, 480, 2055, 735);
    LblTitre[0]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LblTitre[0]->setForeColor(oleColor(colors::kPaleYellow));
    LblTitre[1] = new Label(this);
    placeInTwips(LblTitre[1], 3200, 480, 2175, 615);
    LblTitre[1]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LblTitre[1]->setForeColor(oleColor(colors::kOlive));
    for (Label* l : LblTitre) {
        l->setText(title);
        l->setFont(titleFont);
        l->setWordWrap(false);
    }

    Label2 = new Label(this);
    placeInTwips(Label2, 5040, 4680, 615, 255);
    Label2->setText(QStringLiteral("Index"));
    Label2->setFont(windowFont(11, true));
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    Label3[0] = new Label(this);
    placeInTwips(Label3[0], 3120, 5520, 375, 255);
    Label3[1] = new Label(this);
    placeInTwips(Label3[1], 4320, 5520, 375, 255);
    for (Label* l : Label3) {
        l->setText(QStringLiteral("Qual"));
        l->setFont(fittedFont(windowFont(), l->text(), l->width()));
    }

    auto* files = services_.files;
    Dir1 = new DirListBox([files](const QString& f) { return files->listSubfolders(f); },
                          [](const QString& f) { return QFileInfo(f).isDir(); },
                          [files](const QString& p) { return files->driveOf(p); }, this);
    placeInTwips(Dir1, 600, 1440, 2055, 2340);
    setBackColor(Dir1, oleColor(colors::kPaleYellow));

    Drive1 = new DriveListBox(this);
    placeInTwips(Drive1, 600, 960, 2055, 315);
    setBackColor(Drive1, oleColor(colors::kPaleYellow));

    File1 = new FileListBox(
        [files](const QString& f, const QString& p) { return files->listFiles(f, p); }, this);
    File1->setPattern(rules::kPhotoPatterns);
    File1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Dir1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    placeInTwips(File1, 600, 3960, 2055, 2235);
    setBackColor(File1, oleColor(colors::kPaleYellow));

    Command6 = new GraphicButton(this);
    placeInTwips(Command6, 600, 240, 855, 255);
    Command6->setText(QStringLiteral("Aide"));
    Command6->setBackColor(oleColor(colors::kWindow));
    Command6->setCursor(handCursor());

    Cmdreduire = new GraphicButton(this);
    placeInTwips(Cmdreduire, 3720, 5880, 1095, 375);
    Cmdreduire->setText(QStringLiteral("R\u00e9duire"));
    Cmdreduire->setCursor(handCursor());
    setReduceEnabled(false);

    Text1 = new TextBox(QStringLiteral("Tasmira"), this);
    placeInTwips(Text1, 2880, 4200, 2055, 420);
    Text1->setFont(windowFont(16, true));
    Text1->setAlignment(Qt::AlignCenter);
    Text1->setMaxLength(INT_MAX);
    setBackColor(Text1, oleColor(colors::kPaleYellow));
    setForeColor(Text1, oleColor(colors::kBlack));

    Cmdquitte = new GraphicButton(this);
    placeInTwips(Cmdquitte, 5640, 240, 255, 255);
    Cmdquitte->setIcon(glyph(QStringLiteral("quit")));
    Cmdquitte->setIconSize(QSize(13, 13));
    Cmdquitte->setCursor(handCursor());

    Option1 = new OptionButton(QStringLiteral("R\u00e9duire la  photo choisie"), this);
    placeInTwips(Option1, 2880, 4920, 2535, 255);
    Option2 = new OptionButton(QStringLiteral("R\u00e9duire tout le r\u00e9pertoire"), this);
    placeInTwips(Option2, 2880, 5160, 2535, 255);
    for (QRadioButton* o : {Option1, Option2}) {
        o->setFont(windowFont(11, true));
        setBackColor(o, oleColor(colors::kWindow));
    }
    QFont optionFont = windowFont(11, true);
    for (QRadioButton* o : {Option1, Option2})
        optionFont = fittedFont(optionFont, o->text(), o->width() - 20);
    Option1->setFont(optionFont);
    Option2->setFont(optionFont);
    Option1->setChecked(true);
    setModeColors(false);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1);
    Timer1->setTimerType(Qt::PreciseTimer);

    CmdStopTimer = new GraphicButton(this);
    CmdStopTimer->setText(QStringLiteral("Stop"));
    placeInTwips(CmdStopTimer, 5400, 5160, 495, 255);
    CmdStopTimer->setEnabled(false);

    TxtNbr = new ReadOnlyBox(QStringLiteral("0"), this);
    placeInTwips(TxtNbr, 5040, 4200, 615, 420);
    TxtNbr->setFont(windowFont(16, true));
    TxtNbr->setAlignment(Qt::AlignCenter);
    setBackColor(TxtNbr, oleColor(colors::kPaleYellow));

    minimize = new GraphicButton(this);
    placeInTwips(minimize, 5350, 240, 255, 255);
    minimize->setIcon(glyph(QStringLiteral("minimize")));
    minimize->setIconSize(QSize(13, 13));
    minimize->setCursor(handCursor());

    Check1 = new CheckBox(QStringLiteral("75%"), this);
    placeInTwips(Check1, 3480, 5520, 735, 195);
    Check1->setChecked(true);
    Check2 = new CheckBox(QStringLiteral("50 %"), this);
    placeInTwips(Check2, 4680, 5520, 735, 195);
    for (QCheckBox* c : {Check1, Check2}) {
        setBackColor(c, oleColor(colors::kWindow));
        c->setFont(fittedFont(windowFont(), c->text(), c->width() - 18));
    }

    // A press on a control belongs to it, on a disabled one or on a part
    // that takes no click too: only the bare window, and the frame that lets
    // presses through, start a move.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != Shape1) w->setAttribute(Qt::WA_NoMousePropagation);
    Cmdreduire->installEventFilter(this);

    // Keyboard focus order.
    const QList<QWidget*> order = {Drive1, Dir1,      File1,   Command6, Cmdreduire,
                                   Text1,  Cmdquitte, Option1, Option2,  CmdStopTimer,
                                   TxtNbr, minimize,  Check1,  Check2};
    for (QWidget* w : order) w->setFocusPolicy(Qt::StrongFocus);
    // A click on Reduce does not take the focus: the button is disabled
    // while each photo loads, and the focus would then fall on the title
    // box with its text selected, ready to be typed over.
    Cmdreduire->setFocusPolicy(Qt::TabFocus);
    for (int i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);

    describeControls();
}

void Form1::describeControls() {
    // What assistive technology says of each control: a French name, and a
    // description where the name alone does not say what the control does.
    // The options, the status line and the buttons with a caption are named
    // by the text they show.
    setAccessibleName(QStringLiteral("Tasmira"));
    const struct {
        QWidget* control;
        const char* name;
        const char* description;
    } described[] = {
        {Command6, nullptr, "Ouvre la fen\u00eatre \u00c0 propos de TASMIRA"},
        {Cmdreduire, nullptr,
         "R\u00e9duit la photo choisie, ou toutes les photos du r\u00e9pertoire"},
        {CmdStopTimer, nullptr, "Arr\u00eate la r\u00e9duction du r\u00e9pertoire"},
        {minimize, "R\u00e9duire la fen\u00eatre", "Place TASMIRA dans la barre des t\u00e2ches"},
        {Cmdquitte, "Quitter", "Ferme TASMIRA"},
        {Option1, nullptr, "Le bouton R\u00e9duire r\u00e9duit la photo choisie"},
        {Option2, nullptr,
         "Le bouton R\u00e9duire r\u00e9duit toutes les photos du r\u00e9pertoire"},
        {Check1, "Qualit\u00e9 75 %", "Qualit\u00e9 JPEG des photos r\u00e9duites"},
        {Check2, "Qualit\u00e9 50 %", "Qualit\u00e9 JPEG des photos r\u00e9duites, plus petites"},
        {Text1, "Nouveau titre", "Titre des photos r\u00e9duites, suivi de leur num\u00e9ro"},
        {TxtNbr, "Index", nullptr},
        {Drive1, "Lecteur", nullptr},
        {Dir1, "Dossiers", "Double-clic ou Entr\u00e9e ouvre un dossier"},
        {File1, "Photos", "Photos du dossier : un clic ou une fl\u00e8che en choisit une"},
        {Image1, "Aper\u00e7u de la photo", nullptr},
        {LblTailleOct, nullptr,
         "Taille de la photo choisie, ou r\u00e9sultat de la r\u00e9duction"},
    };
    for (const auto& d : described) {
        if (d.name) d.control->setAccessibleName(QString::fromUtf8(d.name));
        if (d.description) d.control->setAccessibleDescription(QString::fromUtf8(d.description));
    }

    // The counter shows the number of the last photo reduced; during a pass
    // over the whole folder, the number of the photo reduced next.
    const auto describeCounter = [this](bool wholeFolder) {
        TxtNbr->setAccessibleDescription(
            wholeFolder ? QStringLiteral("Pendant la r\u00e9duction du r\u00e9pertoire, "
                                         "num\u00e9ro de la photo suivante")
                        : QStringLiteral("Num\u00e9ro de la derni\u00e8re photo r\u00e9duite"));
    };
    describeCounter(Option2->isChecked());
    connect(Option2, &QRadioButton::toggled, this, describeCounter);

    // A pass shows the size of each photo it selects: a screen reader says
    // its results, not the sizes.
    LblTailleOct->setQuietWhile([this] { return Timer1->isActive(); });
    // Nor of the counter, the status line's text, Reduce being disabled
    // while each photo loads, the preview, and the photo list scrolled to
    // the photo selected: only of the results.
    quietDuringPass_ = new QuietControls([this] { return Timer1->isActive(); }, this);
    for (QWidget* w :
         std::initializer_list<QWidget*>{TxtNbr, LblTailleOct, Cmdreduire, Image1, ImgInter, Shape1,
                                         File1->verticalScrollBar(), File1->horizontalScrollBar()})
        quietDuringPass_->add(w);
}

void Form1::passStarted() {
    quietDuringPass_->begin();
}

void Form1::passEnded() {
    quietDuringPass_->settle();
}

void Form1::passStopped(int reduced) {
    passEnded();
    if (reduced >= 0) LblTailleOct->sayOnly(rules::passStopped(reduced));
}

int Form1::photosReducedInPass() const {
    if (!pass_->running()) return -1;
    return std::max(0, pass_->tally().written() - pass_->inFlight());
}

void Form1::Form_Load() {
    state_.intQualite = 75;
}

void Form1::centreOnScreen() {
    if (QScreen* s = screen()) move(mainWindowPlacement(size(), s->availableGeometry()));
}

void Form1::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), oleColor(colors::kWindow));
    if (!background_.isNull()) p.drawImage(0, 0, background_);
}

void Form1::mousePressEvent(QMouseEvent* e) {
    // Only presses on the bare window (or on the frame, which lets them
    // through) come here: every other control keeps its own.
    if (e->button() != Qt::LeftButton) return;
    HandlerScope scope(*this);
    services_.windows->keepOnTop(this);
    // The window manager moves the window until the button goes up; the
    // pass is held meanwhile, as though this handler were still running.
    ++moves_;
    services_.windows->startMove(this, [self = QPointer<Form1>(this)] {
        if (self && self->moves_ > 0) --self->moves_;
    });
}

void Form1::minimize_Click() {
    HandlerScope scope(*this);
    showMinimized();
    if (about_->isVisible()) about_->hide();
}

void Form1::Cmdquitte_Click() {
    if (ending_) return;
    ending_ = true;
    Timer1->stop();
    pass_->stop();
    about_->close();
    hide();
    services_.windows->endProgram();
}

void Form1::closeEvent(QCloseEvent* e) {
    // A close request from the desktop ends the program like the quit button.
    e->accept();
    Cmdquitte_Click();
}

void Form1::Command6_Click() {
    HandlerScope scope(*this);
    about_->open();
}

bool Form1::focusNextPrevChild(bool next) {
    QWidget* focused = focusWidget();
    if (focused && !focused->isEnabled()) {
        if (QWidget* to = harmlessFocus()) {
            to->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

QWidget* Form1::harmlessFocus() const {
    for (QWidget* w : {static_cast<QWidget*>(CmdStopTimer), static_cast<QWidget*>(File1),
                       static_cast<QWidget*>(Dir1), static_cast<QWidget*>(Drive1)})
        if (w->isEnabled() && w->isVisibleTo(this)) return w;
    return nullptr;
}

void Form1::focusStopAfterKeyboardStart() {
    // Reduce takes the focus from Tab alone, never from a click: a pass it
    // started while it has the focus was started from the keyboard (when
    // the first photo's loading disabled it, the focus is on Stop already).
    if (Timer1->isActive() && Cmdreduire->hasFocus() && CmdStopTimer->isEnabled())
        CmdStopTimer->setFocus(Qt::OtherFocusReason);
}

void Form1::setReduceEnabled(bool on) {
    Cmdreduire->setEnabled(on);
    Cmdreduire->setBackColor(oleColor(on ? colors::kLightGreen : colors::kGrey));
    if (on && reduceClickKept_)
        QMetaObject::invokeMethod(this, &Form1::takeKeptReduceClick, Qt::QueuedConnection);
}

bool Form1::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Cmdreduire && keepReduceClick(e)) return true;
    return QWidget::eventFilter(watched, e);
}

// During a pass, Reduce is disabled while each photo loads, and the
// selection lets the pending events through then: a click on it queued
// meanwhile would be lost. It is kept, and taken once the loading has
// ended, before any further tick.
bool Form1::keepReduceClick(QEvent* e) {
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() != Qt::LeftButton) return false;
    const bool loadingInPass = Timer1->isActive() && handlerRunning() && !Cmdreduire->isEnabled();
    if (e->type() == QEvent::MouseButtonPress) {
        reducePressed_ = Timer1->isActive();
        return loadingInPass;
    }
    if (!reducePressed_) return false;
    reducePressed_ = false;
    if (!Cmdreduire->rect().contains(me->position().toPoint())) return false;
    if (loadingInPass) {
        reduceClickKept_ = true;
        return true;
    }
    // Pressed while the button was disabled and released once it is
    // enabled again: the button saw no press of its own, so take the click.
    if (Cmdreduire->isEnabled() && !Cmdreduire->isDown() && !handlerRunning()) {
        Cmdreduire->click();
        return true;
    }
    return false;
}

void Form1::takeKeptReduceClick() {
    if (!reduceClickKept_ || ending_) return;
    if (handlerRunning()) {
        // Taken after the handler under way, as the next event.
        QMetaObject::invokeMethod(this, &Form1::takeKeptReduceClick, Qt::QueuedConnection);
        return;
    }
    reduceClickKept_ = false;
    Cmdreduire->click();  // nothing when the photo could not be loaded
}

void Form1::setBusy(bool busy) {
    // The window's own pointer, and the application's over every control,
    // those with a pointer of their own included (the hand, the text beam),
    // until the photo is loaded or reduced: for as long as a pass runs, and
    // while a single reduction's job runs, whatever else ends meanwhile.
    busy = busy || (Timer1 && Timer1->isActive()) || (singleJobs_ && singleJobs_->inFlight() > 0);
    setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void Form1::showStatus(const QString& text, uint32_t color) {
    LblTailleOct->setForeColor(oleColor(color));
    LblTailleOct->setFont(fittedFont(windowFont(11, true), text, LblTailleOct->width()));
    // Every status is a message that a screen reader says at once, but for
    // the prompt shown while a photo loads, said only if the window settles
    // on it (the photo's size or a failure most often replaces it first).
    if (text == rules::kFirstPhotoPrompt)
        LblTailleOct->setText(text);
    else
        LblTailleOct->showMessage(text);
}

void Form1::setModeColors(bool wholeFolder) {
    // Only the caption takes the colour: the dot keeps the standard text
    // colour.
    for (auto [option, red] : {std::pair{Option1, !wholeFolder}, std::pair{Option2, wholeFolder}}) {
        QPalette p = option->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive})
            p.setColor(group, QPalette::WindowText, oleColor(red ? colors::kRed : colors::kBlack));
        option->setPalette(p);
    }
}

void Form1::showPlaceholder() {
    Image1->setStretch(false);
    Image1->setPicture(placeholder_);
    Image1->setTwipsRect(kPlaceholderRect);
    Shape1->setTwipsRect(kFrameStartRect);
    Image1->show();
}

}  // namespace tasmira

// The main window: one frameless window of fixed size holding every control
// of the program, its working record, and one handler per handled event.
#pragma once

#include "mainwindow/controls.h"
#include "platform/picture_prefetch.h"
#include "platform/platform.h"
#include "reduction/main_window_state.h"
#include "reduction/pass_run.h"
#include "reduction/reduction_job.h"
#include "reduction/reduction_runner.h"

#include <QLineEdit>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <array>

namespace tasmira {

class AboutWindow;
namespace platform {
class WorkingBitmap;
}

// Colours of the main window, written &H00BBGGRR&.
namespace colors {
constexpr uint32_t kWindow = 0x00C0C0C0;      // window and option/check backgrounds
constexpr uint32_t kPaleYellow = 0x00C0FFFF;  // lists and text boxes
constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kRed = 0x000000FF;         // prompts and results
constexpr uint32_t kGrey = 0x00E0E0E0;        // Reduce, disabled
constexpr uint32_t kLightGreen = 0x00C0FFC0;  // Reduce, enabled
constexpr uint32_t kOlive = 0x00008080;       // frame and title shadow
}  // namespace colors

// The window is the pass's cursor (PassCursor): its file list's selection,
// the picture held by ImgInter and the title of Text1.
class Form1 : public QWidget, private PassCursor {
    Q_OBJECT
public:
    // The window lists the files of `startFolder`, which is the process's
    // current working folder when the program runs.
    Form1(platform::Platform services, const QString& startFolder, QWidget* parent = nullptr);
    ~Form1() override;

    MainWindowState& state() { return state_; }
    const MainWindowState& state() const { return state_; }
    AboutWindow& about() { return *about_; }
    // The photo loaded ahead during a pass, and the last one loaded.
    platform::PicturePrefetch& pictures() { return *pictures_; }
    // How the window loads a photo: with the size it will be reduced to
    // (selection.cpp), so that a JPEG may be decoded at a reduced scale.
    static platform::LoadOptions photoLoadOptions();
    // Where the sound file is looked for.
    void setProgramDirectory(const QString& dir) { programDir_ = dir; }
    // Where the working bitmap is kept: the user's cache folder for the
    // program unless set otherwise. Setting it lets go of the bitmap held.
    void setWorkingFolder(const QString& dir);
    // The working bitmap this window holds, its own among all windows and
    // running copies; claimed in the working folder at the first need.
    // Empty when none can be had.
    QString workingBitmapPath();
    QString soundPath() const;
    // Reductions started and not yet ended: a single one, or the photos of
    // a pass in flight.
    int reductionsInFlight() const { return singleJobs_->inFlight() + pass_->inFlight(); }
    // Waits for every reduction started to end and shows its result, without
    // handling any other event (a test's step by step).
    void finishReductions();
    // Whether the pass has started the selected photo's job and waits for
    // the next photo's decode before it selects it.
    bool passWaitsForDecode() const { return pass_->state() == PassRun::State::AwaitingNext; }
    // How many photos of a pass are reduced at the same time, at most: one
    // per core unless set otherwise (before a pass starts).
    int passThreads() const { return pass_->threads(); }
    void setPassThreads(int threads) { pass_->setThreads(threads); }
    // The pass over the whole folder, driven by Timer1's ticks.
    const PassRun& pass() const { return *pass_; }
    // Whether a handler of this window is running (a timer tick waits then),
    // or the window is being moved.
    bool handlerRunning() const { return handlerDepth_ > 0 || moves_ > 0; }
    // Opens a photo or a folder given from outside (the program's argument,
    // a drop): the lists move to its folder and a photo is selected as a
    // click in File1 selects it. A path that cannot be opened changes
    // nothing but LblTailleOct, which says why. False then, or for an
    // empty path, which does nothing.
    bool openPath(const QString& path);
    // Opens the first item of a drop as openPath() does; an item that is
    // not a file or a folder, and the items after the first, are named in
    // LblTailleOct.
    void openDroppedItems(const QList<QUrl>& urls);

    // The controls, in their stacking order from front to back.
    QCheckBox* Check2 = nullptr;
    QCheckBox* Check1 = nullptr;
    GraphicButton* minimize = nullptr;
    QLineEdit* TxtNbr = nullptr;
    GraphicButton* CmdStopTimer = nullptr;
    QTimer* Timer1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option1 = nullptr;
    GraphicButton* Cmdquitte = nullptr;
    QLineEdit* Text1 = nullptr;
    GraphicButton* Cmdreduire = nullptr;
    GraphicButton* Command6 = nullptr;
    FileListBox* File1 = nullptr;
    DriveListBox* Drive1 = nullptr;
    DirListBox* Dir1 = nullptr;
    std::array<Label*, 2> Label3{};
    Label* Label2 = nullptr;
    std::array<Label*, 2> LblTitre{};
    Label* Label1 = nullptr;
    ImageControl* ImgInter = nullptr;
    StatusLabel* LblTailleOct = nullptr;
    ShapeControl* Shape1 = nullptr;
    ImageControl* Image1 = nullptr;

    // Handlers.
    void Form_Load();
    void File1_Click();
    void Check1_Click();
    void Check2_Click();
    void Cmdreduire_Click();
    void Timer1_Timer();
    void CmdStopTimer_Click();
    void Option1_Click();
    void Option2_Click();
    void minimize_Click();
    void Cmdquitte_Click();
    void Drive1_Change();
    void Dir1_Change();
    void Command6_Click();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // A photo or a folder dropped on the window is opened as by
    // openDroppedItems(). Text alone and picture data are refused.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    // The focused control being disabled hands the focus on: not to the next
    // control in the order (the title box, after Reduce), but to one where
    // a key does no harm.
    bool focusNextPrevChild(bool next) override;

private:
    friend class HandlerScope;
    void createControls();
    void acceptFileDrops();
    void describeControls();
    void CreerDossier();
    void Reinitialiser();
    // Starts the single reduction of the photo held by ImgInter into file
    // number n as a job, through the working bitmap (a pass's photos are
    // started by the pass, converted from memory); a reduction that cannot
    // be made shows why at once.
    void ReduirePhoto(int16_t n);
    // The end of a single reduction.
    void singleReductionEnded(uint64_t ticket, int16_t n, const ReductionOutcome& outcome);
    // Shows a reduction's failure (and logs it).
    void showFailure(int16_t n, const ReductionOutcome& outcome);
    // The reduction of the photo held by ImgInter into file number n, ready
    // to run; nothing, and `refused` says why, when it cannot be made. Only
    // a single reduction asks for the working bitmap.
    std::optional<ReductionJob> reductionJob(int16_t n, JobKind kind, ReductionOutcome& refused);
    // The pass's cursor.
    int selectedEntry() const override;
    int entryCount() const override;
    void selectEntry(int index) override;
    qint64 heldPictureBytes() const override;
    std::optional<ReductionJob> passJob(int16_t n, ReductionOutcome& refused) override;
    void loadNextAhead() override;
    bool nextLoaded() const override;
    // What the window does of the pass's news: the counter, a photo that
    // wrote nothing, its end, the pace of its ticks.
    void passCounter(int16_t ticks);
    void passFailed(int16_t n, const ReductionOutcome& outcome);
    void passWaitsForJobs(bool waiting);
    void PlaySound(const QString& strFileName);

    void centreOnScreen();
    // Where the focus goes from a control that is disabled while it has it:
    // Stop while it can be pressed, else the first enabled list. Never a
    // text box, where a key would change the title of the reduced photos.
    QWidget* harmlessFocus() const;
    // A pass started from the keyboard puts the focus on Stop, the control
    // the user needs next.
    void focusStopAfterKeyboardStart();
    void setReduceEnabled(bool on);
    void setBusy(bool busy);
    void showStatus(const QString& text, uint32_t color);
    void showPlaceholder();
    void fitPreview();
    void batchStart();
    // The first photo selected again, the tally shown, the sound, and no
    // further tick.
    void endPass(const PassTally& tally);
    // From here on, assistive technology hears nothing of the controls a
    // pass changes for each photo, until passEnded().
    void passStarted();
    // What assistive technology is told at the end of a pass, however it
    // ends: once of each control the pass changed (it hears nothing of
    // them while the pass runs).
    void passEnded();
    // Stop: as passEnded(), then a screen reader alone is told that the
    // pass was stopped with `reduced` photos written; nothing is said for
    // a negative count (no pass was running). The status line shows
    // nothing new.
    void passStopped(int reduced);
    // The photos the running pass has written so far, -1 when none runs:
    // its ticks, less those that failed and those still under way (a
    // stopped pass places none of them).
    int photosReducedInPass() const;
    // The photos a running pass selects after the entry selected now, in
    // the order of the list, as many as are loaded ahead.
    QStringList nextPassPhotos() const;
    void setModeColors(bool wholeFolder);
    bool keepReduceClick(QEvent* e);
    void takeKeptReduceClick();

    platform::Platform services_;
    MainWindowState state_;
    QImage background_;
    QImage placeholder_;
    QString programDir_;
    QString workingFolder_;  // empty: the user's cache folder for the program
    std::unique_ptr<platform::WorkingBitmap> workingBitmap_;
    // The controls a pass changes for every photo, of which a screen reader
    // hears nothing while it runs.
    QuietControls* quietDuringPass_ = nullptr;
    std::unique_ptr<AboutWindow> about_;
    std::unique_ptr<platform::PicturePrefetch> pictures_ =
        std::make_unique<platform::PicturePrefetch>(photoLoadOptions());
    int handlerDepth_ = 0;
    bool ending_ = false;
    // Whether this window shows the busy pointer over the application.
    bool busy_ = false;
    // Moves of the window under way (the pass waits for their end).
    int moves_ = 0;
    // A left press on Reduce during a pass, and a click on it kept while
    // the pass had it disabled for loading a photo.
    bool reducePressed_ = false;
    bool reduceClickKept_ = false;
    // Whether ImgInter holds the photo now selected, loaded without fault.
    bool photoReady_ = false;
    // Counts the selections handled: one that lets window events through
    // sees whether another selection was handled meanwhile.
    quint64 selections_ = 0;
    // What the reduced photo keeps of that photo's Exif block (its date and
    // camera), written into each file reduced from it.
    platform::KeptMetadata photoExif_;
    // The jobs of single reductions, one at a time through the window's
    // working bitmap, and the pass with its jobs on every core. Declared
    // last: they are waited for before anything else of the window goes.
    std::unique_ptr<ReductionRunner> singleJobs_;
    std::unique_ptr<PassRun> pass_;
};

}  // namespace tasmira

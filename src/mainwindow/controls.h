// The kinds of control the main window is made of, each with the settings
// and events the handlers rely on: transparent labels that keep their own
// presses, graphical buttons with their own colour and picture, image
// controls placed in twips, the frame outline, and the drive, folder and
// file lists.
#pragma once

#include "platform/file_system.h"
#include "reduction/rules.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QStyle>
#include <QImage>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace tasmira {

// A colour written &H00BBGGRR&: red in the lowest byte.
QColor oleColor(uint32_t bbggrr);

// The colours of the program's windows, the same on every desktop: a light
// scheme, every role of every group set, so that a dark desktop palette
// reaches none of their controls. The colours the windows give their
// controls (pale yellow fields, grey window, red captions) are set over it.
QPalette designPalette();

// Places a widget at a rectangle given in twips.
void placeInTwips(QWidget* w, int left, int top, int width, int height);

// The font of the window: 8.25 points at 96 dots per inch is 11 pixels.
// "MS Sans Serif" when the machine has it, else a clean sans-serif.
QFont windowFont(int pixelSize = 11, bool bold = false);

// A picture of the window's artwork, as sharp as the screens need: where
// they are scaled by more than 1, "name@2x.png" with its pixel ratio set to
// 2 (it covers the same place as the 1x picture), else "name" + ending.
QImage windowPicture(const QString& name, const QString& ending);

// Shrinks a font, a pixel at a time, until the text fits the width.
QFont fittedFont(QFont font, const QString& text, int width);

// The classic look of the window's coloured controls: it paints button
// faces, option and check box backgrounds and the drive list flat, in
// exactly the colours of their palettes, with a 13-pixel check box square.
// One style for the program's whole run.
QStyle* classicStyle();

// Sets a control's background colour where the classic look paints it:
// the face of a button, the background of an option or check box, the
// field of a list or box.
void setControlBackColor(QWidget* w, QColor c);

// An option button that a press anywhere on it selects, the blank part
// right of its text included.
class OptionButton : public QRadioButton {
    Q_OBJECT
public:
    OptionButton(const QString& text, QWidget* parent = nullptr);

protected:
    bool hitButton(const QPoint& pos) const override;
};

// A check box that a press anywhere on it toggles, the blank part right of
// its text included.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    CheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    bool hitButton(const QPoint& pos) const override;
};

// A label that paints only its text over what lies behind it, and keeps
// the mouse presses that fall on it.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr);
    void setForeColor(QColor c);
    QColor foreColor() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

// A push button that paints its own background colour, flat, and shows its
// picture centred; the hand pointer shows over it. A disabled button keeps
// a legible grey caption. Enter, like Space, clicks it when it has the
// focus.
class GraphicButton : public QPushButton {
    Q_OBJECT
public:
    explicit GraphicButton(QWidget* parent = nullptr);
    void setBackColor(QColor c);
    QColor backColor() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// The status line: a label that assistive technology knows as the window's
// status bar, and whose texts a screen reader says aloud. Each text said is
// a notification of the status bar that keeps its own words, so that the
// screen reader, which asks for them a moment later, says that text and
// not the one shown by then.
class StatusLabel : public Label {
    Q_OBJECT
public:
    explicit StatusLabel(QWidget* parent = nullptr);

    // Shows a text that the screen reader says only if the window settles
    // on it: once the events of the moment are handled, when it is still
    // shown and the window is not quiet (see setQuietWhile). A text
    // replaced before then, like the prompt shown while a photo loads, is
    // not said. (It hides QLabel::setText, which says nothing.)
    void setText(const QString& text);
    // Shows a message, a result or a failure with its reason: the screen
    // reader says it at once, even when another text replaces it soon
    // after, each message once and in order.
    void showMessage(const QString& text);
    // The texts shown by setText() while this holds are not said: a pass
    // over a whole folder shows the size of each photo it selects.
    void setQuietWhile(std::function<bool()> quiet) { quiet_ = std::move(quiet); }
    // The text shown by setText() is said with `before` in front of it, if
    // the window settles on it: the photo's name before its size.
    void sayPendingAfter(const QString& before);
    // Says a text without showing it, after whatever else the window says
    // now; the text the window was about to settle on is not said.
    void sayOnly(const QString& text);

    // The texts said, oldest first: the last kKeptSaid of them, which
    // assistive technology can still read.
    QStringList said() const;
    static constexpr int kKeptSaid = 50;

private:
    void say(const QString& text);
    void sayIfSettled();

    std::function<bool()> quiet_;
    // The text shown by setText(), said when the window settles on it.
    QString pending_;
    QString pendingBefore_;
    QTimer settle_;
};

// Keeps assistive technology from being told, while `quiet` holds, of the
// changes of some controls: their texts, names, states and showing. A pass
// over a whole folder changes them for every photo (the counter, the status
// line, Reduce disabled while each photo loads, the preview), and a screen
// reader told of each falls behind and drops what it should say. begin()
// starts holding them back (for as long as `quiet` holds); settle() then
// tells it once of each control that changed meanwhile, as it stands now,
// and ends it. The notifications of the status line are never held back.
class QuietControls : public QObject {
    Q_OBJECT
public:
    QuietControls(std::function<bool()> quiet, QObject* parent = nullptr);
    ~QuietControls() override;
    void add(QWidget* control);
    void begin();
    void settle();
    // Whether an event of this kind about this object is held back now.
    bool holds(QObject* object, QAccessible::Event kind) const;

private:
    struct Held;
    friend struct QuietControlsHandler;
    void hold(QAccessibleEvent* e);

    std::function<bool()> quiet_;
    QList<QPointer<QWidget>> controls_;
    QList<Held*> held_;
    bool settling_ = false;
    bool begun_ = false;
};

// A text box whose text a screen reader reads whole: one run of
// attributes over all its characters (the toolkit's own box gives runs of
// no length, and a screen reader that reads run by run drops the last
// character).
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(const QString& text = QString(), QWidget* parent = nullptr);
};

// A text box that shows what the program sets and takes no typing; it is
// known to assistive technology as read-only, not editable.
class ReadOnlyBox : public TextBox {
    Q_OBJECT
public:
    explicit ReadOnlyBox(const QString& text, QWidget* parent = nullptr);
};

// An image control. Its place and size are in twips, fractions allowed,
// and read back exactly as set. With stretch off it takes the natural size
// of its picture (15 twips a pixel); with stretch on the picture is scaled
// to the control, from a smooth copy made once per picture and size.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    // A picture decoded smaller than the photo it shows: with stretch off
    // the control takes the photo's natural size, in pixels, not the
    // picture's.
    void setPicture(const QImage& picture, QSize naturalSize);
    const QImage& picture() const { return picture_; }
    bool hasPicture() const { return !picture_.isNull(); }

    void setStretch(bool on);
    bool stretch() const { return stretch_; }

    // Place and size in twips, as set.
    float leftTwips() const { return rect_.left; }
    float topTwips() const { return rect_.top; }
    float widthTwips() const { return rect_.width; }
    float heightTwips() const { return rect_.height; }
    void setLeftTwips(float v);
    void setTopTwips(float v);
    void setWidthTwips(float v);
    void setHeightTwips(float v);
    void setTwipsRect(const rules::TwipsRect& r);
    rules::TwipsRect twipsRect() const { return rect_; }

    // The smooth copy shown for the current picture and size (made now if
    // it was not yet).
    const QPixmap& shownPixmap();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void naturalSize();
    void applyGeometry();

    QImage picture_;
    QSize natural_;  // in pixels; empty: the picture's own
    bool stretch_ = false;
    rules::TwipsRect rect_;
    QPixmap shown_;
    qint64 shownKey_ = 0;
    QSize shownSize_;
};

// A rectangle outline that takes no mouse input: a press on it is a press
// on what lies behind it. Its place and size are in twips; the outline is
// drawn centred on the rectangle's edges.
class ShapeControl : public QWidget {
    Q_OBJECT
public:
    ShapeControl(QColor color, int lineWidth, QWidget* parent = nullptr);
    void setTwipsRect(const rules::TwipsRect& r);
    rules::TwipsRect twipsRect() const { return rect_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor color_;
    int lineWidth_;
    rules::TwipsRect rect_;
};

// The file list: the names of the files of one folder that match a
// pattern, in alphabetical order with case ignored, each on one row. Click
// comes when the user clicks an entry or moves the selection with the keys,
// and whenever the program sets the selected index, even to the one already
// selected.
class FileListBox : public QListWidget {
    Q_OBJECT
public:
    using Lister =
        std::function<QList<platform::ListedName>(const QString& folder, const QString& patterns)>;
    FileListBox(Lister lister, QWidget* parent = nullptr);

    void setPattern(const QString& p) { pattern_ = p; }
    QString pattern() const { return pattern_; }
    // Reads the folder afresh; no entry is selected and no Click comes.
    void setPath(const QString& folder);
    QString path() const { return path_; }
    // The selected name as shown, or empty.
    QString fileName() const;
    // Where the selected file, or the file of a row, is opened (its name as
    // shown may not spell it); empty for none.
    QString filePath() const { return filePathAt(currentRow()); }
    QString filePathAt(int row) const;
    int listIndex() const { return currentRow(); }
    void setListIndex(int index);
    int listCount() const { return count(); }

signals:
    void click();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    // The focus coming in selects no entry: only a click or a key does.
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // A row whose name is cut short ("…") shows the whole name as its tip.
    bool viewportEvent(QEvent* e) override;
    // Assistive technology is told that the new current row has the focus,
    // and which rows the selection took and left, only while the list has
    // the focus: a pass moves them while the user is on another control,
    // and a screen reader given these events for each photo falls behind
    // and drops what the status line says.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    Lister lister_;
    QString pattern_;
    QString path_;
    bool settingByProgram_ = false;
};

// The folder list: the folders from the drive's root down to the current
// folder, then the current folder's sub-folders, indented as a path. A
// double-click (or Enter) opens a folder; a single click only marks it.
// Change comes whenever the current folder changes.
class DirListBox : public QListWidget {
    Q_OBJECT
public:
    using Lister = std::function<QStringList(const QString& folder)>;
    using Checker = std::function<bool(const QString& folder)>;
    using DriveOf = std::function<QString(const QString& path)>;
    DirListBox(Lister subfolders, Checker canRead, DriveOf driveOf, QWidget* parent = nullptr);

    QString path() const { return path_; }
    // Moves to a folder. False, with nothing changed and no Change, when the
    // folder cannot be opened.
    bool setPath(const QString& folder);
    // The folder of each line, and how deep it is drawn.
    QString folderAt(int row) const;

signals:
    void change();

protected:
    void paintEvent(QPaintEvent* e) override;
    // Assistive technology is told that the current folder has the focus,
    // when the list takes the focus or moves to another folder while it
    // has it, not when the program moves it elsewhere.
    // The folder the focus comes in on is described as the list is ("Entrée
    // ouvre un dossier"), for the screen reader says the row and not the
    // list; the next folder the user moves to is not.
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void fill();
    Lister subfolders_;
    Checker canRead_;
    DriveOf driveOf_;
    QString path_;
};

// The drive list: a drop-down list of the drives, showing the chosen one.
// Change comes when the user picks a drive other than the one shown.
class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent = nullptr);
    // Fills the list; the drive of `current` is shown (added if missing).
    void setDrives(const QList<QPair<QString, QString>>& rootsAndLabels, const QString& current);
    // The chosen drive, as the folder list takes it (its root folder).
    QString drive() const;
    // Shows a drive without raising Change.
    void showDrive(const QString& root);

signals:
    void change();

private:
    int shown_ = -1;
};

}  // namespace tasmira

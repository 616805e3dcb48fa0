// Helpers shared by the window tests: pictures made in the test, a time
// bound for anything driven by events, and fakes for the services whose
// effects a test cannot see.
#pragma once

#include "platform/platform.h"
#include "printers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <QPoint>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace tasmira::test {

// A picture of the given size in a recognisable pattern (a colour ramp).
QImage patternImage(int width, int height);

// A picture of flat 8 x 8 blocks, each its own colour: lossy coding keeps it
// nearly exact, and any misplaced block shows.
QImage blocks(int w, int h);

// The largest difference of one colour channel between two pictures of the
// same size.
int maxDifference(const QImage& a, const QImage& b);

// A GIF file of the picture (Qt reads GIF but does not write it).
QByteArray gifBytes(const QImage& image);

// Writes a picture file; the format comes from the name's ending.
void writePicture(const QString& path, int width, int height, int quality = 90);

// Writes bytes to a file as they are.
void writeBytes(const QString& path, const QByteArray& bytes);

// The bytes of a file; empty when it cannot be read.
QByteArray fileContents(const QString& path);

// Every file and folder under a folder, hidden ones too, as sorted paths
// relative to it.
QStringList everythingUnder(const QString& root);

// The bytes of a JPEG file of the picture.
QByteArray jpegBytes(const QImage& image, int quality = 90, bool progressive = false);

// The JPEG with an Exif block in front holding one orientation tag (1 to 8:
// 6 means "turn a quarter clockwise to show it upright"), written in either
// byte order.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation, bool bigEndian = false);

// Makes a named pipe; false when the file system cannot hold one.
bool makePipe(const QString& path);

// A time bound for anything that may block on a named pipe: when the guard
// is not let go within the time, it opens the pipe's writing end (the end a
// blocked open for reading waits for) and closes it again, so that the
// blocked call returns and the test fails instead of hanging.
class PipeWatchdog {
public:
    PipeWatchdog(const QString& pipe, int milliseconds);
    ~PipeWatchdog();
    // Whether it had to unblock someone.
    bool fired() const { return fired_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// Posts a left click at `pos` of the widget, delivered when the event loop
// next runs, as a click of the user is; `twice` posts a double-click.
void postClick(QWidget* widget, QPoint pos, bool twice = false);

// The user's data and cache folders (the trash, the working bitmaps) moved
// to temporary folders of their own for as long as it lives, so that a test
// program never writes into the user's.
class PrivateUserFolders {
public:
    PrivateUserFolders();

private:
    QTemporaryDir data_;
    QTemporaryDir cache_;
};

// Where exiftool, the independent reader and writer of metadata, is; empty
// when it is not installed.
QString exiftool();
// Runs exiftool with the arguments; its standard output, or nothing (with a
// test failure naming the arguments and exiftool's errors) when it fails.
std::optional<QByteArray> runExiftool(const QStringList& args);

// Processes events until `done` holds or the time is up; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000);

// From any thread, without handling events: waits until a file stands at
// `path` or the time is up; returns whether one does. For a job that must
// see another window's reduction through before it goes on.
bool waitForFile(const QString& path, int milliseconds = 10000);

// Handles the events waiting now, and those they post in turn, until a
// round finds none left; false when there are still some after `rounds`
// rounds. The way to show that nothing more happens, without waiting a
// fixed time: drain the queue, then assert on what was done (a timer that
// is no longer active gives no tick after that).
bool drainEvents(int rounds = 1000);

// Sound that only records what it was asked to play.
class FakeSound : public platform::Sound {
public:
    void play(const QString& path) override { played.push_back(path); }
    std::vector<QString> played;
};

// Window manager that records requests instead of making them.
class FakeWindowManager : public platform::WindowManager {
public:
    void keepOnTop(QWidget*) override { ++keepOnTopCalls; }
    // A move ends at once, unless moves are held: then it lasts until
    // endMove().
    void startMove(QWidget*, std::function<void()> moveEnded) override {
        ++moveCalls;
        if (holdMoves)
            pendingMoveEnds.push_back(std::move(moveEnded));
        else
            moveEnded();
    }
    void endMove() {
        auto ends = std::move(pendingMoveEnds);
        pendingMoveEnds.clear();
        for (auto& end : ends) end();
    }
    bool holdMoves = false;
    std::vector<std::function<void()>> pendingMoveEnds;
    void endProgram() override { ++endCalls; }
    int keepOnTopCalls = 0;
    int moveCalls = 0;
    int endCalls = 0;
};

// The real file system, whose trash is a folder of the test's own: a file
// sent there is copied into it (and the original left for the program to
// replace), or refused.
class FolderTrash : public platform::FileSystem {
public:
    explicit FolderTrash(QString folder) : folder_(std::move(folder)) {}
    platform::TrashResult keepInTrash(const QString& path) override;
    bool refuse = false;

private:
    QString folder_;
};

// Program start that records the addresses it was asked to open.
class FakeProgramStart : public platform::ProgramStart {
public:
    void openWebAddress(const QUrl& url) override { opened.push_back(url); }
    std::vector<QUrl> opened;
};

}  // namespace tasmira::test

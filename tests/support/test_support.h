// Helpers shared by the window tests: pictures made in the test, a time
// bound for anything driven by events, and fakes for the services whose
// effects a test cannot see.
#pragma once

#include "platform/platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

namespace tasmira::test {

// A picture of the given size in a recognisable pattern (a colour ramp).
QImage patternImage(int width, int height);

// A GIF file of the picture (Qt reads GIF but does not write it).
QByteArray gifBytes(const QImage& image);

// Writes a picture file; the format comes from the name's ending.
void writePicture(const QString& path, int width, int height, int quality = 90);

// Writes bytes to a file as they are.
void writeBytes(const QString& path, const QByteArray& bytes);

// Processes events until `done` holds or the time is up; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000);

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

// Program start that records the addresses it was asked to open.
class FakeProgramStart : public platform::ProgramStart {
public:
    void openWebAddress(const QUrl& url) override { opened.push_back(url); }
    std::vector<QUrl> opened;
};

}  // namespace tasmira::test

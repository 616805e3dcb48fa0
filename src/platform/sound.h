// Plays a sound file in the background. A missing or unplayable file is
// silently skipped. Tests replace it to see what was asked for.
#pragma once

#include <QString>

#include <memory>

class QSoundEffect;

namespace tasmira::platform {

class Sound {
public:
    Sound();
    virtual ~Sound();
    // Starts playing and returns at once.
    virtual void play(const QString& path);

private:
    std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace tasmira::platform

// The platform services one main window uses. The program hands it the real
// ones; a test hands it the real ones with one or two replaced by fakes.
#pragma once

#include "platform/converter.h"
#include "platform/file_system.h"
#include "platform/program_start.h"
#include "platform/sound.h"
#include "platform/window_manager.h"

namespace tasmira::platform {

struct Platform {
    FileSystem* files = nullptr;
    WindowManager* windows = nullptr;
    Sound* sound = nullptr;
    ProgramStart* programStart = nullptr;
    Converter* converter = nullptr;
};

// Owns one real service of each kind; make it after the application object
// and let it go before.
struct RealPlatform {
    FileSystem files;
    WindowManager windows;
    Sound sound;
    ProgramStart programStart;
    Converter converter;

    Platform services() { return {&files, &windows, &sound, &programStart, &converter}; }
};

}  // namespace tasmira::platform

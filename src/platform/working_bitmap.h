// The working bitmap: the whole picture of the photo being reduced, written
// for the converter to read. Every running copy of the program, and every
// main window of one copy, has a working bitmap of its own, so that one can
// never replace the picture another is about to convert.
#pragma once

#include <QString>

#include <memory>

namespace tasmira::platform {

// The folder of the working bitmaps: the user's cache folder for the
// program, $XDG_CACHE_HOME/tasmira (by default ~/.cache/tasmira), wherever
// the program is installed; made when missing. Empty when there is none.
QString workingFolder();

class WorkingBitmap {
public:
    // Claims the first working bitmap of the folder that nobody holds:
    // "tmp.bmp", then "tmp-2.bmp", "tmp-3.bmp"... Each is held by an
    // advisory lock (flock) on the lock file beside it ("tmp.bmp.lock",
    // "tmp-2.bmp.lock"), taken on a file description of its own, so that two
    // windows of one process exclude each other as two processes do. The
    // lock lasts as long as the object, and ends with the process however it
    // ends. Nothing when the folder cannot be written. The first claim of a
    // run on a folder clears what copies no longer running left there
    // (clearWorkingFolder). The bitmap, a full-size copy of a photo, is
    // removed when the object goes, and when the program ends otherwise
    // (exit(), a signal that ends it through removeOwnTemporaries).
    static std::unique_ptr<WorkingBitmap> claim(const QString& folder);

    ~WorkingBitmap();
    WorkingBitmap(const WorkingBitmap&) = delete;
    WorkingBitmap& operator=(const WorkingBitmap&) = delete;

    const QString& path() const { return path_; }

    // How many working bitmaps one folder offers at most.
    static constexpr int kMaxHolders = 1000;

private:
    WorkingBitmap(QString path, int lockFd) : path_(std::move(path)), lockFd_(lockFd) {}
    QString path_;
    int lockFd_ = -1;
};

// Clears a folder of working bitmaps of what copies of the program that no
// longer run left there: the working bitmaps that nobody holds, and the
// temporary files and links that nothing holds (removeStaleTemporaries).
// A bitmap held by a running copy, or a window of this one, stays.
void clearWorkingFolder(const QString& folder);

// The name of working bitmap number k (1 for the first): "tmp.bmp",
// "tmp-2.bmp"...
QString workingBitmapName(int k);

}  // namespace tasmira::platform

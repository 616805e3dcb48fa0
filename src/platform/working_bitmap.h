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
    // run on a folder clears the temporary files that copies no longer
    // running left there (removeStaleTemporaries).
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

// The name of working bitmap number k (1 for the first): "tmp.bmp",
// "tmp-2.bmp"...
QString workingBitmapName(int k);

}  // namespace tasmira::platform

// Picture services: loading a photo (BMP, JPEG or GIF) upright and in sRGB,
// writing the working bitmap, and scaling a preview.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

namespace tasmira::platform {

// A picture whose header claims more pixels than this is refused before
// anything is allocated for it: such a file is almost surely a
// decompression bomb, and no camera makes one.
constexpr int64_t kMaxPicturePixels = 250'000'000;

enum class LoadStatus {
    Loaded,
    Unreadable,  // missing, empty, not a picture, damaged, no rights
    TooLarge,    // header claims more than kMaxPicturePixels
};

struct LoadedPicture {
    LoadStatus status = LoadStatus::Unreadable;
    QImage image;  // upright (orientation tag applied), sRGB
    bool ok() const { return status == LoadStatus::Loaded; }
};

// Loads a picture file. The last picture loaded is kept, so that loading the
// same unchanged file again (same path, size and modification time) costs
// nothing: QImage shares its pixels.
LoadedPicture loadPicture(const QString& path);

// Forgets the kept picture (tests use it to measure a cold load).
void forgetLoadedPicture();

// Writes the whole picture as an uncompressed 24-bit bitmap, bottom-up, in
// one buffered write. The file is made anew under a temporary name in the
// same folder and renamed over the target, so that whatever stood at that
// name (a file, or a link planted there) is replaced, never written through.
// Returns false, leaving any old file as it was, when it cannot be written.
bool saveBitmap24(const QImage& image, const QString& path);

// A smooth copy of the picture at exactly the given size, for the preview.
QImage scaledPreview(const QImage& image, int width, int height);

}  // namespace tasmira::platform

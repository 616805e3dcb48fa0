// What a reduced photo keeps of its original's Exif block: when it was taken
// (DateTimeOriginal, with OffsetTimeOriginal and SubSecTimeOriginal) and the
// camera (Make, Model). Nothing else: no place (GPS), serial numbers, owner
// or artist names, maker notes, thumbnail, XMP, IPTC or comments, and no
// orientation, since the pixels are turned upright when the photo is loaded.
// Read and written with Exiv2.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace tasmira::platform {

struct ExifReading {
    int orientation = 1;  // 1 to 8 as the block says; 1 when it says nothing sensible
    QByteArray kept;      // an Exif block (TIFF header first) of the fields kept; may be empty
};

// Reads an Exif block: `tiff` points at its TIFF header ("II*\0" or
// "MM\0*"), as it follows "Exif\0\0" in a JPEG's APP1 segment. A damaged
// block gives orientation 1 and nothing kept.
ExifReading readExif(const unsigned char* tiff, size_t size);

// Puts the Exif block `kept` (from readExif) into the JPEG file at `path`,
// replacing any metadata there, and flushes the file to the disk. The file
// keeps its name (and its folder entry): the caller writes it under a name
// of its own and puts it in place afterwards. False, leaving nothing
// promised of the file, when it cannot be done.
bool writeKeptExif(const QString& path, const QByteArray& kept);

}  // namespace tasmira::platform

// What a reduced photo keeps of its original: when it was taken
// (DateTimeOriginal, with OffsetTimeOriginal and SubSecTimeOriginal) and the
// camera (Make, Model), as Exif, and the file's modification time. Nothing
// else: no place (GPS), serial numbers, owner or artist names, maker notes,
// thumbnail, XMP, IPTC or comments, and no orientation, since the pixels are
// turned upright when the photo is loaded. Read and written with Exiv2.
//
// The date taken is the first found of: Exif DateTimeOriginal (with its
// offset and fraction); Exif DateTimeDigitized (with its own); XMP
// exif:DateTimeOriginal, photoshop:DateCreated, xmp:CreateDate; IPTC
// DateCreated with TimeCreated. Make and Model come from Exif, else from
// XMP's tiff:Make and tiff:Model, cut at their first NUL and trimmed.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace tasmira::platform {

// What the reduced photo keeps of its original.
struct KeptMetadata {
    QByteArray exif;          // an Exif block (TIFF header first) of the fields kept; may be empty
    int64_t modifiedNs = -1;  // the original file's times, in ns since 1970; -1: not known
    int64_t accessedNs = -1;
    void clear() { *this = {}; }
};

struct ExifReading {
    int orientation = 1;  // 1 to 8 as the Exif block says; 1 when it says nothing sensible
    QByteArray kept;      // an Exif block (TIFF header first) of the fields kept; may be empty
};

// Where a photo file may keep its date and camera, as found in it.
struct MetadataBlocks {
    // An Exif block from its TIFF header ("II*\0" or "MM\0*"), as it
    // follows "Exif\0\0" in a JPEG's APP1 segment.
    const unsigned char* exif = nullptr;
    size_t exifSize = 0;
    QByteArray xmp;   // an XMP packet
    QByteArray iptc;  // IPTC datasets, or Photoshop's resources that hold them (APP13)
};

// Reads the orientation and what is kept. A damaged block is a block
// without anything: orientation 1, nothing kept from it.
ExifReading readMetadata(const MetadataBlocks& blocks);
inline ExifReading readExif(const unsigned char* tiff, size_t size) {
    MetadataBlocks b;
    b.exif = tiff;
    b.exifSize = size;
    return readMetadata(b);
}

// Puts the Exif block `kept.exif` into the JPEG file at `path`, replacing
// any metadata there, flushes the file to the disk, and gives it the
// original's times (as `cp -p` does). The file keeps its name (and its
// folder entry): the caller writes it under a name of its own and puts it
// in place afterwards. False, leaving nothing promised of the file, when it
// cannot be done.
bool writeKeptExif(const QString& path, const KeptMetadata& kept);

}  // namespace tasmira::platform

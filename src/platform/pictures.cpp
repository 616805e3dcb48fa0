#include "platform/pictures.h"

#include "platform/picture_buffers.h"
#include "platform/pictures_decoders.h"

#include <QColorSpace>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tasmira::platform {

namespace detail {

// The working picture is opaque RGB: an alpha channel (a transparent GIF)
// is laid over white, as it would show on a page.
// Laid over white in place, a row at a time: a picture near the pixel limit
// is 1 GB, and a second one would double the load's peak.
QImage opaqueRgb(QImage image) {
    if (image.hasAlphaChannel()) {
        if (image.format() != QImage::Format_ARGB32) image.convertTo(QImage::Format_ARGB32);
        if (image.isNull()) return image;
        const int w = image.width();
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int a = qAlpha(row[x]);
                if (a == 255) continue;
                const int white = 255 * (255 - a) + 127;
                row[x] = qRgb((qRed(row[x]) * a + white) / 255, (qGreen(row[x]) * a + white) / 255,
                              (qBlue(row[x]) * a + white) / 255);
            }
        }
        image.reinterpretAsFormat(QImage::Format_RGB32);
        return image;
    }
    if (image.format() != QImage::Format_RGB32) return image.convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage toSrgb(QImage image) {
    const QColorSpace cs = image.colorSpace();
    if (!cs.isValid() || cs == QColorSpace(QColorSpace::SRgb)) return image;
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

Kind kindOf(const unsigned char* d, size_t n) {
    auto starts = [&](size_t at, const char* magic, size_t len) {
        return n >= at + len && std::memcmp(d + at, magic, len) == 0;
    };
    if (starts(0, "\xFF\xD8\xFF", 3)) return Kind::Jpeg;
    if (starts(0, "\x89PNG\r\n\x1A\n", 8)) return Kind::Png;
    if (starts(0, "RIFF", 4) && starts(8, "WEBP", 4)) return Kind::Webp;
    if (starts(4, "ftyp", 4)) return Kind::Heif;  // the ISO box kind; libheif takes it or not
    if (starts(0, "GIF8", 4)) return Kind::Gif;
    if (starts(0, "BM", 2)) return Kind::Bmp;
    return Kind::Unknown;
}

}  // namespace detail

namespace {

using namespace detail;

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<int64_t>(st.st_size);
    s.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.changedNs = int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return s;
}

}  // namespace

std::optional<FileStamp> regularFileStamp(const QString& path) {
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return stampOf(st);
}

namespace {

// A photo whose kind has no reduced-scale decode of its own, decoded whole,
// is shrunk at once when it is far larger than its reduction: only the
// small picture is held from then on (the JPEG decoder reduces as it goes).
LoadedPicture shrunkOnLoad(LoadedPicture p, const LoadOptions& options) {
    if (!p.ok() || !options.reducedSize) return p;
    p.image = shrunkForReduction(p.image, options.reducedSize(p.naturalSize));
    return p;
}

// Reads up to `size` bytes of the file from its start; how many it got.
size_t readWhole(int fd, unsigned char* to, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, to + got, size - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

}  // namespace

LoadedPicture decodePicture(const QByteArray& bytes, const std::atomic<bool>* cancel) {
    return decodePicture(bytes, LoadOptions{}, cancel);
}

LoadedPicture decodePicture(const QByteArray& bytes, const LoadOptions& options,
                            const std::atomic<bool>* cancel) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = static_cast<size_t>(bytes.size());
    switch (kindOf(data, size)) {
    case Kind::Jpeg: return decodeJpeg(data, size, options, cancel);
    case Kind::Heif:
        return shrunkOnLoad(decodeHeif(data, size, cancel, options.decoderThreads), options);
    case Kind::Png: return shrunkOnLoad(decodePng(data, size, cancel), options);
    case Kind::Webp:
        if (auto scaled = decodeWebpScaled(data, size, options, cancel)) return std::move(*scaled);
        return shrunkOnLoad(decodeWithQt(bytes, cancel), options);
    case Kind::Gif:
    case Kind::Bmp: return shrunkOnLoad(decodeWithQt(bytes, cancel), options);
    case Kind::Unknown: break;
    }
    return {};
}

LoadedPicture loadPicture(const QString& path, const std::atomic<bool>* cancel) {
    return loadPicture(path, LoadOptions{}, cancel);
}

LoadedPicture loadPicture(const QString& path, const LoadOptions& options,
                          const std::atomic<bool>* cancel) {
    // Links are followed; anything but a regular file is refused before it
    // is opened, and again after (a pipe swapped in between the two): the
    // open itself does not wait, whatever stands at the name.
    if (!regularFileStamp(path)) return {};
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return {};
    }
    const FileStamp stamp = stampOf(st);

    unsigned char head[kHeadBytes] = {};
    const ssize_t headGot = ::pread(fd, head, sizeof head, 0);
    const Kind kind = kindOf(head, headGot > 0 ? size_t(headGot) : 0);
    LoadedPicture out;
    if (kind == Kind::Bmp) {
        // An uncompressed picture, as large as the photo's pixels: Qt's
        // decoder reads it from the file as it goes.
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {};
        }
        out = shrunkOnLoad(decodeBitmapFile(&file, head, size_t(std::max<ssize_t>(headGot, 0)),
                                            st.st_size, cancel),
                           options);
    } else if (kind == Kind::Jpeg) {
        // Read into a kept buffer: the decoder copies whatever it keeps
        // of the file's bytes.
        PooledBytes bytes(static_cast<size_t>(st.st_size));
        const size_t got = bytes.data() ? readWhole(fd, bytes.data(), bytes.size()) : 0;
        ::close(fd);
        if (bytes.data()) out = decodeJpeg(bytes.data(), got, options, cancel);
    } else if (kind != Kind::Unknown) {
        // A compressed photo, a few megabytes, read whole in one go.
        QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
        const size_t got =
            readWhole(fd, reinterpret_cast<unsigned char*>(bytes.data()), size_t(bytes.size()));
        ::close(fd);
        bytes.truncate(static_cast<qsizetype>(got));
        out = decodePicture(bytes, options, cancel);
    } else {
        ::close(fd);
    }
    out.stamp = stamp;
    if (out.ok()) {
        out.keptExif.modifiedNs = stamp.modifiedNs;
        out.keptExif.accessedNs = int64_t(st.st_atim.tv_sec) * 1'000'000'000 + st.st_atim.tv_nsec;
    }
    return out;
}

}  // namespace tasmira::platform

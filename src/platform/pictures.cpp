#include "platform/pictures.h"

#include "platform/pictures_decoders.h"

#include "bmp_reader.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QPainter>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tasmira::platform {

namespace detail {

// The working picture is opaque RGB: an alpha channel (a transparent GIF)
// is laid over white, as it would show on a page.
QImage opaqueRgb(QImage image) {
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.setColorSpace(image.colorSpace());
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        return flat;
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

LoadedPicture decodePicture(const QByteArray& bytes, const std::atomic<bool>* cancel) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = static_cast<size_t>(bytes.size());
    if (size == 0) return {};
    if (looksLikeJpeg(data, size)) return decodeJpeg(data, size, cancel);
    if (looksLikeGif(data, size) && !gifFirstFrameCoversScreen(data, size)) return {};
    if (conv::promisedLength(data, size) > size) return {LoadStatus::Incomplete, {}, {}};
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decodeWithQt(&buffer, cancel);
}

LoadedPicture loadPicture(const QString& path, const std::atomic<bool>* cancel) {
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

    unsigned char head[6] = {0, 0, 0, 0, 0, 0};
    const bool jpeg = ::pread(fd, head, 6, 0) == 6 && looksLikeJpeg(head, 6);
    const bool gif = looksLikeGif(head, 6);
    LoadedPicture out;
    if (gif) {
        // A compressed photo, read whole: its frames are checked before
        // Qt's decoder is given it.
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {};
        }
        QByteArray bytes = file.readAll();
        file.close();
        out = decodePicture(bytes, cancel);
    } else if (jpeg) {
        // The compressed photo, a few megabytes, read whole in one go.
        std::vector<unsigned char> data(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::pread(fd, data.data() + got, data.size() - got, off_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        out = decodeJpeg(data.data(), got, cancel);
    } else {
        unsigned char bmp[conv::kHeadBytes] = {};
        const ssize_t got = ::pread(fd, bmp, sizeof bmp, 0);
        if (got > 0 && conv::promisedLength(bmp, size_t(got)) > uint64_t(st.st_size)) {
            ::close(fd);
            return {LoadStatus::Incomplete, {}, stamp};
        }
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {};
        }
        out = decodeWithQt(&file, cancel);
    }
    out.stamp = stamp;
    return out;
}

}  // namespace tasmira::platform

#include "platform/pictures_metadata.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <exiv2/exiv2.hpp>

namespace tasmira::platform {

namespace {

// The fields a reduced photo keeps.
constexpr const char* kKeptKeys[] = {
    "Exif.Photo.DateTimeOriginal",
    "Exif.Photo.OffsetTimeOriginal",
    "Exif.Photo.SubSecTimeOriginal",
    "Exif.Image.Make",
    "Exif.Image.Model",
};

// Exiv2 tells of every oddity of a file on the standard error; a photo it
// cannot read is only a photo without a date here.
void quietExiv2() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return ::ftruncate(fd, off_t(size)) == 0;
}

bool readAll(int fd, std::vector<unsigned char>& data) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    data.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + got, data.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

}  // namespace

ExifReading readExif(const unsigned char* tiff, size_t size) {
    ExifReading r;
    if (!tiff || size < 8 || size > 0x7FFFFFFF) return r;
    quietExiv2();
    try {
        Exiv2::ExifData all;
        const Exiv2::ByteOrder order =
            Exiv2::ExifParser::decode(all, tiff, static_cast<uint32_t>(size));
        const auto turn = all.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (turn != all.end() && turn->count() > 0) {
            const long o = turn->toLong();
            if (o >= 1 && o <= 8) r.orientation = static_cast<int>(o);
        }
        Exiv2::ExifData kept;
        for (const char* key : kKeptKeys) {
            const auto it = all.findKey(Exiv2::ExifKey(key));
            if (it != all.end() && it->count() > 0) kept.add(*it);
        }
        if (kept.empty()) return r;
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(
            blob, nullptr, 0, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, kept);
        r.kept = QByteArray(reinterpret_cast<const char*>(blob.data()),
                            static_cast<qsizetype>(blob.size()));
    } catch (const std::exception&) {
        return {};
    }
    return r;
}

bool writeKeptExif(const QString& path, const QByteArray& kept) {
    if (kept.isEmpty()) return true;
    quietExiv2();
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    std::vector<unsigned char> jpeg;
    bool ok = readAll(fd, jpeg);
    try {
        if (ok) {
            auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
            ok = image.get() && image->mimeType() == "image/jpeg";
            if (ok) {
                Exiv2::ExifData exif;
                Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(kept.data()),
                                          static_cast<uint32_t>(kept.size()));
                image->clearMetadata();
                image->setExifData(exif);
                image->writeMetadata();
                Exiv2::BasicIo& io = image->io();
                io.seek(0, Exiv2::BasicIo::beg);
                const Exiv2::DataBuf written = io.read(io.size());
                ok = written.size_ > 0 &&
                     writeAll(fd, written.pData_, static_cast<size_t>(written.size_));
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    ok = ok && ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace tasmira::platform

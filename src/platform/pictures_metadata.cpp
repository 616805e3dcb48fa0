#include "platform/pictures_metadata.h"

#include "platform/log.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <exiv2/exiv2.hpp>

namespace tasmira::platform {

namespace {

// Exiv2 tells of every oddity of a file on the standard error; a photo it
// cannot read is only a photo without a date here. What it says goes to the
// program's log at its debug level only, when that is turned on.
void quietExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (reductionLog().isDebugEnabled()) {
            Exiv2::LogMsg::setLevel(Exiv2::LogMsg::debug);
            Exiv2::LogMsg::setHandler([](int, const char* text) {
                qCDebug(reductionLog).noquote() << "exiv2:" << QString::fromUtf8(text).trimmed();
            });
        } else {
            Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        }
        // Exiv2's XMP toolkit is set up once, before threads may read XMP.
        Exiv2::XmpParser::initialize();
    });
}

// Writes `data` over the file's `oldSize` bytes from its start. The file is
// cut only when the new bytes are fewer: the file systems of memory cards
// through FUSE (fusefat) refuse any truncation that does not shrink a
// file, even to the size it has (EPERM), while writing past its end grows
// it on every file system.
bool writeAll(int fd, const unsigned char* data, size_t size, size_t oldSize) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return size >= oldSize || ::ftruncate(fd, off_t(size)) == 0;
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

// A date taken, as Exif writes it.
struct DateTaken {
    std::string when;      // "YYYY:MM:DD hh:mm:ss"
    std::string fraction;  // digits of the second's fraction; may be empty
    std::string offset;    // "+hh:mm" or "-hh:mm"; empty when the source gave no zone
};

// An ASCII value as a camera wrote it: cut at its first NUL (what follows
// is padding, or old bytes), blanks trimmed.
std::string cleanAscii(std::string s) {
    const auto nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

template <typename Data, typename Key>
std::string textOf(const Data& data, const char* key) {
    const auto it = data.findKey(Key(key));
    if (it == data.end() || it->count() == 0) return {};
    return cleanAscii(it->toString());
}

// "YYYY:MM:DD hh:mm:ss" with a real month and day: cameras that do not know
// the date write blanks or zeros.
bool isExifDate(const std::string& s) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4}):(\\d\\d):(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)$"));
    const auto m = re.match(QString::fromStdString(s));
    return m.hasMatch() && m.captured(1).toInt() > 0 && m.captured(2).toInt() >= 1 &&
           m.captured(2).toInt() <= 12 && m.captured(3).toInt() >= 1 &&
           m.captured(3).toInt() <= 31 && m.captured(4).toInt() < 24 &&
           m.captured(5).toInt() < 60 && m.captured(6).toInt() < 61;
}

bool isOffset(const std::string& s) {
    static const QRegularExpression re(QStringLiteral("^[+-]\\d\\d:\\d\\d$"));
    return re.match(QString::fromStdString(s)).hasMatch();
}

std::string digitsOnly(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return {};
    return s;
}

// An Exif date with the offset and fraction tags that go with it.
std::optional<DateTaken> exifDate(const Exiv2::ExifData& exif, const char* when, const char* offset,
                                  const char* fraction) {
    DateTaken d;
    d.when = textOf<Exiv2::ExifData, Exiv2::ExifKey>(exif, when);
    if (!isExifDate(d.when)) return std::nullopt;
    d.offset = textOf<Exiv2::ExifData, Exiv2::ExifKey>(exif, offset);
    if (!isOffset(d.offset)) d.offset.clear();
    d.fraction = digitsOnly(textOf<Exiv2::ExifData, Exiv2::ExifKey>(exif, fraction));
    return d;
}

// A date of XMP or IPTC, as ISO 8601 gives it: a day, and perhaps a time
// ("T13:14", "T13:14:15.25"), and perhaps a zone ("Z", "+02:00", "+0200").
std::optional<DateTaken> isoDate(const std::string& text) {
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d\\d)-(\\d\\d)(?:[T ](\\d\\d):(\\d\\d)(?::(\\d\\d)(?:[.,](\\d+))?)?)?"
        "\\s*(Z|[+-]\\d\\d:?\\d\\d)?$"));
    const auto m = re.match(QString::fromStdString(text));
    if (!m.hasMatch()) return std::nullopt;
    auto part = [&](int i, const char* otherwise) {
        const QString p = m.captured(i);
        return p.isEmpty() ? std::string(otherwise) : p.toStdString();
    };
    DateTaken d;
    d.when = part(1, "") + ":" + part(2, "") + ":" + part(3, "") + " " + part(4, "00") + ":" +
             part(5, "00") + ":" + part(6, "00");
    if (!isExifDate(d.when)) return std::nullopt;
    d.fraction = m.captured(7).toStdString();
    QString zone = m.captured(8);
    if (zone == QLatin1String("Z")) zone = QStringLiteral("+00:00");
    if (zone.size() == 5) zone.insert(3, QLatin1Char(':'));
    d.offset = zone.toStdString();
    return d;
}

Exiv2::ExifData exifOf(const MetadataBlocks& b, Exiv2::ByteOrder& order) {
    Exiv2::ExifData exif;
    if (!b.exif || b.exifSize < 8 || b.exifSize > 0x7FFFFFFF) return exif;
    try {
        order = Exiv2::ExifParser::decode(exif, b.exif, static_cast<uint32_t>(b.exifSize));
    } catch (const std::exception&) {
        exif.clear();
    }
    return exif;
}

Exiv2::XmpData xmpOf(const MetadataBlocks& b) {
    Exiv2::XmpData xmp;
    if (b.xmp.isEmpty()) return xmp;
    try {
        if (Exiv2::XmpParser::decode(xmp, b.xmp.toStdString()) != 0) xmp.clear();
    } catch (const std::exception&) {
        xmp.clear();
    }
    return xmp;
}

Exiv2::IptcData iptcOf(const MetadataBlocks& b) {
    Exiv2::IptcData iptc;
    if (b.iptc.isEmpty() || b.iptc.size() > 0x7FFFFFFF) return iptc;
    try {
        const auto* data = reinterpret_cast<const Exiv2::byte*>(b.iptc.constData());
        const auto size = static_cast<uint32_t>(b.iptc.size());
        if (data[0] == 0x1C) {  // the datasets themselves
            if (Exiv2::IptcParser::decode(iptc, data, size) != 0) iptc.clear();
            return iptc;
        }
        // Photoshop's resources ("8BIM" records), after "Photoshop 3.0\0"
        // when they come from a JPEG's APP13 segment.
        static const char kPhotoshop[] = "Photoshop 3.0";
        uint32_t skip = 0;
        if (size > sizeof kPhotoshop && std::memcmp(data, kPhotoshop, sizeof kPhotoshop) == 0)
            skip = sizeof kPhotoshop;
        const Exiv2::byte* record = nullptr;
        uint32_t header = 0, length = 0;
        if (Exiv2::Photoshop::locateIptcIrb(data + skip, long(size - skip), &record, &header,
                                            &length) == 0 &&
            record && Exiv2::IptcParser::decode(iptc, record + header, length) != 0)
            iptc.clear();
    } catch (const std::exception&) {
        iptc.clear();
    }
    return iptc;
}

std::optional<DateTaken> dateTaken(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp,
                                   const Exiv2::IptcData& iptc) {
    if (auto d = exifDate(exif, "Exif.Photo.DateTimeOriginal", "Exif.Photo.OffsetTimeOriginal",
                          "Exif.Photo.SubSecTimeOriginal"))
        return d;
    if (auto d = exifDate(exif, "Exif.Photo.DateTimeDigitized", "Exif.Photo.OffsetTimeDigitized",
                          "Exif.Photo.SubSecTimeDigitized"))
        return d;
    for (const char* key :
         {"Xmp.exif.DateTimeOriginal", "Xmp.photoshop.DateCreated", "Xmp.xmp.CreateDate"})
        if (auto d = isoDate(textOf<Exiv2::XmpData, Exiv2::XmpKey>(xmp, key))) return d;
    // IPTC: the day ("2024-07-14" as Exiv2 gives it), and the time of day
    // with its zone ("18:30:05+02:00"), when there is one.
    const std::string day =
        textOf<Exiv2::IptcData, Exiv2::IptcKey>(iptc, "Iptc.Application2.DateCreated");
    if (!day.empty()) {
        const std::string time =
            textOf<Exiv2::IptcData, Exiv2::IptcKey>(iptc, "Iptc.Application2.TimeCreated");
        if (auto d = isoDate(time.empty() ? day : day + "T" + time)) return d;
        if (auto d = isoDate(day)) return d;
    }
    return std::nullopt;
}

}  // namespace

ExifReading readMetadata(const MetadataBlocks& blocks) {
    ExifReading r;
    quietExiv2();
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    const Exiv2::ExifData exif = exifOf(blocks, order);
    const Exiv2::XmpData xmp = xmpOf(blocks);
    const Exiv2::IptcData iptc = iptcOf(blocks);
    try {
        const auto turn = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (turn != exif.end() && turn->count() > 0) {
            const long o = turn->toLong();
            if (o >= 1 && o <= 8) r.orientation = static_cast<int>(o);
        }
        Exiv2::ExifData kept;
        auto keep = [&](const char* key, const std::string& value) {
            if (!value.empty()) kept[key] = value;  // an ASCII value
        };
        if (const auto d = dateTaken(exif, xmp, iptc)) {
            keep("Exif.Photo.DateTimeOriginal", d->when);
            keep("Exif.Photo.OffsetTimeOriginal", d->offset);
            keep("Exif.Photo.SubSecTimeOriginal", d->fraction);
        }
        for (const auto& [exifKey, xmpKey] : {std::pair{"Exif.Image.Make", "Xmp.tiff.Make"},
                                              std::pair{"Exif.Image.Model", "Xmp.tiff.Model"}}) {
            std::string v = textOf<Exiv2::ExifData, Exiv2::ExifKey>(exif, exifKey);
            if (v.empty()) v = textOf<Exiv2::XmpData, Exiv2::XmpKey>(xmp, xmpKey);
            keep(exifKey, v);
        }
        if (kept.empty()) return r;
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(
            blob, nullptr, 0, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, kept);
        r.kept = QByteArray(reinterpret_cast<const char*>(blob.data()),
                            static_cast<qsizetype>(blob.size()));
    } catch (const std::exception&) {
        r.kept.clear();
    }
    return r;
}

bool writeKeptExif(const QString& path, const KeptMetadata& kept) {
    if (kept.exif.isEmpty() && kept.modifiedNs < 0) return true;
    quietExiv2();
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    std::vector<unsigned char> jpeg;
    bool ok = kept.exif.isEmpty() || readAll(fd, jpeg);
    try {
        if (ok && !kept.exif.isEmpty()) {
            auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
            ok = image.get() && image->mimeType() == "image/jpeg";
            if (ok) {
                Exiv2::ExifData exif;
                Exiv2::ExifParser::decode(exif,
                                          reinterpret_cast<const Exiv2::byte*>(kept.exif.data()),
                                          static_cast<uint32_t>(kept.exif.size()));
                image->clearMetadata();
                image->setExifData(exif);
                image->writeMetadata();
                Exiv2::BasicIo& io = image->io();
                io.seek(0, Exiv2::BasicIo::beg);
                const Exiv2::DataBuf written = io.read(io.size());
                ok = written.size_ > 0 &&
                     writeAll(fd, written.pData_, static_cast<size_t>(written.size_), jpeg.size());
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    // The original's times, as `cp -p` gives them, set last: writing sets
    // the modification time to now.
    if (ok && kept.modifiedNs >= 0) {
        auto asTimespec = [](int64_t ns) {
            timespec t;
            t.tv_sec = time_t(ns / 1'000'000'000);
            t.tv_nsec = long(ns % 1'000'000'000);
            return t;
        };
        const timespec times[2] = {
            kept.accessedNs >= 0 ? asTimespec(kept.accessedNs) : timespec{0, UTIME_NOW},
            asTimespec(kept.modifiedNs)};
        ok = ::futimens(fd, times) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace tasmira::platform

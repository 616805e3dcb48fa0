// A small memory-card volume made for a test: a file image formatted as
// exFAT or FAT and mounted through FUSE (exfat-fuse, fusefat), the file
// systems cameras write, where no file has a second name (link() fails
// with EPERM) and FAT keeps no modes. Mounting needs root; a test skips
// without it, except in CI, where it must run.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tasmira::test {

enum class CardKind { ExFat, Fat };

inline const char* cardName(CardKind kind) {
    return kind == CardKind::ExFat ? "exfat" : "fat";
}

class CardVolume {
public:
    explicit CardVolume(CardKind kind) : kind_(kind) {}
    ~CardVolume() { unmount(); }
    CardVolume(const CardVolume&) = delete;
    CardVolume& operator=(const CardVolume&) = delete;

    // Empty when mounted; otherwise why not.
    QString mount() {
        if (!scratch_.isValid()) return QStringLiteral("no scratch folder");
        image_ = scratch_.filePath(QStringLiteral("card.img"));
        top_ = scratch_.filePath(QStringLiteral("card"));
        if (!QDir().mkpath(top_)) return QStringLiteral("no mount point");
        if (!run("truncate", {"-s", "24M", image_})) return error_;
        if (kind_ == CardKind::ExFat) {
            if (!run("mkfs.exfat", {image_})) return error_;
            // exfat-fuse run by root asks for a block device: a loop device.
            if (!run("losetup", {"-f", "--show", image_})) return error_;
            loop_ = output_.trimmed();
            if (!run("mount.exfat-fuse", {loop_, top_})) return error_;
        } else {
            if (!run("mkfs.vfat", {image_})) return error_;
            // A file still open when its name is replaced or removed loses
            // its name at once, as with the kernel's FAT driver. Without
            // hard_remove, fusefat hides it as ".fuse_hidden…" until the file
            // is released, and the release of a process that has just ended
            // reaches it later (fusefat is not a block-device mount, whose
            // releases are waited for): a listing then sees a stray file.
            if (!run("fusefat", {"-o", "rw+,hard_remove", image_, top_})) return error_;
        }
        mounted_ = true;
        top_ = QFileInfo(top_).canonicalFilePath();
        return {};
    }
    void unmount() {
        if (mounted_) run("umount", {top_});
        mounted_ = false;
        if (!loop_.isEmpty()) run("losetup", {"-d", loop_});
        loop_.clear();
    }
    const QString& top() const { return top_; }

private:
    bool run(const char* program, const QStringList& args) {
        QProcess p;
        p.start(QString::fromLatin1(program), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            error_ = QStringLiteral("%1 failed: %2%3")
                         .arg(QString::fromLatin1(program),
                              QString::fromLocal8Bit(p.readAllStandardError()), p.errorString());
            return false;
        }
        output_ = QString::fromLocal8Bit(p.readAllStandardOutput());
        return true;
    }

    CardKind kind_;
    QTemporaryDir scratch_;
    QString image_, top_, loop_, error_, output_;
    bool mounted_ = false;
};

}  // namespace tasmira::test

// Mounts `volume` or skips the test: without root, or where this machine
// cannot mount; in CI as root a mount that fails is a failure.
#define MOUNT_CARD_OR_SKIP(volume)                                                            \
    do {                                                                                      \
        const bool ci = qgetenv("CI") == "true";                                              \
        if (::geteuid() != 0) {                                                               \
            if (ci) FAIL() << "the card tests need root in CI";                               \
            GTEST_SKIP() << "needs root to mount a card volume through FUSE (not root here)"; \
        }                                                                                     \
        const QString why = (volume).mount();                                                 \
        if (!why.isEmpty()) {                                                                 \
            if (ci) FAIL() << "cannot mount a card volume: " << why.toStdString();            \
            GTEST_SKIP() << "cannot mount a card volume here: " << why.toStdString();         \
        }                                                                                     \
    } while (false)

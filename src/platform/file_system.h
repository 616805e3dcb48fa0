// The file system as the program sees it: look-ups, folder creation, file
// lengths, folder listings, the drives and the program's own folder. The
// real one works on the disk; tests may replace one call to stage a failure
// the disk cannot show them (a read-only medium when running as root).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tasmira::platform {

struct Drive {
    QString root;   // the mount point, as the folder list takes it
    QString label;  // how the user reads it in the list
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Whether an entry of that name exists, folder or ordinary file alike.
    virtual bool entryExists(const QString& path);
    // Makes one folder; false when it exists already or cannot be made.
    virtual bool createFolder(const QString& path);
    // Length in bytes, from the file's metadata (links followed), or nothing
    // when it is not a regular file or cannot be read. Never opens it.
    virtual std::optional<qint64> fileLength(const QString& path);
    // Files directly in the folder that match the patterns (";"-separated,
    // case ignored), hidden ones left out, in alphabetical order with case
    // ignored. Nothing when the folder cannot be read.
    virtual QStringList listFiles(const QString& folder, const QString& patterns);
    // Sub-folders of a folder (hidden ones left out), in the same order.
    virtual QStringList listSubfolders(const QString& folder);
    // Whether the folder can be opened and read.
    virtual bool canReadFolder(const QString& folder);
    // The mounted volumes a user would recognise as drives.
    virtual QList<Drive> drives();
    // The drive (mount point) that holds a path.
    virtual QString driveOf(const QString& path);
    // Moves a file (or a link, not what it points to) to the desktop's trash,
    // laid out as freedesktop.org says: the home trash
    // ($XDG_DATA_HOME/Trash, made when missing) for a file on its volume,
    // the volume's own trash ($topdir/.Trash/$uid or $topdir/.Trash-$uid)
    // for a file on another. False when it cannot, the file then left where
    // it was; when the home trash cannot be made, nothing is written at all.
    virtual bool moveToTrash(const QString& path);

    // Puts a finished file at its final name. A file already at that name
    // goes to the trash first (moveToTrash), and is put back if the new one
    // cannot then take its place. Whatever the result, the finished file is
    // left at its own name unless it was put in place.
    enum class Placing { Placed, EarlierKept, Failed };
    virtual Placing putInPlace(const QString& finished, const QString& target);

private:
    // Where the last file that moveToTrash took went, to put it back.
    struct Trashed {
        QString original, inTrash, info;
    };
    std::optional<Trashed> lastTrashed_;
};

// A name that nothing has in the folder of `target`, for a file on its way
// there: "." + the target's name + "." + six random letters or digits,
// hidden, and no photo by its ending.
QString temporaryPathBeside(const QString& target);

// The absolute path of the folder that holds the program, without a
// trailing separator.
QString programDirectory();

}  // namespace tasmira::platform

namespace tasmira::platform {
// Whether a mounted volume is one a user would call a drive: the root file
// system, the volume holding the home folder, and what is mounted under
// /media, /mnt or /run/media (removable media, network shares); never the
// kernel's pseudo file systems.
bool isUserVolume(const QString& mountPoint, const QString& fileSystemType,
                  const QString& homeMountPoint);

// One line of the mount table.
struct MountedVolume {
    QString root;  // the mount point
    QString name;  // the volume's label, often empty
    QString fileSystemType;
};

// The drive list made from the mount table: the user's volumes, each once,
// in alphabetical order, and always "/", which can be browsed whatever the
// mount table says.
QList<Drive> driveList(const QList<MountedVolume>& volumes, const QString& homeMountPoint);
}  // namespace tasmira::platform

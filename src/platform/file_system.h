// The file system as the program sees it: look-ups, folder creation, file
// lengths, folder listings, the drives and the program's own folder. The
// real one works on the disk; tests may replace one call to stage a failure
// the disk cannot show them (a read-only medium when running as root).
#pragma once

#include "platform/temporary_files.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace tasmira::platform {

// One file of a folder as the file list shows it.
struct ListedName {
    // The name as the user reads it: a byte that is not UTF-8, or a control
    // character (a line break), shows as the replacement mark U+FFFD.
    QString shown;
    // Where the file can be opened: the folder's path + "/" + the name, or,
    // for a name that is not valid UTF-8 (which no path in the program's
    // text can spell), a link to it in the cache folder (such a name is
    // left out only when there is no cache folder to hold the link).
    QString path;
};

// Whether the program may write into an output folder found at a path.
enum class OutputFolderTrust {
    Usable,               // a real folder, nothing at all, or the user's own link
    ForeignLink,          // a symbolic link that another user made
    LinkToForeignFolder,  // a link of the user's to what is not a folder of theirs
};

// Why a file could not go to the trash.
enum class TrashFailure {
    None,
    NoTrash,     // no trash can be made (its folder is blocked)
    Full,        // no room for the record or the copy
    Unreadable,  // the trash cannot be read or written (rights, I/O, not ours)
    Other,
};

// A file kept in the trash while it may still stand at its name: the
// record and the trash's own name of the file (a link to it, or a copy).
struct TrashEntry {
    QString info, inTrash;
    dev_t device = 0;
    ino_t inode = 0;  // the file the entry holds, as it was
};

// What a move of a file to the trash came to: the trash's entry, or why
// there is none, with the system's error number of the call that failed (0
// when it gave none) and whether that call was the copy into a trash on
// another volume (or a volume without hard links).
struct TrashResult {
    std::optional<TrashEntry> entry;
    TrashFailure failure = TrashFailure::None;
    int error = 0;
    bool copying = false;

    explicit operator bool() const { return entry.has_value(); }
    const TrashEntry& operator*() const { return *entry; }
    const TrashEntry* operator->() const { return &*entry; }
    static TrashResult failed(TrashFailure why, int error = 0, bool copying = false) {
        return {std::nullopt, why, error, copying};
    }
};

// The step of putting a finished file in place that failed.
enum class PlacingStep {
    None,
    Rename,       // the new file could not take its name
    FolderFlush,  // its folder could not be flushed after the rename
    Trash,        // the earlier file could not be kept in the trash
};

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
    // Whether a folder stands at the path (links followed): 0 when one does,
    // else the system's error number: ENOTDIR when something else has the
    // name; for a missing folder, why its parent could not take it (EROFS on
    // a write-protected card, EACCES), or ENOENT. Nothing is made.
    virtual int checkFolder(const QString& path);
    // Length in bytes, from the file's metadata (links followed), or nothing
    // when it is not a regular file or cannot be read. Never opens it.
    virtual std::optional<qint64> fileLength(const QString& path);
    // Files directly in the folder that match the patterns (";"-separated,
    // case ignored): regular files and links to what is no folder (dangling
    // ones left out), hidden ones left out too, in alphabetical
    // order of their shown names with case ignored. Any name the folder
    // holds is listed, valid UTF-8 or not. Nothing when the folder cannot
    // be read.
    virtual QList<ListedName> listFiles(const QString& folder, const QString& patterns);
    // Sub-folders of a folder, in the same order: entries that are folders
    // once links are followed (a link to a device or a pipe is none), hidden
    // ones left out, and only names that a path can spell (valid UTF-8).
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
    // for a file on another. No entry when it cannot (the result says why),
    // the file then left where it was; when the home trash cannot be made,
    // nothing is written at all. A trash on another volume than the file
    // gets a copy, flushed, before the file goes. The record is flushed, and
    // so are the trash's folders after each change.
    virtual TrashResult moveToTrash(const QString& path);
    // Puts the file into the trash while it stays at its name too: a second
    // name (a hard link) in the trash's "files", or a copy where the volume
    // has no hard links or the trash is on another volume. No entry when it
    // cannot (the result says why), nothing then written.
    virtual TrashResult keepInTrash(const QString& path);
    // Takes a trash entry back out: its record, then its file.
    virtual void discard(const TrashEntry& entry);

    // Puts a finished file at its final name. A file already at that name
    // is kept in the trash first (keepInTrash), then the new file takes
    // the name in one step (rename), so that at every moment the name holds
    // either the earlier file or the whole new one. Stale temporary files
    // of the folder are cleared the first time it is written to. The folder
    // is flushed after the rename; when that fails the new file stands at
    // the name but the result is Failed. Whatever the result, the finished
    // file is left at its own name unless it was put in place. An earlier
    // file that a run ended before the exchange left both at its name and
    // in the trash keeps that one trash entry. The result says which step
    // failed and with which error; nothing is kept between calls, so that
    // jobs of several windows may place at the same time.
    enum class Placing { Placed, EarlierKept, Failed };
    struct PlacingResult {
        Placing placing = Placing::Failed;
        PlacingStep step = PlacingStep::None;
        int error = 0;  // errno of the failing call; 0 when it gave none
        // Why the earlier file could not be kept (step Trash).
        TrashFailure trash = TrashFailure::None;
        bool trashCopying = false;

        bool operator==(Placing p) const { return placing == p; }
    };
    virtual PlacingResult putInPlace(const QString& finished, const QString& target);

    // Whether an output folder may be written to: a symbolic link is
    // followed only when it belongs to the user and leads to a folder the
    // user owns, the rule the trash of a shared volume follows.
    virtual OutputFolderTrust outputFolderTrust(const QString& folder);

private:
    // Moves (or keeps) a file in the trash; `as`, when given, is the path
    // the record gives as the file's own.
    TrashResult trash(const QString& path, bool keep, const QString& as = {});
    PlacingResult placeFile(const QString& finished, const QString& target);
    // Shared by the threads that place through this service (each clears
    // a folder once, under its own lock).
    ClearedFolders clearedOutputs_, clearedTrashes_;
};

// The absolute path of the folder that holds the program, without a
// trailing separator.
QString programDirectory();

// Clears what copies of the program ended in the middle of a move to the
// home trash left there, as the program starts: their temporary records and
// half-made copies that nothing holds, and the record each had reserved
// when its file never came (a record the desktop would list as an entry
// that cannot be restored; only one the program can tell it wrote, by its
// temporary record). A home trash that is missing is not made.
void clearHomeTrashLitter();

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

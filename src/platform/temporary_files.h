// Temporary files of the program: the new photo made beside its output,
// the working bitmap on its way into the cache folder, a trash record being
// written. Each carries a hidden name that only this program makes and that
// says which process made it:
//
//   ".tasmira." + process id + "." + six letters or digits + "." + the rest
//
// ("rest" is the name of the file it will become, or what it is for). The
// converter library names its own temporary files the same way, so that one
// clean-up finds both.
//
// A temporary file is at work while its writer holds a lock on it: an open
// file description lock (F_OFD_SETLK) or flock. A file that is only named,
// not held (the new photo between the converter and its final name, a link
// in the cache), is at work while the lock file of its process in that
// folder is held: ".tasmira." + process id + "." + six letters + ".lock".
// A temporary file that nothing holds is litter, but for one case: a file
// named after a process id that is alive here (kill(pid, 0)) stays too, as
// the exchange that puts a new photo at its name leaves what stood there
// under its maker's temporary name, unheld for a moment. Across machines or
// PID namespaces (a container, a sandbox) the id may be another process's:
// at worst such a file stays until a later run; and a held file is never
// litter, whatever its id says, so that the locks decide where ids cannot.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace tasmira::platform {

// A fresh hidden name of this process for a file that will become `rest`.
QString temporaryName(const QString& rest);

// A new file in the folder of `target`, for a file on its way there, under
// temporaryName(the target's name): made empty and held by this process
// (createHeldFile) until it is put in place, removed, or released; the
// converter writes into it. Where the folder cannot be written, only a
// free name.
QString temporaryPathBeside(const QString& target);
// Lets go of a file made by temporaryPathBeside (once it has its final
// name, or is removed).
void releaseTemporary(const QString& path);

// The same, as a template for QTemporaryFile (its "XXXXXX" in place of the
// six letters), for a file on its way to `target`.
QString temporaryTemplateBeside(const QString& target);

// The process that made a temporary file of that name; nothing when the
// name is not one of ours.
std::optional<pid_t> temporaryMaker(const QByteArray& name);

// Makes a new file of ours (O_EXCL, never through a link) and holds it by
// an open file description lock for as long as the descriptor stays open,
// so that no clear-up takes it meanwhile. -1 (errno set) when it cannot.
int createHeldFile(const QString& path, mode_t mode = 0600);

// Whether an open file is held by a lock of another open file description
// (OFD, POSIX or flock). When it is not, the lock is left taken through `fd`
// so that nothing else takes the file until `fd` is closed.
bool takeUnlessHeld(int fd);

// Holds this process's lock file in a folder for the rest of the run, so
// that its temporary files there which it does not hold itself count as at
// work. The lock files go when the program ends (see removeOwnTemporaries).
void holdFolder(const QString& folder);

// Removes the stale temporary files (and links) of a folder that belong to
// the user: those that nothing holds; nothing else is touched, and nothing
// below the folder. Returns how many went.
int removeStaleTemporaries(const QString& folder);
// The same, sparing the names for which `spare` says so.
int removeStaleTemporaries(const QString& folder,
                           const std::function<bool(const QByteArray&)>& spare);

// Removes, as the program ends, what this process still has of its own:
// its lock files, and the links and files it named for removal. Called at
// the end of a normal run; the first call also registers it with atexit().
void removeOwnTemporaries();
// Names a file of this process to go when the program ends, or no longer.
void removeWhenProgramEnds(const QString& path);
void keepWhenProgramEnds(const QString& path);
// Lets the signals that end a session (SIGTERM, SIGHUP, SIGINT) end the
// running application's event loop as its quit button does, so that the
// program ends normally and removes its files. Needs the application made.
void quitOnEndSignals();
// The mark that the names of this process's temporary files in held
// folders begin with: ".tasmira.<pid>.<six letters>.".
QString ownMark();

// Folders already cleared by one running copy, so that each is read once
// per run however many files go there.
// Safe to share between threads.
class ClearedFolders {
public:
    // Clears the folder's stale temporary files the first time it is named.
    void clearOnce(const QString& folder);
    // Whether the folder was named before; marks it.
    bool firstTime(const QString& folder);

private:
    QMutex mutex_;
    QSet<QString> done_;
};

}  // namespace tasmira::platform

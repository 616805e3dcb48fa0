// Temporary files of the program: the new photo made beside its output,
// the working bitmap on its way into the cache folder, a trash record being
// written. Each carries a hidden name that only this program makes and that
// says which process made it:
//
//   ".tasmira." + process id + "." + six letters or digits + "." + the rest
//
// ("rest" is the name of the file it will become, or what it is for). The
// converter library names its own temporary files the same way, so that one
// clean-up finds both. A temporary file whose process no longer runs is
// litter, and the next run removes it; one whose process runs is never
// touched.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace tasmira::platform {

// A fresh hidden name of this process for a file that will become `rest`.
QString temporaryName(const QString& rest);

// A name that nothing has in the folder of `target`, for a file on its way
// there: temporaryName(the target's name).
QString temporaryPathBeside(const QString& target);

// The same, as a template for QTemporaryFile (its "XXXXXX" in place of the
// six letters), for a file on its way to `target`.
QString temporaryTemplateBeside(const QString& target);

// The process that made a temporary file of that name; nothing when the
// name is not one of ours.
std::optional<pid_t> temporaryMaker(const QByteArray& name);

// Whether the temporary file of that name is litter: one of ours whose
// maker no longer runs. A process of another user, or of the same id in
// another namespace, counts as running: such a file is left alone.
bool isStaleTemporary(const QByteArray& name);

// Removes the stale temporary files (and links) of a folder that belong to
// the user; nothing else is touched, and nothing below the folder. Returns
// how many went.
int removeStaleTemporaries(const QString& folder);

// Folders already cleared by one running copy, so that each is read once
// per run however many files go there.
class ClearedFolders {
public:
    // Clears the folder's stale temporary files the first time it is named.
    void clearOnce(const QString& folder);
    // Whether the folder was named before; marks it.
    bool firstTime(const QString& folder);

private:
    QSet<QString> done_;
};

}  // namespace tasmira::platform

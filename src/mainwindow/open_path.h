// Opening a photo or a folder from outside the window: the program's
// argument ("Ouvrir avec Tasmira" in a file manager) and a drop on the
// window. These rules decide what a path asks for, without widgets; the
// window's `Form1::openPath` carries it out.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tasmira::opening {

// The path the program was started with: the first argument after the
// program's name (the launcher passes one file), or empty without one.
QString startArgument(const QStringList& arguments);

// An argument made absolute against the working folder and cleaned
// ("photos/../a.jpg" -> "<working folder>/a.jpg", no trailing "/"); empty
// for an empty argument.
QString resolvePath(const QString& argument, const QString& workingFolder);

// The path of the first item of a drop, when it is a local file or folder;
// empty otherwise (a web address, nothing).
QString firstDroppedPath(const QList<QUrl>& urls);

// What the file system says of an absolute path.
struct PathFacts {
    bool exists = false;
    bool isFolder = false;
};

enum class OpenKind {
    Nothing,  // no path: nothing to do
    Photo,    // select `fileName` in `folder`
    Folder,   // show `folder`
    Refused,  // `reason` says why
};

struct OpenRequest {
    OpenKind kind = OpenKind::Nothing;
    QString folder;
    QString fileName;
    QString reason;
};

// What an absolute, clean path asks for: a folder is shown, a photo is
// selected in its folder, anything else is refused with its reason.
OpenRequest classify(const QString& path, const PathFacts& facts);

// Why a path is refused, in the status label.
inline const QString kPathNotFound = QStringLiteral("Fichier ou dossier introuvable");
inline const QString kNotAPhoto = QStringLiteral("Ce fichier n'est pas une photo");
inline const QString kFolderUnreadable = QStringLiteral("Dossier illisible");
// A drop of something that is not a file or a folder (a web address).
inline const QString kNotAFile = QStringLiteral("Seuls les fichiers et les dossiers se déposent");
// What a drop of several items says of those after the first, which alone
// is opened: "1 autre élément ignoré : une photo à la fois".
QString otherItemsIgnored(int count);
// A photo that the file list leaves out (hidden, or not a regular file).
inline const QString kPhotoNotListed = QStringLiteral("Photo absente de la liste du dossier");

}  // namespace tasmira::opening

// Opening a photo or a folder from outside the window: the program's
// argument and a drop on the window do the same as the user browsing to the
// folder and clicking the photo in File1.
#include "mainwindow/open_path.h"

#include "mainwindow/form1.h"
#include "mainwindow/handler_scope.h"
#include "reduction/rules.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>

#include <algorithm>

namespace tasmira {

namespace opening {

QString startArgument(const QStringList& arguments) {
    return arguments.value(1);
}

QString resolvePath(const QString& argument, const QString& workingFolder) {
    if (argument.isEmpty()) return {};
    return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument));
}

QString firstDroppedPath(const QList<QUrl>& urls) {
    if (urls.isEmpty() || !urls.front().isLocalFile()) return {};
    return QDir::cleanPath(urls.front().toLocalFile());
}

QString otherItemsIgnored(int count) {
    return count == 1
               ? QStringLiteral("1 autre élément ignoré : une photo à la fois")
               : QStringLiteral("%1 autres éléments ignorés : une photo à la fois").arg(count);
}

OpenRequest classify(const QString& path, const PathFacts& facts) {
    if (path.isEmpty()) return {};
    if (!facts.exists) return {OpenKind::Refused, {}, {}, kPathNotFound};
    if (facts.isFolder) return {OpenKind::Folder, path, {}, {}};
    const QFileInfo file(path);
    if (!rules::isPhotoName(file.fileName())) return {OpenKind::Refused, {}, {}, kNotAPhoto};
    return {OpenKind::Photo, file.path(), file.fileName(), {}};
}

}  // namespace opening

namespace {

opening::OpenRequest requestFor(const QString& absolutePath) {
    const QFileInfo info(absolutePath);
    return opening::classify(absolutePath, {info.exists(), info.isDir()});
}

// Takes a drag or a drop of items (files, folders, addresses): the window
// opens the first, or says in its status line why it cannot. Anything else
// (text alone, picture data) is refused. The action is a copy (or a link)
// whatever the source proposes: a move would have the file manager delete
// the photo once dropped. The items taken, or none when refused.
QList<QUrl> takeItems(QDropEvent* e) {
    const QList<QUrl> urls =
        e->mimeData() && e->mimeData()->hasUrls() ? e->mimeData()->urls() : QList<QUrl>();
    const Qt::DropAction action = e->possibleActions() & Qt::CopyAction   ? Qt::CopyAction
                                  : e->possibleActions() & Qt::LinkAction ? Qt::LinkAction
                                                                          : Qt::IgnoreAction;
    if (urls.isEmpty() || action == Qt::IgnoreAction) {
        e->ignore();
        return {};
    }
    e->setDropAction(action);
    e->accept();
    return urls;
}

void takeFirstItem(QDropEvent* e) {
    takeItems(e);
}

// Takes a drop as above and opens its first item once the drop has
// returned, so that the file manager that sent it is not kept waiting while
// the photo loads.
void openDrop(Form1* form, QDropEvent* e) {
    const QList<QUrl> urls = takeItems(e);
    if (urls.isEmpty()) return;
    QMetaObject::invokeMethod(
        form,
        [form = QPointer<Form1>(form), urls] {
            if (form) form->openDroppedItems(urls);
        },
        Qt::QueuedConnection);
}

// A control that takes drops of its own (the title box takes dropped text)
// leaves a drag of files and folders to the window.
class FileDropsToWindow : public QObject {
public:
    explicit FileDropsToWindow(Form1* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        const bool drag = e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove;
        if (!drag && e->type() != QEvent::Drop) return false;
        auto* dropEvent = static_cast<QDropEvent*>(e);
        if (!dropEvent->mimeData() || !dropEvent->mimeData()->hasUrls()) return false;
        if (drag)
            takeFirstItem(dropEvent);
        else
            openDrop(window_, dropEvent);
        return true;
    }

private:
    Form1* window_;
};

}  // namespace

void Form1::acceptFileDrops() {
    setAcceptDrops(true);
    auto* toWindow = new FileDropsToWindow(this);
    for (QWidget* w : findChildren<QWidget*>())
        if (w->acceptDrops()) w->installEventFilter(toWindow);
}

bool Form1::openPath(const QString& path) {
    const opening::OpenRequest request =
        requestFor(opening::resolvePath(path, QDir::currentPath()));
    if (request.kind == opening::OpenKind::Nothing || ending_) return false;
    HandlerScope scope(*this);

    QString reason = request.reason;
    if (reason.isEmpty() && !services_.files->canReadFolder(request.folder))
        reason = opening::kFolderUnreadable;
    // The file list's own listing decides which photos it shows.
    if (reason.isEmpty() && request.kind == opening::OpenKind::Photo) {
        const auto listed = services_.files->listFiles(request.folder, File1->pattern());
        if (std::none_of(listed.begin(), listed.end(), [&](const platform::ListedName& n) {
                return n.shown == request.fileName;
            }))
            reason = opening::kPhotoNotListed;
    }
    const QString before = Dir1->path();
    if (reason.isEmpty() && !Dir1->setPath(request.folder)) reason = opening::kFolderUnreadable;
    if (!reason.isEmpty()) {
        showStatus(reason, colors::kRed);
        return false;
    }

    // The lists on the folder, as though the user had browsed to it; the
    // folder already shown is read afresh, as a change of folder would.
    const QString drive = services_.files->driveOf(Dir1->path());
    if (Drive1->findData(drive) < 0) Drive1->addItem(drive, drive);
    Drive1->showDrive(drive);
    if (Dir1->path() == before) Dir1_Change();

    if (request.kind == opening::OpenKind::Photo) {
        const auto items = File1->findItems(request.fileName, Qt::MatchExactly);
        if (items.isEmpty()) {  // gone between the two readings of the folder
            showStatus(opening::kPhotoNotListed, colors::kRed);
            return false;
        }
        File1->scrollToItem(items.front());
        File1->setListIndex(File1->row(items.front()));  // as a click: File1_Click
        // Nothing else says which photo was opened: a screen reader says
        // its name with its size.
        if (photoReady_) LblTailleOct->sayPendingAfter(request.fileName);
    }
    return true;
}

void Form1::openDroppedItems(const QList<QUrl>& urls) {
    if (urls.isEmpty() || ending_) return;
    const QString path = opening::firstDroppedPath(urls);
    if (path.isEmpty()) {
        showStatus(opening::kNotAFile, colors::kRed);
        return;
    }
    // A path that cannot be opened says why in the status line.
    if (openPath(path) && urls.size() > 1)
        showStatus(opening::otherItemsIgnored(static_cast<int>(urls.size()) - 1), colors::kRed);
}

void Form1::dragEnterEvent(QDragEnterEvent* e) {
    takeFirstItem(e);
}

void Form1::dragMoveEvent(QDragMoveEvent* e) {
    takeFirstItem(e);
}

void Form1::dropEvent(QDropEvent* e) {
    openDrop(this, e);
}

}  // namespace tasmira

// Browsing: the chain drive list -> folder list -> file list.
#include "mainwindow/form1.h"
#include "mainwindow/handler_scope.h"

#include <QMessageBox>

namespace tasmira {

void Form1::Drive1_Change() {
    HandlerScope scope(*this);
    const QString drive = Drive1->drive();
    // A drive that is not ready or cannot be read leaves the folder and file
    // lists on the folder they showed.
    if (services_.files->canReadFolder(drive) && Dir1->setPath(drive)) return;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tasmira"),
                    QStringLiteral("p\u00e9riph\u00e9rique non valide"), QMessageBox::Ok, this);
    box.exec();
}

void Form1::Dir1_Change() {
    HandlerScope scope(*this);
    File1->setPath(Dir1->path());
    pictures_->drop();  // a photo loaded ahead belongs to the folder left
    setReduceEnabled(false);
}

}  // namespace tasmira

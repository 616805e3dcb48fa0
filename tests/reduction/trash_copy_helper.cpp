// One running copy of the program's placing, for tests that run several at
// once: puts a new file at "<folder>/Tasmira 1.jpg" again and again, each
// time as a new run would (a FileSystem of its own, which clears the trash
// and the folder the first time it touches them), the earlier file going to
// the trash. Exit status 0 when every new file took the name. With "same",
// the new files are those every copy makes, each made twice in a row
// ("photo 0", "photo 0", "photo 1"...), whatever the tag: the same photo
// made again, by this copy or another.
//   trash_copy_helper FOLDER TAG ROUNDS [same]
#include "platform/file_system.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4 && !(argc == 5 && QByteArray(argv[4]) == "same")) return 2;
    const bool same = argc == 5;
    const QString folder = QFile::decodeName(argv[1]);
    const QByteArray tag = argv[2];
    const int rounds = QByteArray(argv[3]).toInt();
    const QString target = folder + QStringLiteral("/Tasmira 1.jpg");
    int failed = 0;
    for (int i = 0; i < rounds; ++i) {
        const QString partial = tasmira::platform::temporaryPathBeside(target);
        QFile file(partial);
        const QByteArray bytes =
            same ? "photo " + QByteArray::number(i / 2) : tag + ' ' + QByteArray::number(i);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0) return 3;
        file.close();
        tasmira::platform::FileSystem run;
        const auto placing = run.putInPlace(partial, target);
        if (placing != tasmira::platform::FileSystem::Placing::Placed) {
            std::fprintf(stderr, "round %d: not placed (errno %d)\n", i, placing.error);
            ++failed;
            QFile::remove(partial);
        }
    }
    return failed == 0 ? 0 : 1;
}

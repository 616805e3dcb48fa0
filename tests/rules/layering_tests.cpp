// The folders of the code depend downwards only: platform/ (the services
// of the system) includes nothing of the folders above it, and the pass
// engine, the jobs and the rules of reduction/ nothing of the window. The
// window's handlers that reduction/ files by subsystem (the selection, the
// Reduce button, the pass's ticks) are the window's own code and include
// its header.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The folders each folder must not include from.
struct Layer {
    const char* folder;
    QStringList above;
    QStringList windowCode;  // files of the folder that are the window's handlers
};

// "#include \"x/y.h\"" lines of a file that name a folder among `above`.
QStringList includesFrom(const QString& path, const QStringList& above) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("<unreadable>")};
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([^/"]+)/)"));
    QStringList found;
    int line = 0;
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine());
        ++line;
        const QRegularExpressionMatch m = include.match(text);
        if (m.hasMatch() && above.contains(m.captured(1)))
            found << QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(text.trimmed());
    }
    return found;
}

class Layering : public ::testing::TestWithParam<Layer> {};

TEST_P(Layering, NoFolderIncludesOneAboveIt) {
    const QString root = QStringLiteral(TASMIRA_SOURCE_DIR "/src/") + GetParam().folder;
    QDirIterator files(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int seen = 0;
    QStringList wrong;
    while (files.hasNext()) {
        const QString path = files.next();
        ++seen;
        if (GetParam().windowCode.contains(QFileInfo(path).fileName())) continue;
        wrong << includesFrom(path, GetParam().above);
    }
    EXPECT_GT(seen, 3) << root.toStdString();
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, Layering,
    ::testing::Values(Layer{"platform",
                            {QStringLiteral("reduction"), QStringLiteral("mainwindow"),
                             QStringLiteral("about")},
                            {}},
                      Layer{"reduction",
                            {QStringLiteral("mainwindow"), QStringLiteral("about")},
                            {QStringLiteral("selection.cpp"), QStringLiteral("reduce.cpp"),
                             QStringLiteral("pass.cpp")}}),
    [](const auto& info) { return std::string(info.param.folder); });

}  // namespace

// The windows under a real dark desktop theme: GTK's Adwaita dark, which
// Qt takes through its gtk3 platform theme. Its own main starts a private X
// server for GTK to read its settings from, and asks for the theme.
#include "form_fixture.h"
#include "loaded_libraries.h"
#include "shown_texts.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace tasmira::test {
namespace {

using GtkDarkTheme = FormFixture;

TEST_F(GtkDarkTheme, TheDesktopPaletteIsDark) {
    // Without this the other tests would prove nothing.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
    EXPECT_GT(QApplication::palette().color(QPalette::WindowText).lightness(), 200);
}

TEST_F(GtkDarkTheme, EveryTextOfTheMainWindowKeepsTheDesignsColoursAndReads) {
    addPhoto(QStringLiteral("a.jpg"), 40, 30);
    addPhoto(QStringLiteral("b.jpg"), 40, 30);
    Form1& f = makeForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    prepareMainWindow(f);
    const QImage img = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto figures = expectReadable(img, mainWindowTexts(f));
    std::cout << "main window, GTK Adwaita dark\n";
    for (const auto& line : figures) std::cout << "  " << line << "\n";
    EXPECT_TRUE(optionBoxEmpty(img, f.Option2)) << "the option not chosen looks chosen";
    EXPECT_GE(measureTitle(f).light, 4.5);
}

TEST_F(GtkDarkTheme, EveryTextOfTheAboutWindowKeepsTheDesignsColoursAndReads) {
    AboutWindow about(&programStart);
    about.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.window()));
    const QImage img = about.window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto figures = expectReadable(img, aboutTexts(*about.window()));
    std::cout << "About window, GTK Adwaita dark\n";
    for (const auto& line : figures) std::cout << "  " << line << "\n";
}

// A private X server: Xvfb picks a free display number and tells it once
// it listens (TASMIRA_TEST_X_DISPLAY names one to take instead, ":56").
class PrivateXServer {
public:
    PrivateXServer() {
        const std::string asked = qEnvironmentVariable("TASMIRA_TEST_X_DISPLAY").toStdString();
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (asked.empty())
                ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen",
                         "0", "1024x768x24", static_cast<char*>(nullptr));
            else
                ::execlp("Xvfb", "Xvfb", asked.c_str(), "-displayfd", fd.c_str(), "-nolisten",
                         "tcp", "-screen", "0", "1024x768x24", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(fds[1]);
        char number[16] = {};
        ssize_t got = 0;
        while (pid_ > 0 && got < static_cast<ssize_t>(sizeof number) - 1) {
            const ssize_t n = ::read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0 || number[got + n - 1] == '\n') {
                got += std::max<ssize_t>(n, 0);
                break;
            }
            got += n;
        }
        ::close(fds[0]);
        std::string said(number, static_cast<size_t>(std::max<ssize_t>(got, 0)));
        while (!said.empty() && (said.back() == '\n' || said.back() == '\0')) said.pop_back();
        if (!said.empty()) display_ = ":" + said;
    }
    ~PrivateXServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace
}  // namespace tasmira::test

int main(int argc, char** argv) {
    // Listing the tests (as the build does to register them) needs no X
    // server and no desktop theme, whose libraries keep memory of their own.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }
    tasmira::test::PrivateXServer x;
    if (x.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start: the dark theme cannot be read\n");
        return 1;
    }
    qputenv("DISPLAY", x.display().c_str());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_PLATFORMTHEME", "gtk3");
    qputenv("GTK_THEME", "Adwaita:dark");
    QTemporaryDir data, cache;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
        tasmira::test::keepLoadedLibrariesMapped();
    }
    return status;
}

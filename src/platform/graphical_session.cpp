#include "platform/graphical_session.h"

#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tasmira::platform {

SessionSettings sessionSettings(int argc, const char* const* argv) {
    SessionSettings settings{qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                             qgetenv("QT_QPA_PLATFORM")};
    // Qt takes the argument over the variable, with one dash or two.
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-platform" || arg == "--platform") settings.platform = argv[i + 1];
    }
    return settings;
}

bool graphicalSessionMissing(const SessionSettings& settings) {
    const bool hasX = !settings.display.isEmpty();
    QList<QByteArray> asked;
    for (const QByteArray& entry : settings.platform.split(';')) {
        const QByteArray name = entry.split(':').first().trimmed().toLower();
        if (!name.isEmpty()) asked << name;
    }
    if (asked.isEmpty()) return !hasX && settings.waylandDisplay.isEmpty();
    const bool onlyX = std::all_of(asked.cbegin(), asked.cend(),
                                   [](const QByteArray& name) { return name == "xcb"; });
    return onlyX && !hasX;
}

QString noGraphicalSessionFrench() {
    return QStringLiteral(
        "Tasmira a besoin d'une session graphique : aucun affichage n'est "
        "disponible.");
}

QString noGraphicalSessionEnglish() {
    return QStringLiteral("Tasmira needs a graphical session: no display is available.");
}

void reportNoGraphicalSession() {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n%s\n", noGraphicalSessionFrench().toUtf8().constData(),
                 noGraphicalSessionEnglish().toUtf8().constData());
    std::fflush(stderr);
}

bool saidNoGraphicalSession(int argc, const char* const* argv) {
    if (!graphicalSessionMissing(sessionSettings(argc, argv))) return false;
    reportNoGraphicalSession();
    return true;
}

namespace {

QtMessageHandler handlerBeforeGuard = nullptr;

// Qt ends a failed platform start with a fatal message and then aborts; the
// message handler is the last code that runs before that.
void guardedHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        reportNoGraphicalSession();
        // The application object is half made: nothing of it may run down.
        std::_Exit(kNoGraphicalSessionStatus);
    }
    handlerBeforeGuard(type, context, message);
}

}  // namespace

PlatformStartGuard::PlatformStartGuard() {
    handlerBeforeGuard = qInstallMessageHandler(guardedHandler);
}

void PlatformStartGuard::release() {
    if (!held_) return;
    held_ = false;
    qInstallMessageHandler(handlerBeforeGuard);
}

}  // namespace tasmira::platform

#include "app/OneProgram.h"
#include "app/Startup.h"
#include "pictures/Decode.h"
#include "pictures/PageDrawing.h"
#include "platform/Ending.h"
#include "rooms/WebEngine.h"
#include "rooms/WebHelper.h"
#include "rooms/WebHost.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    // The page renderer's and the decoder's roles, where they are missing
    // beside the program: before anything of Qt's application is made.
    if (argc >= 2 && std::strcmp(argv[1], "--pages") == 0) return PageDrawing::serve(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "--decode") == 0) return Decode::serveChild(argc - 1, argv + 1);
    // The program is also its own web helper, in a process of its own.
    if (WebHelper::asked(argc, argv)) return WebHelper::run(argc, argv);
    // The web helper's windows show inside the program's through X11: on a
    // Wayland desktop too, through XWayland, unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    WebEngine::keepOpenGLOff();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // a menu-bar program lives without windows
    switch (OneProgram::claim([] { Startup::again(); })) {
    case OneProgram::Claim::ours:
        break;
    case OneProgram::Claim::told:
        std::fprintf(stderr, "%s\n", qPrintable(OneProgram::endingWords()));
        return 0;
    case OneProgram::Claim::unanswered:
        std::fprintf(stderr, "%s\n", qPrintable(OneProgram::unansweredWords()));
        return 0;
    }
    WebHost::clearLeftovers();
    Ending::onSignals();
    Startup::run();
    const int code = app.exec();
    // Threads of the pool may still be reading a deck or converting a picture:
    // the program ends without tearing down the statics they use. Settings are
    // written as they change, and the sockets went as the event loop ended.
    std::fflush(nullptr);
    std::_Exit(code);
}

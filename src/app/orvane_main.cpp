#include "app/Startup.h"
#include "rooms/WebEngine.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    WebEngine::putOffOpenGL();  // the web views ask for it before the application
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // a menu-bar program lives without windows
    Startup::run();
    return app.exec();
}

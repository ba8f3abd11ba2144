#include "rooms/WebEngine.h"

#include "platform/Clock.h"
#include "platform/Memory.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <utility>

// Qt's setter of the context the web views share: exported by Qt GUI, declared
// only in its private headers. The engine makes its own only when none is set.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

QOpenGLContext* putOff = nullptr;
QWebEngineProfile* profile = nullptr;
int pages = 0;

// Makes the put-off context, once: without OpenGL the engine draws in software.
void prepareOpenGL() {
    static bool tried = false;
    if (!putOff || std::exchange(tried, true)) return;
    putOff->setScreen(QGuiApplication::primaryScreen());
    putOff->setFormat(QSurfaceFormat::defaultFormat());
    putOff->create();
}

// The last page is gone: the profile goes with what it holds, and what the
// engine frees on its threads as the pages' processes end goes back to the
// system, a little later and once more after that.
void letGo() {
    if (pages > 0 || !profile) return;
    delete std::exchange(profile, nullptr);
    for (double seconds : {2.0, 10.0}) {
        Clock::after(QCoreApplication::instance(), seconds, [] {
            if (!profile) Memory::giveBack();
        });
    }
}

}  // namespace

void WebEngine::putOffOpenGL() {
    if (putOff || QCoreApplication::instance()) return;
    putOff = new QOpenGLContext;
    qt_gl_set_global_share_context(putOff);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEnginePage* WebEngine::newPage(QObject* parent) {
    prepareOpenGL();
    // Off the record, as the engine's default profile: nothing is kept on disk.
    if (!profile) profile = new QWebEngineProfile;
    auto* page = new QWebEnginePage(profile, parent);
    ++pages;
    QObject::connect(page, &QObject::destroyed, [] {
        --pages;
        // A turn later: a page made in place of this one keeps the profile.
        QTimer::singleShot(0, QCoreApplication::instance(), letGo);
    });
    return page;
}

#include "rooms/WebEngine.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>

#include <utility>

// Qt's setter of the context the web views share: exported by Qt GUI, declared
// only in its private headers. The engine makes its own only when none is set.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {
QOpenGLContext* putOff = nullptr;
}  // namespace

void WebEngine::putOffOpenGL() {
    if (putOff || QCoreApplication::instance()) return;
    putOff = new QOpenGLContext;
    qt_gl_set_global_share_context(putOff);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void WebEngine::prepare() {
    // Tried once: without OpenGL the engine draws in software.
    static bool tried = false;
    if (!putOff || std::exchange(tried, true)) return;
    putOff->setScreen(QGuiApplication::primaryScreen());
    putOff->setFormat(QSurfaceFormat::defaultFormat());
    putOff->create();
}

#include "rooms/WebEngine.h"

#include <QCoreApplication>
#include <QOpenGLContext>

// Qt's setter of the context the web views share: exported by Qt GUI, declared
// only in its private headers. The engine makes its own only when none is set.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

void WebEngine::keepOpenGLOff() {
    static QOpenGLContext* never = nullptr;
    if (never || QCoreApplication::instance()) return;
    never = new QOpenGLContext;  // never created
    qt_gl_set_global_share_context(never);
}

#pragma once

class QObject;
class QWebEnginePage;

// Qt WebEngine brings up the OpenGL context its web views share as the
// application starts: on a machine without a graphics driver that is Mesa's
// software renderer with LLVM, over 50 MB for a program that mostly idles in
// the menu bar. The context is put off until the first web view.
//
// The pages of the web views share one profile, made with the first page and
// let go once the last page is gone: with it go the pages' processes and what
// the engine kept for them, so that a program which showed a map or the codes
// before a talk does not carry them all day. Main thread.
namespace WebEngine {
// Before the application object is made: the web views will share a context
// that is made later (in place of the one the engine would make now).
void putOffOpenGL();
// A page for a web view, owned by `parent`, in the profile the pages share.
QWebEnginePage* newPage(QObject* parent);
}  // namespace WebEngine

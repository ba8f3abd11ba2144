#pragma once

// Qt WebEngine brings up the OpenGL context its web views share as the
// application starts: on a machine without a graphics driver that is Mesa's
// software renderer with LLVM, over 50 MB for a program that mostly idles in
// the menu bar. The context is put off until the first web view. Main thread.
namespace WebEngine {
// Before the application object is made: the web views will share a context
// that is made later (in place of the one the engine would make now).
void putOffOpenGL();
// Before a web view's page is made; makes the context the first time.
void prepare();
}  // namespace WebEngine

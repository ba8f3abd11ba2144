#pragma once

// Qt WebEngine, whose libraries the program loads to serve as its own web
// helper (see WebHost), brings up an OpenGL context as any application of it
// starts: on a machine without a graphics driver that is Mesa's software
// renderer with LLVM, over 50 MB for a program that mostly idles in the menu
// bar. The program's own process shows no web view and needs none.
namespace WebEngine {
// Before the application object is made: the engine finds a context there and
// makes none.
void keepOpenGLOff();
}  // namespace WebEngine

// The page renderer the program runs, several at once, to draw a PDF's pages:
//   orvane-pages PDF FOLDER FIRST STEP
// draws pages FIRST, FIRST + STEP, … (counted from 0), keeps them in FOLDER and
// writes each to standard output as "page length\n" and the JPEG bytes.
#include "pictures/PageRenderer.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool firstOk = false, stepOk = false;
    const int first = args.value(3).toInt(&firstOk);
    const int step = args.value(4).toInt(&stepOk);
    if (args.size() != 5 || !firstOk || !stepOk || first < 0 || step < 1 || step > 4096) {
        std::fputs("usage: orvane-pages PDF FOLDER FIRST STEP\n", stderr);
        return 2;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) return 1;
    return PageRenderer::serve(args[1], args[2], first, step, out) ? 0 : 1;
}

#include "pictures/Decode.h"
#include "pictures/PageRenderer.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The helpers are built beside the program, not beside the benchmarks.
    PageRenderer::setPathForTesting(ORVANE_PAGE_RENDERER);
    Decode::setDecoderPathForTesting(ORVANE_DECODER);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

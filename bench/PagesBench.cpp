// Slide pictures of a large deck: 50-page PDFs as PowerPoint saves them (text
// and shapes; a photograph on every page), and 50
// slide images as Keynote exports them, turned into kept 1280-pixel JPEGs.
#include "Inputs.h"
#include "ProcessorTime.h"
#include "pictures/Pages.h"
#include "support/TempHome.h"

#include <QDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int slides = 50;

// A 50-page PDF made by `make`, its pages kept as slide pictures. The time is
// the wall's; "cpu_s" counts every thread and the renderers too.
void PagesKeepPDF50(benchmark::State& state, QString (*make)(const QString&, int)) {
    TempHome home;
    const QString pdf = make(home.path() + "/Deck.pdf", slides);
    const QList<bool> hidden(slides, false);
    double processor = 0;
    for (auto _ : state) {
        // Each run writes its pictures, as the first one does.
        state.PauseTiming();
        QDir(Pages::folder()).removeRecursively();
        const double before = processorSeconds();
        state.ResumeTiming();
        Pages::KeptPages kept = Pages::keepPDF(pdf, hidden);
        processor += processorSeconds() - before;
        if (kept.size() != slides) state.SkipWithError("not every page was kept");
        benchmark::DoNotOptimize(kept);
    }
    state.counters["cpu_s"] = benchmark::Counter(processor, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(PagesKeepPDF50, slides, &Inputs::deckPDF)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(PagesKeepPDF50, photos, &Inputs::photoPDF)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void PagesKeep50(benchmark::State& state) {
    TempHome home;
    const QMap<qint64, QString> found = Inputs::slideImages(home.path() + "/vn-pages-1", slides);
    for (auto _ : state) {
        Pages::KeptPages kept = Pages::keep(found);
        if (kept.size() != slides) state.SkipWithError("not every picture was kept");
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(PagesKeep50)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

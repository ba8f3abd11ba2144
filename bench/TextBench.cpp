// Slide text and text decks: what grows with the speaker's text.

#include "pictures/Made.h"
#include "presenters/Slide.h"
#include "support/TempHome.h"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

// A title of 16,000 lines that matches almost everywhere in a text twice as long.
void TitleFirstLongText(benchmark::State& state) {
    const QString line = QStringLiteral("the same words\n");
    const QString title = line.repeated(16000) + "last";
    const QString text = "first\n" + line.repeated(32000) + "last";
    for (auto _ : state) benchmark::DoNotOptimize(titleFirst(text, title));
}
BENCHMARK(TitleFirstLongText)->Unit(benchmark::kMillisecond);

// A text deck of one paragraph of a mebibyte: words, or one word that never breaks.
void MadeTextMebibyteParagraph(benchmark::State& state) {
    TempHome home;
    const QByteArray unit = state.range(0) ? QByteArray("abcdefghij") : QByteArray("many words ");
    const QString path = home.path() + "/long.txt";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) state.SkipWithError("no file");
    file.write(unit.repeated((1 << 20) / unit.size()));
    file.close();
    for (auto _ : state) {
        if (!Made::text(path)) state.SkipWithError("no deck");
    }
}
BENCHMARK(MadeTextMebibyteParagraph)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

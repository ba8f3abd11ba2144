#include "pictures/PDFShow.h"

namespace {
PDFShow* shown = nullptr;
}  // namespace

// The own presenter shows nothing yet; only tests put a show in place.
PDFShow* PDFShow::current() { return shown; }

void PDFShow::setCurrentForTesting(PDFShow* show) { shown = show; }

// Choosing what to present comes with the presenter window.
void PDFShow::choose() {}

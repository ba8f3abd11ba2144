#include "pictures/PDFShow.h"

// The own presenter does not show anything yet.
PDFShow* PDFShow::current() { return nullptr; }

// Choosing what to present comes with the presenter window.
void PDFShow::choose() {}

#include "pictures/PDFShow.h"

// The own presenter does not show anything yet.
PDFShow* PDFShow::current() { return nullptr; }

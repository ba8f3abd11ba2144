#include "presenters/PptxAlt.h"

// Placeholder: the .pptx reader is being written.
PptxAlt::File PptxAlt::read(const QString&) { return {}; }

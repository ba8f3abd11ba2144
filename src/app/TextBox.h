#pragma once

#include <QString>

class QPlainTextEdit;

// A framed plain-text view of a fixed size that scrolls up and down and wraps
// its lines, in the system font. The caller owns it.
QPlainTextEdit* textBox(int width, int height, bool editable, const QString& text);

#pragma once

#include <functional>

class QPrinter;
class QWidget;

// The modal print panel: the speaker chooses the printer and its settings.
namespace PrintPanel {

// True when the speaker prints with the printer as the panel left it.
bool run(QPrinter& printer, QWidget* parent);

// Tests: a function answers instead of the panel (and may point the printer at
// a file); none shows panels again.
using Answering = std::function<bool(QPrinter&)>;
void answerForTesting(Answering answering);

}  // namespace PrintPanel

#include "app/PrintPanel.h"

#include <QPrintDialog>
#include <QPrinter>

namespace {
PrintPanel::Answering answering;
}

void PrintPanel::answerForTesting(Answering function) { answering = std::move(function); }

bool PrintPanel::run(QPrinter& printer, QWidget* parent) {
    if (answering) return answering(printer);
    QPrintDialog panel(&printer, parent);
    return panel.exec() == QDialog::Accepted;
}

/*
 * Shows the print dialog over the caller's printer, unless a test has set an answering function;
 * that function then answers in its place and no dialog appears.
 */
#include "app/PrintPanel.h"

#include "app/Modal.h"

#include <QPrintDialog>
#include <QPrinter>

namespace {
PrintPanel::Answering printAnswering;
}

void PrintPanel::answerForTesting(Answering function) { printAnswering = std::move(function); }

bool PrintPanel::run(QPrinter& printer, QWidget* parent) {
    const Modal::Panel up;
    if (printAnswering) return printAnswering(printer);
    QPrintDialog panel(&printer, parent);
    return panel.exec() == QDialog::Accepted;
}

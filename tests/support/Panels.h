#pragma once

#include "app/PrintPanel.h"
#include "app/SavePanel.h"

#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrinter>
#include <QString>

#include <functional>
#include <optional>

// Answers the save panels of one test instead of showing them, and keeps what
// they were asked.
//
//   SavePanels panels;
//   panels.answers = {"/tmp/x/chosen.png", std::nullopt};  // then: cancelled
class SavePanels {
public:
    SavePanels() {
        SavePanel::answerForTesting([this](const SavePanel::Request& request) {
            asked.append(request);
            if (onShow) onShow();
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        });
    }
    ~SavePanels() { SavePanel::answerForTesting({}); }
    SavePanels(const SavePanels&) = delete;
    SavePanels& operator=(const SavePanels&) = delete;

    QList<std::optional<QString>> answers;  // given in turn; once used up, cancelled
    QList<SavePanel::Request> asked;
    // Acts while the panel is up, before it is answered.
    std::function<void()> onShow;
};

// Answers the print panels of one test: each print goes into a PDF file at
// `pdf`, or, with an empty path, the panel is cancelled.
class PrintPanels {
public:
    PrintPanels() {
        PrintPanel::answerForTesting([this](QPrinter& printer) {
            ++shown;
            if (onShow) onShow();
            if (pdf.isEmpty()) return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setResolution(96);  // a quick picture of the page is enough
            if (minimum) {
                // As a real printer's: margins below these are refused.
                const QPageLayout layout = printer.pageLayout();
                printer.setPageLayout(QPageLayout(layout.pageSize(), layout.orientation(), margins.value_or(*minimum),
                                                  QPageLayout::Millimeter, *minimum));
            } else if (margins) {
                printer.setPageMargins(*margins, QPageLayout::Millimeter);
            }
            return true;
        });
    }
    ~PrintPanels() { PrintPanel::answerForTesting({}); }
    PrintPanels(const PrintPanels&) = delete;
    PrintPanels& operator=(const PrintPanels&) = delete;

    QString pdf;
    std::optional<QMarginsF> margins;  // what the panel leaves, as a printer's printable area may
    std::optional<QMarginsF> minimum;  // the printer's unprintable edges, in millimetres
    int shown = 0;
    // Acts while the panel is up, before it is answered.
    std::function<void()> onShow;
};

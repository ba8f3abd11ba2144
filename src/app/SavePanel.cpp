/*
 * Shows a save dialog that offers one file type and adds the suffix when the speaker types none.
 * When a test has set an answering function, the request goes to that function instead.
 */
#include "app/SavePanel.h"

#include "app/Modal.h"

#include <QFileDialog>

namespace {
SavePanel::Answering saveAnswering;
}

void SavePanel::answerForTesting(Answering function) { saveAnswering = std::move(function); }

std::optional<QString> SavePanel::run(const Request& request) {
    const Modal::Panel up;
    if (saveAnswering) return saveAnswering(request);

    QFileDialog panel(request.parent);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(request.typeName + " (*." + request.suffix + ")");
    panel.setDefaultSuffix(request.suffix);
    panel.selectFile(request.proposedName);
    if (panel.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    // An accepted panel that gives no path, or an empty first one, counts as a cancel.
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first();
}

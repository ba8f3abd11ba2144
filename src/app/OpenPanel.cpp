#include "app/OpenPanel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

OpenPanel::Answering openAnswering;

// Choosing a folder: Open with a folder selected takes that folder instead of
// going into it (a double click still goes in), and Open with nothing selected
// takes the folder on show.
class FolderOrFileDialog : public QFileDialog {
public:
    explicit FolderOrFileDialog(bool folders) : folders(folders) {}

    std::optional<QString> chosen;

protected:
    void accept() override {
        if (!folders) {
            QFileDialog::accept();
            return;
        }
        const QStringList selected = selectedFiles();
        if (selected.isEmpty()) {
            chosen = directory().absolutePath();
            QDialog::accept();
            return;
        }
        if (selected.size() == 1 && QFileInfo(selected.first()).isDir()) {
            chosen = selected.first();
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    const bool folders;
};

// One filter for all the kinds, so that none has to be picked first. A kind
// takes in the kinds derived from it (Markdown and CSV are plain text too),
// but not a name another kind claims first: "*.key" names a Keynote deck
// before a PGP key.
QString filterOf(const QStringList& mimeTypes) {
    const QMimeDatabase mimes;
    const QList<QMimeType> every = mimes.allMimeTypes();
    QStringList names, patterns;
    for (const QString& name : mimeTypes) {
        const QMimeType type = mimes.mimeTypeForName(name);
        if (!type.isValid()) continue;
        names << type.comment();
        for (const QMimeType& kind : every) {
            if (!kind.inherits(type.name())) continue;
            for (const QString& pattern : kind.globPatterns()) {
                const QString named = QString(pattern).replace(u'*', u'x');
                if (mimes.mimeTypeForFile(named, QMimeDatabase::MatchExtension).inherits(type.name()))
                    patterns << pattern;
            }
        }
    }
    patterns.removeDuplicates();
    return names.join(QStringLiteral(", ")) + " (" + patterns.join(u' ') + ")";
}

}  // namespace

void OpenPanel::answerForTesting(Answering function) { openAnswering = std::move(function); }

std::optional<QString> OpenPanel::run(const Request& request) {
    if (openAnswering) return openAnswering(request);

    // The desktop's own dialogs cannot offer files and folders at once.
    FolderOrFileDialog dialog(request.canChooseFolders);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(request.message);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.mimeTypes.isEmpty()) dialog.setNameFilter(filterOf(request.mimeTypes));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    if (dialog.chosen) return dialog.chosen;
    const QStringList selected = dialog.selectedFiles();
    if (selected.isEmpty()) return std::nullopt;
    return selected.first();
}

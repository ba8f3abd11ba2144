#include "app/OpenPanel.h"

#include "app/Modal.h"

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

// The kinds the panel offers for a kind asked for, besides the kind itself.
// The desktop's database derives nearly every kind of text from plain text:
// web pages, SVG, RTF, XML, JSON, tables, calendars, keys, programs. Offered as
// plain text is only text written to be read as it stands: Markdown and the
// like, and the notes a folder of software carries.
QStringList alsoOffered(const QString& kind) {
    if (kind != QLatin1String("text/plain")) return {};
    return {QStringLiteral("text/markdown"),  QStringLiteral("text/x-rst"),      QStringLiteral("text/org"),
            QStringLiteral("text/x-txt2tags"), QStringLiteral("text/x-setext"),   QStringLiteral("text/x-readme"),
            QStringLiteral("text/x-install"),  QStringLiteral("text/x-copying"),  QStringLiteral("text/x-authors"),
            QStringLiteral("text/x-credits"),  QStringLiteral("text/x-changelog")};
}

// One filter for all the kinds, so that none has to be picked first. A
// pattern counts only for the kind its names are taken for: "*.asc" names
// plain text, or a key that is plain text too.
QString filterOf(const QStringList& mimeTypes) {
    const QMimeDatabase mimes;
    QStringList names, patterns;
    for (const QString& name : mimeTypes) {
        const QMimeType type = mimes.mimeTypeForName(name);
        if (!type.isValid()) continue;
        names << type.comment();
        for (const QString& offered : QStringList{name} + alsoOffered(name)) {
            const QMimeType kind = mimes.mimeTypeForName(offered);
            for (const QString& pattern : kind.globPatterns()) {
                const QString named = QString(pattern).replace(u'*', u'x');
                if (mimes.mimeTypeForFile(named, QMimeDatabase::MatchExtension).inherits(kind.name()))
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
    const Modal::Panel up;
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

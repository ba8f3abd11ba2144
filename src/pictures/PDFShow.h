#pragma once

#include "presenters/Slide.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The program's own full-screen presenter while it shows a deck, followed by the
// watcher under the application name "pdf". It always holds at least one slide.
class PDFShow {
public:
    static inline const QString app = QStringLiteral("pdf");

    // The show on screen, or none.
    static PDFShow* current();
    // Lets the speaker pick what to present, then presents it.
    static void choose();
    // Puts a show in place (or none) until the presenter window owns `current`.
    static void setCurrentForTesting(PDFShow* show);

    QString title;
    QString url;                        // the PDF shown
    QList<Slide> slides;                // one per page
    std::optional<QStringList> pictures;  // picture decks: one picture path per page

    // The document's index of the page in view; none when no page is current.
    std::optional<int> currentPageIndex() const { return pageInView; }

protected:
    std::optional<int> pageInView;
};

#pragma once

#include "pictures/Made.h"
#include "pictures/PresenterWindow.h"
#include "presenters/Slide.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class PresenterPDFView;
class QPdfDocument;
class QScreen;
class Watcher;

// The program's own full-screen presenter: a PDF, or a deck made from a text
// file or a folder of pictures, shown page by page on a whole screen and
// followed by the watcher under the application name "pdf". A show exists only
// with a document of at least one page, so it always holds a slide.
class PDFShow : public QObject {
    Q_OBJECT

public:
    static inline const QString app = QStringLiteral("pdf");

    // The show on screen, or none.
    static PDFShow* current();

    // Lets the speaker pick what to present, then presents it (the menu's
    // "Present…", for the program's watcher).
    static void choose();
    static QCoro::Task<> choose(Watcher* watcher);
    // Ends the show on screen, then presents the PDF, text file or picture
    // folder at that path; a failure goes to the watcher's problem line.
    static QCoro::Task<> start(QString path, Watcher* watcher);
    // Shows the deck on a screen and makes it current; none when its PDF will
    // not open or has no page.
    static PDFShow* present(const Presentable& presentable);

    // Takes the show off screen and, when it is the current one, clears
    // `current`. The show goes once the event loop runs again.
    void end();

    // The index of the page in view, within the slides.
    int index() const;
    // The document's index of the page in view; none without a page.
    std::optional<int> currentPageIndex() const;

    const QString url;  // the PDF shown, the speaker's or a made one
    const QString title;
    const QList<Slide> slides;                  // one per page
    const std::optional<QStringList> pictures;  // picture decks: one picture path per page
    QPdfDocument* const doc;
    PresenterPDFView* const view;

    // The presenter window while the show is on screen.
    PresenterWindow* window() const { return window_; }
    // The index, among the screens, of the one the window covers.
    int screenIndex() const { return screenIndex_; }

    ~PDFShow() override;

private:
    PDFShow(const Presentable& presentable, QPdfDocument* document);

    void open();
    void nextScreen();
    void fill(QScreen* screen);

    std::unique_ptr<PresenterWindow> made;  // holds the view
    QPointer<PresenterWindow> window_;      // while on screen
    int screenIndex_ = 0;
};

#include "pictures/PresenterPDFView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The text of a key without its modifiers (Shift aside), in lower case, so
// that Control-B and Shift-B both read as "b".
QString charactersOf(const QKeyEvent* event) {
    const int key = event->key();
    if (key >= 0x20 && key <= 0x7e) return QString(QChar(key)).toLower();
    return event->text().toLower();
}

bool isDigit(const QString& c) { return c.size() == 1 && c[0] >= u'0' && c[0] <= u'9'; }
bool isBlackKey(const QString& c) { return c == u"b" || c == u"."; }
bool isWhiteKey(const QString& c) { return c == u"w" || c == u","; }

void paint(QWidget* widget, QColor colour) {
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Dark}) palette.setColor(role, colour);
    widget->setPalette(palette);
}

}  // namespace

PresenterPDFView::PresenterPDFView(QWidget* parent) : QPdfView(parent), coverView_(new QWidget(viewport())) {
    setPageMode(PageMode::SinglePage);
    setZoomMode(ZoomMode::FitInView);
    setPageSpacing(0);
    setDocumentMargins({});
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    paint(this, Qt::black);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);

    // The page sits in the middle of the screen, whichever page and screen.
    connect(pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, &PresenterPDFView::centrePage);
    connect(this, &QPdfView::documentChanged, this, [this](QPdfDocument* document) {
        if (document) connect(document, &QPdfDocument::statusChanged, this, &PresenterPDFView::centrePage);
        centrePage();
    });

    // Clicks on the cover reach the view, which decides what they do.
    coverView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    coverView_->setAutoFillBackground(true);
    coverView_->hide();
}

int PresenterPDFView::pageCount() const { return document() ? document()->pageCount() : 0; }

std::optional<int> PresenterPDFView::currentPage() const {
    if (pageCount() < 1) return std::nullopt;
    return pageNavigator()->currentPage();
}

void PresenterPDFView::goToPage(int index) {
    if (index < 0 || index >= pageCount() || index == pageNavigator()->currentPage()) return;
    pageNavigator()->jump(index, {});
}

void PresenterPDFView::goToNextPage() { goToPage(pageNavigator()->currentPage() + 1); }
void PresenterPDFView::goToPreviousPage() { goToPage(pageNavigator()->currentPage() - 1); }
void PresenterPDFView::goToFirstPage() { goToPage(0); }
void PresenterPDFView::goToLastPage() { goToPage(pageCount() - 1); }

void PresenterPDFView::hideCursorUntilMoved() { viewport()->setCursor(Qt::BlankCursor); }

void PresenterPDFView::cover(bool black) {
    coveredBlack_ = black;
    paint(coverView_, black ? Qt::black : Qt::white);
    coverView_->setGeometry(viewport()->rect());
    coverView_->raise();
    coverView_->show();
}

void PresenterPDFView::uncover() {
    coveredBlack_.reset();
    coverView_->hide();
}

// The page keys of a remote and a keyboard; false for any other key.
bool PresenterPDFView::pageKey(int key) {
    switch (key) {
        case Qt::Key_D:
            onNextScreen();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_PageDown:
        case Qt::Key_Right:
        case Qt::Key_Down:
            goToNextPage();
            return true;
        case Qt::Key_Backspace:
        case Qt::Key_PageUp:
        case Qt::Key_Left:
        case Qt::Key_Up:
            goToPreviousPage();
            return true;
        case Qt::Key_Home:
            goToFirstPage();
            return true;
        case Qt::Key_End:
            goToLastPage();
            return true;
        case Qt::Key_Escape:
            onEnd();
            return true;
        default:
            return false;
    }
}

void PresenterPDFView::keyPressEvent(QKeyEvent* event) {
    const QString c = charactersOf(event);
    const int k = event->key();

    // A cover goes at the first key; only Escape and the other cover do more.
    if (coveredBlack_) {
        if (k == Qt::Key_Escape) {
            uncover();
            onEnd();
        } else if (*coveredBlack_ && isWhiteKey(c)) {
            cover(false);
        } else if (!*coveredBlack_ && isBlackKey(c)) {
            cover(true);
        } else {
            uncover();
        }
        return;
    }

    if (isDigit(c)) {
        typed_ += c;
        return;
    }
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        // Digits beyond what a 64-bit number holds read as none: Return then turns the page.
        bool number = false;
        const qint64 n = typed_.toLongLong(&number);
        if (number) {
            typed_.clear();
            if (pageCount() > 0) goToPage(int(std::clamp<qint64>(n - 1, 0, pageCount() - 1)));
            return;
        }
    }
    if (k == Qt::Key_Escape && !typed_.isEmpty()) {
        typed_.clear();
        return;
    }
    typed_.clear();
    if (isBlackKey(c)) {
        cover(true);
    } else if (isWhiteKey(c)) {
        cover(false);
    } else if (!pageKey(k)) {
        QPdfView::keyPressEvent(event);
    }
}

// A click turns the page or takes the cover away; it never selects or follows
// links. Only the left button clicks: the others do nothing at all.
void PresenterPDFView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    typed_.clear();
    if (coveredBlack_) {
        uncover();
    } else {
        goToNextPage();
    }
}

// Two quick clicks are two clicks: two pages on.
void PresenterPDFView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void PresenterPDFView::mouseMoveEvent(QMouseEvent* event) {
    viewport()->unsetCursor();
    QPdfView::mouseMoveEvent(event);
}

// Scrolling never moves the page.
void PresenterPDFView::wheelEvent(QWheelEvent* event) { event->accept(); }

// The view fits the page to the screen and centres it across, but sets it at
// the top: a margin above it of half the height it leaves free centres it down
// as well, with black in the bands above and below.
void PresenterPDFView::centrePage() {
    QMargins margins;
    if (const std::optional<int> page = currentPage()) {
        const QSize free = viewport()->size();
        const QSizeF fitted = document()->pagePointSize(*page).scaled(QSizeF(free), Qt::KeepAspectRatio);
        margins.setTop(std::max(0, int(std::lround((free.height() - fitted.height()) / 2))));
    }
    if (margins != documentMargins()) setDocumentMargins(margins);
}

void PresenterPDFView::resizeEvent(QResizeEvent* event) {
    QPdfView::resizeEvent(event);
    centrePage();
    // The cover stays over the whole view, also on another screen.
    coverView_->setGeometry(viewport()->rect());
}

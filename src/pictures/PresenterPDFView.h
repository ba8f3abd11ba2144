#pragma once

#include <QPdfView>
#include <QString>

#include <functional>
#include <optional>

// The own presenter's view: one page at a time, driven the way a slide-show
// remote or keyboard is used in a talk. It turns pages, jumps to a typed page
// number, blanks the screen with a black or a white cover, and hands ending the
// show and moving to the next screen to the presenter.
class PresenterPDFView : public QPdfView {
    Q_OBJECT

public:
    explicit PresenterPDFView(QWidget* parent = nullptr);

    // Set by the presenter once, after making the view.
    std::function<void()> onEnd = [] {};
    std::function<void()> onNextScreen = [] {};

    // None: uncovered; true: the black cover; false: the white one.
    std::optional<bool> coveredBlack() const { return coveredBlack_; }
    // The digits typed so far for a page jump.
    QString typed() const { return typed_; }
    QWidget* coverView() const { return coverView_; }

    // The document's index of the page in view; none without a page to show.
    std::optional<int> currentPage() const;
    // Page moves; a move before the first or past the last page does nothing.
    void goToPage(int index);
    void goToNextPage();
    void goToPreviousPage();
    void goToFirstPage();
    void goToLastPage();

    // The pointer stays hidden over the view until the mouse moves.
    void hideCursorUntilMoved();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int pageCount() const;
    void centrePage();
    void cover(bool black);
    void uncover();
    bool pageKey(int key);

    QWidget* const coverView_;
    std::optional<bool> coveredBlack_;
    QString typed_;
};

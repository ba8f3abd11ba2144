#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPageLayout>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
template <typename T>
class QPromise;

// A web page shown by the web helper (WebHost): the page, its scripts and its
// messages live in the helper, whose window shows inside this widget's own
// where the window system allows it (X11). The page stays on what the program
// loads: a link, a script or a form never takes it elsewhere; a web link the
// user follows is handed on for the system's browser (see WebMessages). Main
// thread.
class WebView : public QWidget {
    Q_OBJECT

public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // Loads a page; its scripts reach addresses relative to `base`.
    void setHtml(const QString& html, const QUrl& base);
    // Runs a script in the page (its statements, as a script element would)
    // and answers the value it ends with, as the engine gives it; undefined
    // when it gives none, no helper runs, or the page or this view goes first.
    // Need not be awaited.
    QCoro::Task<QJsonValue> run(QString script);
    // Evaluates a script expression in the page, awaits the promise it gives and
    // answers its value; nothing when the expression fails, the page cannot run
    // it, no helper runs, or the page or this view goes first.
    QCoro::Task<std::optional<QJsonValue>> evaluate(QString expression);
    // The page as printed on paper of that layout, as PDF bytes; empty when it
    // could not be.
    QCoro::Task<QByteArray> pdf(QPageLayout layout);

    // How many pages this view has loaded: a page loaded again in a new helper
    // counts too, and has lost what scripts did to the one before.
    int loads() const { return loads_; }

    // Tests: a click of the left button at that point of the page as the user
    // makes it, where no window system brings the user's own.
    void clickForTesting(QPointF at);

    // What WebHost tells the view: an event of the helper about it; its helper
    // ended, and whatever it awaited gets no answer; it is made in a new helper,
    // with its page; no helper can show it.
    void take(const QJsonObject& event);
    void lostHelper();
    void remake();
    void cannotShow();

Q_SIGNALS:
    // A message of the page (vn.post).
    void posted(const QJsonValue& body);
    // The user followed a web link on the page: it is for the system's browser.
    void leaving(const QUrl& url);
    void loadFinished(bool ok);
    // The page could not reach that address: its certificate is not one the
    // program trusts.
    void untrusted(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<QJsonValue> ask(QJsonObject command);
    void make();
    // The last page asked for, loaded (again).
    void load();
    void showInside();

    const int viewNumber;  // as WebHost knows it
    bool told = false;     // the helper was told to show its window
    int lastTicket = 0;
    std::map<int, std::shared_ptr<QPromise<QJsonValue>>> asked;
    QJsonObject page;  // the last load, for a new helper
    int loads_ = 0;
    QLabel* notShown = nullptr;  // the line said when no helper can show the page
};

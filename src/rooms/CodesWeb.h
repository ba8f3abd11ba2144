#pragma once

#include "rooms/RoomCode.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QPrinter;
class QWidget;
class WebView;

// The audience's QR codes drawn in a web view; its buttons copy, open, save or
// print a code, and `said` reports the outcome in one line.
class CodesWeb : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString said READ said NOTIFY saidChanged)

public:
    explicit CodesWeb(QObject* parent = nullptr);
    ~CodesWeb() override;

    // Loads the page for these codes when its text changed.
    void show(const QList<RoomCode>& codes, const QString& heading, const QString& fileBase);
    QString said() const { return said_; }
    // The page shown could not draw its codes; the next show() loads it again.
    bool drawFailed() const { return drawFailed_; }
    // The view that shows the page, made when none stands. It goes with the
    // content that holds it, and its page with it: the next one loads anew.
    QWidget* view();

    // The page's text for these codes and heading: the template with both
    // filled in as JSON, every "<" written as \u003c.
    static QString pageText(const QList<RoomCode>& codes, const QString& heading);
    // Where the page stands, so that the service's QR module resolves against
    // it; nothing when the settings make no valid URL.
    static std::optional<QUrl> baseURL();
    // The PNG bytes in a data URL as the page answers it; nothing for any other value.
    static std::optional<QByteArray> pngBytes(const QJsonValue& answer);

    // A message of the page: {"do": action, "i": index of the card}, or
    // {"do": "failed"} when it could not draw the codes.
    void didReceive(const QJsonValue& body);
    // The PNG file name of card i.
    QString fileName(int i) const;

    // Opens web pages and files; the desktop's choice unless a test says otherwise.
    std::function<void(const QUrl&)> openURL;

Q_SIGNALS:
    void saidChanged();
    // A print the speaker asked for went to the printer, or failed (and
    // `said` says so).
    void printed(bool ok);

private:
    void setSaid(const QString& value);
    // Why the page drew no codes, or no picture: a certificate the program
    // does not trust, or else, as far as it knows, no network.
    QString why() const;
    QString notDrawn() const;
    QString notMade() const;
    QCoro::Task<std::optional<QByteArray>> png(int i);
    QCoro::Task<> openPicture(int i);
    // One save or print at a time, from the click on: each ends in a modal
    // panel, and until that is up the page still takes clicks.
    QCoro::Task<> alone(std::function<QCoro::Task<>()> work);
    QCoro::Task<> save(int i);
    QCoro::Task<> print(int i);
    // Nothing when there is no page or the speaker cancels; else whether card i printed.
    QCoro::Task<std::optional<bool>> printCard(int i);

    QString said_;
    QPointer<WebView> view_;
    QString shown;
    bool drawFailed_ = false;
    std::optional<QString> untrustedHost;  // the page could not reach it for its certificate
    bool underWay = false;                  // a save or print
    QList<RoomCode> codes;
    QString fileBase = QStringLiteral("Veltrano");
};

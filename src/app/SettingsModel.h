#pragma once

#include "app/OfferModel.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

class Watcher;

// What the settings window shows and does. It outlives the window's content,
// which is built anew at every showing, so the fields, the last answer and the
// offer model carry over from one showing to the next.
class SettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY serverChanged)
    Q_PROPERTY(QString org READ org WRITE setOrg NOTIFY orgChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // The one the settings window uses, made at its first showing.
    static SettingsModel& shared();

    explicit SettingsModel(Watcher& watcher, QObject* parent = nullptr);

    OfferModel offer;

    QString server() const { return server_; }
    QString org() const { return org_; }
    QString email() const { return email_; }
    QString password() const { return password_; }
    QString message() const { return message_; }
    bool busy() const { return busy_; }

    void setServer(const QString& value);
    void setOrg(const QString& value);
    void setEmail(const QString& value);
    void setPassword(const QString& value);

    // The default button: its text, and whether it may be pressed.
    QString applyTitle() const;
    bool canApply() const;
    // The audience block is there once an org is stored (or a demo runs); the
    // map only when people nearby may find the talk, and never in a demo.
    bool showsAudience() const;
    bool showsMap() const;

    // Stores the fields, then signs in or saves; closes the window after a
    // good answer.
    QCoro::Task<> apply();
    // Stores the server name and starts a demo; on success the rooms window
    // takes the place of this one.
    QCoro::Task<> demo();

    // What apply() and demo() do to the windows; tests look instead.
    std::function<void()> closeWindow;
    std::function<void()> openRooms;
    std::chrono::milliseconds closeAfter{1200};

    // Blanks and tabs removed from both ends; line breaks are not blanks here.
    static QString normalised(const QString& field);

Q_SIGNALS:
    void serverChanged();
    void orgChanged();
    void emailChanged();
    void passwordChanged();
    void messageChanged();
    void busyChanged();

private:
    void setMessage(const QString& value);
    void setBusy(bool value);
    void storeServer() const;

    Watcher& watcher;
    QString server_;
    QString org_;
    QString email_;
    QString password_;
    QString message_;
    bool busy_ = false;
};

#pragma once

#include "rooms/RoomCode.h"

#include <QList>
#include <QObject>
#include <QString>

class QWidget;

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
    // The view that shows the page; made with the object, never replaced.
    QWidget* view() const;

Q_SIGNALS:
    void saidChanged();

protected:
    QString said_;
    QWidget* view_ = nullptr;
};

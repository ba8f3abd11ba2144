#pragma once

#include "watcher/Publish.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class Network;

// The languages the org's slides are translated into: what the service offers,
// what is chosen and how many may be. Shared by every room of the org. A tick
// saves at once and springs back when the service refuses.
class LanguagesModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList chosen READ chosen NOTIFY chosenChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString fixed READ fixed NOTIFY fixedChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int limit READ limit NOTIFY limitChanged)

public:
    // One language on offer; the code is its identity.
    struct Choice {
        QString code;
        QString name;  // the code when the service gives none

        bool operator==(const Choice&) const = default;
    };

    // The program passes Watcher::shared().net.
    explicit LanguagesModel(Network& net, QObject* parent = nullptr);

    QStringList chosen() const { return chosen_; }  // in the order chosen
    QList<Choice> choices() const { return choices_; }
    bool shown() const { return shown_; }
    QString fixed() const { return fixed_; }  // empty while the choice can be edited here
    QString note() const { return note_; }
    bool busy() const { return busy_; }
    int limit() const { return limit_; }

    // Run at every showing of the rooms window; the block stays hidden unless it succeeds.
    QCoro::Task<> load();
    // Ticks or clears one language and saves the choice.
    QCoro::Task<> toggle(QString code, bool on);

Q_SIGNALS:
    void chosenChanged();
    void choicesChanged();
    void shownChanged();
    void fixedChanged();
    void noteChanged();
    void busyChanged();
    void limitChanged();

private:
    void take(const QJsonObject& answer);

    void setChosen(const QStringList& value) { publish(this, chosen_, value, &LanguagesModel::chosenChanged); }
    void setChoices(const QList<Choice>& value) { publish(this, choices_, value, &LanguagesModel::choicesChanged); }
    void setShown(bool value) { publish(this, shown_, value, &LanguagesModel::shownChanged); }
    void setFixed(const QString& value) { publish(this, fixed_, value, &LanguagesModel::fixedChanged); }
    void setNote(const QString& value) { publish(this, note_, value, &LanguagesModel::noteChanged); }
    void setBusy(bool value) { publish(this, busy_, value, &LanguagesModel::busyChanged); }
    void setLimit(int value) { publish(this, limit_, value, &LanguagesModel::limitChanged); }

    Network& net;
    QStringList chosen_;
    QList<Choice> choices_;
    bool shown_ = false;
    QString fixed_;
    QString note_;
    bool busy_ = false;
    int limit_ = 6;
};

inline size_t qHash(const LanguagesModel::Choice& choice, size_t seed = 0) {
    return qHashMulti(seed, choice.code, choice.name);
}

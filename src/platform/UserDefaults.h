#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

// Announces every change written to the program's own domain, from whichever
// thread wrote it; observers on the main thread get it queued.
class UserDefaultsChanges : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void changed();
};

// A preference domain: typed values by key, kept across runs. Values keep their
// type (text, Boolean, number, data, list) exactly as stored, as the platform's
// user defaults do. Safe to use from any thread.
class UserDefaults {
public:
    // The program's own domain.
    static UserDefaults& standard();
    // Signals after each set or remove of the standard domain.
    static UserDefaultsChanges& changes();
    // Another program's domain, read for the carry-over.
    explicit UserDefaults(QString domain);

    QVariant value(const QString& key) const;  // invalid when missing
    bool contains(const QString& key) const;
    QString string(const QString& key) const;  // empty when missing or not text
    bool boolean(const QString& key) const;    // false when missing or not a Boolean
    QStringList keys() const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QString filePath() const;

private:
    void announce() const;

    QString domain;
};

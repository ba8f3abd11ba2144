#include "platform/UserDefaults.h"

#include "platform/Paths.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>
#include <QSettings>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QSettings reads a slash in a key as a group separator: it drops slashes at
// both ends and joins runs of them, and removing a key removes every key below
// it. So that a key comes back exactly as written ("room.acme/" is not
// "room.acme", "room.a//b" not "room.a/b"), a key with a slash is stored under
// "exact/" with its "%" and "/" escaped; every other key as it is.
const QString exact = QStringLiteral("exact/");

QString storedKey(const QString& key) {
    if (!key.contains(u'/')) return key;
    return exact + QString(key).replace(u'%', QStringLiteral("%25")).replace(u'/', QStringLiteral("%2F"));
}

QString keyOf(const QString& stored) {
    if (!stored.startsWith(exact)) return stored;
    return QUrl::fromPercentEncoding(stored.mid(exact.size()).toUtf8());
}

// Earlier versions stored a key with slashes as QSettings left it; it moves to
// its escaped name as the store is read, so it is found under the key that spells
// it (a folded one stays with the key it was folded into).
void escapeEarlierKeys(QSettings::SettingsMap& map) {
    for (auto entry = map.begin(); entry != map.end();) {
        if (!entry.key().contains(u'/') || entry.key().startsWith(exact)) {
            ++entry;
            continue;
        }
        const QString key = storedKey(entry.key());
        const QVariant value = entry.value();
        entry = map.erase(entry);
        if (!map.contains(key)) map.insert(key, value);
    }
}

// Stored as a QDataStream of the whole map, so that every value comes back with
// the type it was written with (INI files turn Booleans and numbers into text).
bool readTyped(QIODevice& device, QSettings::SettingsMap& map) {
    if (device.atEnd()) return true;  // made empty, before its first write
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_4);
    in >> map;
    escapeEarlierKeys(map);
    return in.status() == QDataStream::Ok;
}

bool writeTyped(QIODevice& device, const QSettings::SettingsMap& map) {
    QDataStream out(&device);
    out.setVersion(QDataStream::Qt_6_4);
    out << map;
    return out.status() == QDataStream::Ok;
}

QSettings::Format typedFormat() {
    static const QSettings::Format format = QSettings::registerFormat("defaults", readTyped, writeTyped);
    return format;
}

// QSettings objects on one file share their data within the process; one mutex
// keeps each read or write whole across threads.
QMutex& storeLock() {
    static QMutex lock;
    return lock;
}

// The file holds a demo's token: readable by its owner alone, whatever the
// umask. Made 0600 before the first write, whose atomic replace keeps the mode
// of the file it replaces; one made elsewhere is brought down after each write.
void makePrivate(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (QFileInfo::exists(path)) return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0) ::close(made);
}

void keepPrivate(const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0600); }

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(QStringLiteral("com.example.orvane"));
    return defaults;
}

UserDefaultsChanges& UserDefaults::changes() {
    static UserDefaultsChanges* notifier = new UserDefaultsChanges;
    return *notifier;
}

UserDefaults::UserDefaults(QString domain) : domain(std::move(domain)) {}

QString UserDefaults::filePath() const { return Paths::configRoot() + "/" + domain + ".defaults"; }

QVariant UserDefaults::value(const QString& key) const {
    QMutexLocker locked(&storeLock());
    QSettings store(filePath(), typedFormat());
    return store.value(storedKey(key));
}

bool UserDefaults::contains(const QString& key) const { return value(key).isValid(); }

QString UserDefaults::string(const QString& key) const {
    QVariant stored = value(key);
    return stored.typeId() == QMetaType::QString ? stored.toString() : QString();
}

bool UserDefaults::boolean(const QString& key) const {
    QVariant stored = value(key);
    return stored.typeId() == QMetaType::Bool && stored.toBool();
}

QStringList UserDefaults::keys() const {
    QMutexLocker locked(&storeLock());
    QSettings store(filePath(), typedFormat());
    QStringList keys;
    for (const QString& stored : store.allKeys()) keys.append(keyOf(stored));
    return keys;
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    {
        QMutexLocker locked(&storeLock());
        makePrivate(filePath());
        QSettings store(filePath(), typedFormat());
        store.setValue(storedKey(key), value);
        store.sync();
        keepPrivate(filePath());
    }
    announce();
}

void UserDefaults::remove(const QString& key) {
    {
        QMutexLocker locked(&storeLock());
        makePrivate(filePath());
        QSettings store(filePath(), typedFormat());
        store.remove(storedKey(key));
        store.sync();
        keepPrivate(filePath());
    }
    announce();
}

// Outside the lock: observers read the store at once.
void UserDefaults::announce() const {
    if (this == &standard()) Q_EMIT changes().changed();
}

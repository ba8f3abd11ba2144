#include "service/Private.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "service/Settings.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QStringConverter>
#include <QUrl>

#include <cmath>
#include <sys/stat.h>

namespace {

QMutex& dirLock() {
    static QMutex lock;
    return lock;
}
QString& cachedDir() {
    static QString dir;
    return dir;
}

// One lock covers a whole note: the repeat test, the last note and the rewrite.
QMutex& noteLock() {
    static QMutex lock;
    return lock;
}
QString& lastNoted() {
    static QString text;
    return text;
}

// Makes the folder and any missing parents with mode 0700, whatever the umask;
// folders that exist keep their mode.
void makeFolder(const QString& path) {
    QDir dir(path);
    if (dir.exists()) return;
    QString parent = QFileInfo(dir.absolutePath()).path();
    if (parent != dir.absolutePath()) makeFolder(parent);
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
        ::chmod(QFile::encodeName(path).constData(), 0700);
    }
}

// The private folder, made when absent. One that exists with a looser mode
// (made by hand, or by an earlier edition) is closed to others again before
// anything is written into it: it keeps the session cookie.
void ownDir() {
    const QString path = Private::dir();
    makeFolder(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

const QString sessionFile = QStringLiteral("session");
// The server value the session cookie came from, beside the cookie alone.
const QString sessionServerFile = QStringLiteral("session-server");

// Host and port as a connection meets them: "Example.com" and "example.com:443"
// are one server.
QString serverKey(const QString& server) {
    const QUrl url("https://" + server, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return "\n" + server;  // compared as typed
    return url.host().toLower() + ":" + QString::number(url.port(443));
}

QString isoSeconds(Date when) {
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(when.unix())), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

}  // namespace

QString Private::dir() {
    QMutexLocker locked(&dirLock());
    if (cachedDir().isEmpty()) cachedDir() = Paths::supportRoot() + "/Orvane";
    return cachedDir();
}

QString Private::url(const QString& name) { return dir() + "/" + name; }

void Private::makeFolder(const QString& path) {
    if (path == dir() || path.startsWith(dir() + "/")) ownDir();
    ::makeFolder(path);
}

QString Private::folder(const QString& name) {
    const QString path = url(name);
    makeFolder(path);
    return path;
}

void Private::write(const QString& name, const QString& text) {
    ownDir();
    QString path = url(name);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        ::fchmod(file.handle(), 0600);  // the cookie is never readable by others, not even briefly
        file.write(text.toUtf8());
        file.commit();
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

QString Private::read(const QString& name) {
    QFile file(url(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.readAll();
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    return decode.hasError() ? QString() : text;
}

QString Private::cookieFor(const QString& server) {
    const QString owner = read(sessionServerFile);
    if (owner.isEmpty() || serverKey(owner) != serverKey(server)) return {};
    return read(sessionFile).trimmed();
}

QString Private::cookie() { return cookieFor(Settings::server()); }

void Private::setCookie(const QString& value, const QString& server) {
    // A cookie of another server is first unbound, so that a write cut short
    // never hands the new cookie to the old server.
    const bool sameOwner = read(sessionServerFile) == server;
    if (!sameOwner) write(sessionServerFile, QString());
    write(sessionFile, value);
    if (!sameOwner) write(sessionServerFile, server);
}

void Private::setCookie(const QString& value) { setCookie(value, Settings::server()); }

void Private::noteError(const QString& text) {
    QMutexLocker locked(&noteLock());
    if (text == lastNoted()) return;
    lastNoted() = text;

    QStringList lines = read(QStringLiteral("last-error")).split('\n', Qt::SkipEmptyParts);
    if (lines.size() > 19) lines = lines.mid(lines.size() - 19);
    lines.append(isoSeconds(Clock::now()) + " " + text);
    write(QStringLiteral("last-error"), lines.join('\n') + "\n");
}

void Private::resetForTesting() {
    {
        QMutexLocker locked(&dirLock());
        cachedDir().clear();
    }
    QMutexLocker locked(&noteLock());
    lastNoted().clear();
}

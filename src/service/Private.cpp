#include "service/Private.h"

#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QStringConverter>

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

void Private::makeFolder(const QString& path) { ::makeFolder(path); }

QString Private::folder(const QString& name) {
    const QString path = url(name);
    makeFolder(path);
    return path;
}

void Private::write(const QString& name, const QString& text) {
    makeFolder(dir());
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

QString Private::cookie() { return read(QStringLiteral("session")).trimmed(); }

void Private::setCookie(const QString& value) { write(QStringLiteral("session"), value); }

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

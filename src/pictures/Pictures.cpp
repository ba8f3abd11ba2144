#include "pictures/Pictures.h"

#include <QCryptographicHash>

// Placeholder bodies: the registry and JPEG making are being written.

const QSet<QString>& Pictures::kinds() {
    static const QSet<QString> extensions{"png", "jpg", "jpeg", "gif", "tif", "tiff", "bmp", "heic", "heif", "webp"};
    return extensions;
}

bool Pictures::isPicture(const QString&) { return false; }

QString Pictures::sha1(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QHash<QString, PictureSource>& Pictures::sources() {
    static QHash<QString, PictureSource> registry;
    return registry;
}

std::optional<PictureSource> Pictures::source(const QString& id) {
    auto found = sources().find(id);
    if (found == sources().end()) return std::nullopt;
    return *found;
}

QString Pictures::registerSource(const QString& key, const PictureSource& source) {
    QString id = sha1(key.toUtf8());
    sources().insert(id, source);
    return id;
}

QString Pictures::registerFigure(const QString& path, const QByteArray& jpeg) {
    QString id = sha1(jpeg);
    sources().insert(id, PictureSource{path, std::nullopt, "fig.image", true});
    return id;
}

QString Pictures::registerReady(const QString& path, const QByteArray& jpeg) {
    QString id = sha1(jpeg);
    sources().insert(id, PictureSource{path, std::nullopt, "page.image", true});
    return id;
}

QHash<QString, QString> Pictures::zipMembers(const QString&) { return {}; }
std::optional<QByteArray> Pictures::jpeg(const PictureSource&, int) { return std::nullopt; }
std::optional<QByteArray> Pictures::encodeJPEG(const QImage&) { return std::nullopt; }
QList<QStringList> Pictures::keynote(const QString&, const QList<QStringList>&) { return {}; }

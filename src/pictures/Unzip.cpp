#include "pictures/Unzip.h"

#include "presenters/Tools.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>

namespace {

QString& standIn() {
    static QString stand;
    return stand;
}

bool isWild(const QString& text) {
    for (QChar c : text)
        if (c == u'*' || c == u'?' || c == u'[') return true;
    return false;
}

// unzip reads its member arguments as wildcard patterns (and a leading "-" as an
// option): a backslash makes each character literal, so "photo[1].png" is not
// taken for "photo1.png".
QString literal(const QString& name) {
    QString escaped;
    escaped.reserve(name.size() + 4);
    for (qsizetype i = 0; i < name.size(); ++i) {
        QChar c = name[i];
        if (c == u'\\' || c == u'*' || c == u'?' || c == u'[' || (i == 0 && c == u'-')) escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// unzip also treats the archive's own name as a pattern, and opens another file
// that the pattern matches when there is one ("Talk [v2].pptx" opens "Talk 2.pptx").
// A plain-named link to the file avoids that.
QByteArray run(const QString& zip, QStringList arguments, qint64 maxBytes) {
    if (!isWild(zip)) {
        arguments.insert(1, zip);
        return runTool(Unzip::tool(), arguments, maxBytes);
    }
    QTemporaryDir dir;
    QString link = dir.filePath("archive");
    if (!dir.isValid() || !QFile::link(QFileInfo(zip).absoluteFilePath(), link)) return {};
    arguments.insert(1, link);
    return runTool(Unzip::tool(), arguments, maxBytes);
}

quint32 crc32(const QByteArray& bytes) {
    static const auto table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
            entries[i] = crc;
        }
        return entries;
    }();
    quint32 crc = 0xffffffff;
    for (char byte : bytes) crc = (crc >> 8) ^ table[(crc ^ uchar(byte)) & 0xff];
    return ~crc;
}

}  // namespace

QString Unzip::tool() { return standIn().isEmpty() ? path : standIn(); }

void Unzip::setToolForTesting(const QString& stand) { standIn() = stand; }

QByteArray Unzip::listing(const QString& zip) { return run(zip, {"-v"}, textLimit); }

QByteArray Unzip::member(const QString& zip, const QString& member, qint64 maxBytes) {
    return run(zip, {"-p", literal(member)}, maxBytes);
}

std::optional<QList<QByteArray>> Unzip::members(const QString& zip, const QList<Listed>& members) {
    QStringList arguments{"-p"};
    qint64 total = 0;
    for (const Listed& member : members) {
        if (member.length < 0) return std::nullopt;
        arguments << literal(member.name);
        total += member.length;
    }
    // More output than listed stops the run: the answer is then empty and fails below.
    const QByteArray output = run(zip, arguments, total);
    if (output.size() != total) return std::nullopt;
    QList<QByteArray> pieces;
    qint64 at = 0;
    for (const Listed& member : members) {
        QByteArray piece = output.mid(at, member.length);
        if (crc32(piece) != member.crc) return std::nullopt;
        pieces << piece;
        at += member.length;
    }
    return pieces;
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Zip members through Info-ZIP's command-line unzip, which the program runs on
// every platform. Any thread: nothing here keeps state but a test's stand-in.
namespace Unzip {
inline const QString path = QStringLiteral("/usr/bin/unzip");

// The tool that runs: `path`, or the stand-in a test put in its place.
QString tool();
// An empty path puts the real tool back.
void setToolForTesting(const QString& stand);

// The most output taken from one run of a listing or a text member; past it
// the answer is empty. XML parts and listings are small.
constexpr qint64 textLimit = qint64(16) << 20;

// `unzip -v`: the verbose listing of the archive.
QByteArray listing(const QString& zip);
// `unzip -p`: one member's bytes; empty when it is missing or past `maxBytes`.
// The member's name is taken literally, not as a wildcard pattern.
QByteArray member(const QString& zip, const QString& member, qint64 maxBytes);

// A member as the listing gives it.
struct Listed {
    QString name;
    quint32 crc = 0;
    qint64 length = 0;
};
// Several members in one `unzip -p` run, which writes their bytes back to back
// in the archive's order: `members` must come in the listing's order. The output
// is cut at the listed lengths and every piece checked against its listed CRC-32;
// absent when anything differs (a listing that lies, a damaged or duplicated
// member), and then the members are to be read one by one. Names are literal.
std::optional<QList<QByteArray>> members(const QString& zip, const QList<Listed>& members);
}  // namespace Unzip

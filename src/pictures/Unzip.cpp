#include "pictures/Unzip.h"

#include "presenters/Tools.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

}  // namespace

QString Unzip::tool() { return standIn().isEmpty() ? path : standIn(); }

void Unzip::setToolForTesting(const QString& stand) { standIn() = stand; }

QByteArray Unzip::listing(const QString& zip) { return run(zip, {"-v"}, textLimit); }

QByteArray Unzip::member(const QString& zip, const QString& member, qint64 maxBytes) {
    return run(zip, {"-p", literal(member)}, maxBytes);
}

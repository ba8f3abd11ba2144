/*
 * Maps the picture names of each slide of a Keynote document to registered picture ids. A table of
 * candidates is built first, from the files directly inside a package's Data folder or from the
 * members under "Data/" of a zipped document, each keyed by its name within Data and carrying a
 * fingerprint and a source. Each name is then looked up exactly in that table, and failing that it
 * is looked up as a numbered copy among a sorted list of keys that leaves previews out.
 */
#include "pictures/Pictures.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

// The fingerprint is handed to registerSource together with the source, which is opened later.
struct Candidate {
    QString fingerprint;
    PictureSource source;
};

QHash<QString, Candidate> packageCandidates(const QString& doc) {
    QHash<QString, Candidate> table;
    const QString data = Paths::join(doc, QStringLiteral("Data"));
    const QStringList entries =
        QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        if (!Pictures::isPicture(name)) continue;
        QString file = Paths::join(data, name);
        table.insert(name, Candidate{Pictures::fingerprint(file, name), PictureSource{file, std::nullopt, "fig.image", false}});
    }
    return table;
}

// The "Data/" prefix is cut off, so a nested member keeps its subfolder: "Data/a/b.png" is keyed
// as "a/b.png". The member's hash value serves as the fingerprint.
QHash<QString, Candidate> zipCandidates(const QString& doc) {
    QHash<QString, Candidate> table;
    const QHash<QString, QString> members = Pictures::zipMembers(doc);
    for (auto member = members.cbegin(); member != members.cend(); ++member) {
        const QString& path = member.key();
        if (!path.startsWith(QStringLiteral("Data/")) || !Pictures::isPicture(path)) continue;
        table.insert(path.mid(5), Candidate{member.value(), PictureSource{doc, path, "fig.image", false}});
    }
    return table;
}

// Keynote names a picture by its own file name; inside the document it may carry
// an added number ("photo-12.jpeg" for "photo.jpeg"). Previews ("-small") are left
// out of this search.
std::optional<QString> numbered(const QString& name, const QStringList& fuzzy) {
    qsizetype slash = name.lastIndexOf(u'/');
    qsizetype dot = name.lastIndexOf(u'.');
    // The dot must come after the last slash, so "v.2/photo" has no extension and is not searched.
    if (dot < 0 || dot <= slash) return std::nullopt;
    QString stem = name.left(dot), extension = name.mid(dot + 1);
    if (stem.isEmpty() || stem.endsWith(u'/')) return std::nullopt;
    // For "photo.jpeg" this matches "Photo-12.JPEG", but not "photo-.jpeg" or "photo-12a.jpeg".
    QRegularExpression pattern(u'^' + QRegularExpression::escape(stem) + QStringLiteral("-[0-9]+\\.") +
                                   QRegularExpression::escape(extension) + u'$',
                               QRegularExpression::CaseInsensitiveOption);
    // Because the keys are sorted, the first match wins: "photo-10.jpeg" comes before
    // "photo-2.jpeg".
    for (const QString& candidate : fuzzy)
        if (pattern.match(candidate).hasMatch()) return candidate;
    return std::nullopt;
}

}  // namespace

QList<QStringList> Pictures::keynote(const QString& doc, const QList<QStringList>& names) {
    if (doc.isEmpty()) return {};
    QFileInfo info(doc);
    if (!info.exists()) return {};

    const QHash<QString, Candidate> table = info.isDir() ? packageCandidates(doc) : zipCandidates(doc);
    QStringList fuzzy;
    for (auto candidate = table.cbegin(); candidate != table.cend(); ++candidate)
        if (!candidate.key().toLower().contains(QStringLiteral("-small"))) fuzzy << candidate.key();
    std::sort(fuzzy.begin(), fuzzy.end());

    QList<QStringList> ids;
    for (const QStringList& slide : names) {
        QStringList found;
        for (const QString& name : slide) {
            if (name.isEmpty()) continue;
            std::optional<QString> key = table.contains(name) ? std::optional(name) : numbered(name, fuzzy);
            if (!key) continue;
            const Candidate candidate = table.value(*key);
            found << registerSource(candidate.fingerprint, candidate.source);
        }
        // An empty list is still appended, so the output stays aligned with `names` slide by
        // slide.
        ids << found;
    }
    return ids;
}

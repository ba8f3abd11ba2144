#include "presenters/PptxAlt.h"

#include "pictures/Pictures.h"
#include "pictures/Unzip.h"
#include "presenters/Tools.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace {

QRegularExpression dotAll(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
}

// The patterns compiled once. The paragraph and text-run openers are written
// "(?:>|\s[^>]*>)" rather than "(?:\s[^>]*)?>": the same matches, but PCRE2 then
// does not scan the same unclosed tag again from every "<a:p" inside it, which
// made a hostile title take minutes. A line break is also taken in the form
// PowerPoint writes, with its run properties inside: <a:br><a:rPr/></a:br>.
struct Patterns {
    QRegularExpression relationship = dotAll(QStringLiteral(R"re(<Relationship\b[^>]*>)re"));
    QRegularExpression relationshipId = dotAll(QStringLiteral(R"re(\bId="([^"]+)")re"));
    QRegularExpression relationshipTarget = dotAll(QStringLiteral(R"re(\bTarget="([^"]+)")re"));
    QRegularExpression slideId = dotAll(QStringLiteral(R"re(<p:sldId\b[^>]*\br:id="([^"]+)")re"));
    QRegularExpression described = dotAll(QStringLiteral(R"re(<p:(?:pic|graphicFrame)\b.*?</p:(?:pic|graphicFrame)>)re"));
    QRegularExpression description = dotAll(QStringLiteral(R"re(\bdescr="([^"]*)")re"));
    QRegularExpression bareFileName = QRegularExpression(
        QStringLiteral(R"re(^\S+\.(png|jpe?g|gif|tiff?|bmp|svg|emf|wmf|heic|webp)$)re"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    QRegularExpression picture = dotAll(QStringLiteral(R"re(<p:pic\b.*?</p:pic>)re"));
    QRegularExpression embedded = dotAll(QStringLiteral(R"re(\br:embed="([^"]+)")re"));
    QRegularExpression shape = dotAll(QStringLiteral(R"re(<p:sp\b.*?</p:sp>)re"));
    QRegularExpression titlePlaceholder = dotAll(QStringLiteral(R"re(<p:ph\b[^>]*\btype="(?:title|ctrTitle)")re"));
    QRegularExpression paragraph = dotAll(QStringLiteral(R"re(<a:p(?:>|\s[^>]*>).*?</a:p>)re"));
    QRegularExpression lineBreak = dotAll(QStringLiteral(R"re(<a:br\b[^>]*/>|<a:br\b[^>]*>.*?</a:br>)re"));
    QRegularExpression textRun = dotAll(QStringLiteral(R"re(<a:t(?:>|\s[^>]*>)([^<]*)</a:t>)re"));
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

const QString externalMarker = QStringLiteral(R"re(TargetMode="External")re");
const QString lineBreakRun = QStringLiteral("<a:t>&#10;</a:t>");

// A match that PCRE2 gives up on (its match limit) ends the list there.
QStringList all(const QString& text, const QRegularExpression& pattern, int group) {
    QStringList found;
    if (!pattern.isValid()) return found;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        if (match.capturedStart(group) >= 0) found << match.captured(group);
    }
    return found;
}

std::optional<QString> first(const QString& text, const QRegularExpression& pattern, int group) {
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        if (match.capturedStart(group) >= 0) return match.captured(group);
    }
    return std::nullopt;
}

// Relationship id → target.
QHash<QString, QString> relationships(const QString& text, bool leaveOutExternal) {
    const Patterns& p = patterns();
    QHash<QString, QString> targets;
    for (const QString& element : all(text, p.relationship, 0)) {
        if (leaveOutExternal && element.contains(externalMarker)) continue;
        std::optional<QString> id = first(element, p.relationshipId, 1);
        std::optional<QString> target = first(element, p.relationshipTarget, 1);
        if (id && target) targets.insert(*id, *target);
    }
    return targets;
}

QString folderOf(const QString& part) {
    qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// A relationship's target from a part in `folder`: "../media/image3.png" from
// ppt/slides is ppt/media/image3.png.
QString resolve(const QString& folder, const QString& target) {
    if (target.startsWith(u'/')) return target.mid(1);
    QStringList components = folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString& component : target.split(u'/', Qt::SkipEmptyParts)) {
        if (component == QStringLiteral("..")) {
            if (!components.isEmpty()) components.removeLast();
        } else if (component != QStringLiteral(".")) {
            components << component;
        }
    }
    return components.join(u'/');
}

struct SlideEntry {
    QString alts;
    QStringList images;
    QString title;
};

QString descriptions(const QString& part) {
    const Patterns& p = patterns();
    QStringList kept;
    for (const QString& element : all(part, p.described, 0)) {
        std::optional<QString> description = first(element, p.description, 1);
        if (!description) continue;
        QString text = PptxAlt::decode(*description);
        // "image1.png" is a file name PowerPoint filled in, not a description.
        if (!text.isEmpty() && !p.bareFileName.match(text).hasMatch()) kept << text;
    }
    return kept.join(u'\n');
}

QStringList pictureIds(const QString& deck, const QString& partPath, const QString& part,
                       const QString& relationshipsText, const QHash<QString, QString>& listing) {
    const Patterns& p = patterns();
    const QHash<QString, QString> targets = relationships(relationshipsText, true);
    const QString folder = folderOf(partPath);
    QStringList ids;
    for (const QString& picture : all(part, p.picture, 0)) {
        std::optional<QString> id = first(picture, p.embedded, 1);
        if (!id || !targets.contains(*id)) continue;
        QString member = resolve(folder, targets.value(*id));
        if (!Pictures::isPicture(member) || !listing.contains(member)) continue;
        ids << Pictures::registerSource(listing.value(member), PictureSource{deck, member, "fig.image", false});
    }
    return ids;
}

QString title(const QString& part) {
    const Patterns& p = patterns();
    QRegularExpressionMatchIterator shapes = p.shape.globalMatch(part);
    while (shapes.hasNext()) {
        QString shape = shapes.next().captured(0);
        if (!p.titlePlaceholder.match(shape).hasMatch()) continue;
        QStringList paragraphs;
        for (QString paragraph : all(shape, p.paragraph, 0)) {
            paragraph.replace(p.lineBreak, lineBreakRun);
            QString text;
            for (const QString& run : all(paragraph, p.textRun, 1))
                text += run == QStringLiteral("&#10;") ? QStringLiteral("\n") : PptxAlt::decode(run);
            if (!text.isEmpty()) paragraphs << text;
        }
        return paragraphs.join(u'\n');
    }
    return {};
}

struct Cached {
    QString path;
    Date modified;
    PptxAlt::File file;
};

std::optional<Cached>& cache() {
    static std::optional<Cached> last;
    return last;
}

}  // namespace

QString PptxAlt::unzip(const QString& zip, const QString& member) {
    return QString::fromUtf8(Unzip::member(zip, member, Unzip::textLimit));
}

QStringList PptxAlt::matches(const QString& text, const QString& pattern, int group) {
    return all(text, dotAll(pattern), group);
}

QString PptxAlt::decode(const QString& text) {
    QString decoded = text;
    decoded.replace(QStringLiteral("&#10;"), QStringLiteral("\n"))
        .replace(QStringLiteral("&#xA;"), QStringLiteral("\n"))
        .replace(QStringLiteral("&#xa;"), QStringLiteral("\n"))
        .replace(QStringLiteral("&#13;"), QString())
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return decoded.trimmed();
}

PptxAlt::File PptxAlt::read(const QString& path) {
    static const QSet<QString> decks{"pptx", "pptm", "ppsx", "ppsm", "potx"};
    if (!decks.contains(QFileInfo(path).suffix().toLower())) return File();

    const Date modified = modificationDate(path);
    if (cache() && cache()->path == path && cache()->modified == modified) return cache()->file;

    const QHash<QString, QString> listing = Pictures::zipMembers(path);
    // Members that the listing lacks are not asked for: unzip would give nothing,
    // and a hostile slide list naming thousands of parts costs no runs.
    auto part = [&](const QString& member) { return listing.contains(member) ? unzip(path, member) : QString(); };

    const QString presentation = part(QStringLiteral("ppt/presentation.xml"));
    const QHash<QString, QString> slides = relationships(part(QStringLiteral("ppt/_rels/presentation.xml.rels")), false);

    File file;
    QHash<QString, SlideEntry> read;  // a part named twice is read once
    for (const QString& id : all(presentation, patterns().slideId, 1)) {
        SlideEntry entry;
        if (slides.contains(id)) {
            const QString target = slides.value(id);
            const QString slidePart = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("ppt/") + target;
            if (read.contains(slidePart)) {
                entry = read.value(slidePart);
            } else {
                const QString xml = part(slidePart);
                const QString folder = folderOf(slidePart);
                const QString rels = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") +
                                     slidePart.section(u'/', -1) + QStringLiteral(".rels");
                entry.alts = descriptions(xml);
                entry.images = pictureIds(path, slidePart, xml, part(rels), listing);
                entry.title = title(xml);
                read.insert(slidePart, entry);
            }
        }
        file.alts << entry.alts;
        file.images << entry.images;
        file.titles << entry.title;
    }

    cache() = Cached{path, modified, file};
    return file;
}

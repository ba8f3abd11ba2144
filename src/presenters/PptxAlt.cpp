/*
 * Reads a PowerPoint deck archive directly: the slide list from presentation.xml and its
 * relationships, then for each slide its picture descriptions, the pictures it embeds (registered
 * with Pictures) and its title placeholder text. read() resolves slide ids to parts and hands
 * every slide part and its relationships part to Parts. Parts fetches them from the archive in
 * batches through unzip(). Each part is then parsed with regular expressions, not an XML parser.
 * Results line up with presentation.xml's slide order, one entry per listed id, and the last
 * file's result is cached by path and modification date.
 */
#include "presenters/PptxAlt.h"

#include "pictures/Pictures.h"
#include "pictures/Unzip.h"
#include "presenters/Tools.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// With the dot matching line ends, an element that spans several lines is still matched whole.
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
    // Pictures and graphic frames alike; the lazy ".*?" ends each match at the first closing tag
    // of either kind.
    QRegularExpression described = dotAll(QStringLiteral(R"re(<p:(?:pic|graphicFrame)\b.*?</p:(?:pic|graphicFrame)>)re"));
    QRegularExpression description = dotAll(QStringLiteral(R"re(\bdescr="([^"]*)")re"));
    // The whole text must be one run of non-space characters ending in a picture extension, in any
    // case: "logo.PNG" matches, "my logo.png" does not.
    QRegularExpression bareFileName = QRegularExpression(
        QStringLiteral(R"re(^\S+\.(png|jpe?g|gif|tiff?|bmp|svg|emf|wmf|heic|webp)$)re"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    QRegularExpression picture = dotAll(QStringLiteral(R"re(<p:pic\b.*?</p:pic>)re"));
    QRegularExpression embedded = dotAll(QStringLiteral(R"re(\br:embed="([^"]+)")re"));
    QRegularExpression shape = dotAll(QStringLiteral(R"re(<p:sp\b.*?</p:sp>)re"));
    QRegularExpression titlePlaceholder = dotAll(QStringLiteral(R"re(<p:ph\b[^>]*\btype="(?:title|ctrTitle)")re"));
    QRegularExpression paragraph = dotAll(QStringLiteral(R"re(<a:p(?:>|\s[^>]*>).*?</a:p>)re"));
    // Takes both the self-closing form and the form with content.
    QRegularExpression lineBreak = dotAll(QStringLiteral(R"re(<a:br\b[^>]*/>|<a:br\b[^>]*>.*?</a:br>)re"));
    // Captures only runs whose text holds no nested tag.
    QRegularExpression textRun = dotAll(QStringLiteral(R"re(<a:t(?:>|\s[^>]*>)([^<]*)</a:t>)re"));
};

// A function-local static, so the patterns are compiled on first use and shared afterwards.
const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

const QString externalMarker = QStringLiteral(R"re(TargetMode="External")re");
// Each line break is rewritten into a text run holding this entity, so title() can tell it from
// ordinary text when it reads the runs.
const QString lineBreakRun = QStringLiteral("<a:t>&#10;</a:t>");

// A match that PCRE2 gives up on (its match limit) ends the list there.
QStringList all(const QString& text, const QRegularExpression& pattern, int group) {
    // A match whose group did not take part (capturedStart < 0) adds nothing, and an invalid
    // pattern gives an empty list.
    QStringList found;
    if (!pattern.isValid()) return found;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        if (match.capturedStart(group) >= 0) found << match.captured(group);
    }
    return found;
}

// The first match whose group took part, or nothing.
std::optional<QString> first(const QString& text, const QRegularExpression& pattern, int group) {
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        QRegularExpressionMatch match = it.next();
        if (match.capturedStart(group) >= 0) return match.captured(group);
    }
    return std::nullopt;
}

// "ppt/slides/slide1.xml" gives "ppt/slides"; a name with no slash gives an empty folder.
QString folderOf(const QString& part) {
    qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// A relationship's target from a part in `folder`: "../media/image3.png" from
// ppt/slides is ppt/media/image3.png.
QString resolve(const QString& folder, const QString& target) {
    // A leading slash is relative to the archive root, not to the folder.
    if (target.startsWith(u'/')) return target.mid(1);
    QStringList components = folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString& component : target.split(u'/', Qt::SkipEmptyParts)) {
        if (component == QStringLiteral("..")) {
            // A ".." above the root is dropped: "../../x" from "ppt" gives "x".
            if (!components.isEmpty()) components.removeLast();
        } else if (component != QStringLiteral(".")) {
            components << component;
        }
    }
    return components.join(u'/');
}

// One slide's result, kept per slide part in read() so a part listed twice is parsed once.
struct SlideEntry {
    QString alts;
    QStringList images;
    QString title;
};

// Registers only pictures whose r:embed id resolves, through an internal relationship, to a member
// the listing holds and Pictures accepts as a picture; the ids come back in the order the pictures
// appear in the part.
QStringList pictureIds(const QString& deck, const QString& partPath, const QString& part,
                       const QString& relationshipsText, const QHash<QString, QString>& listing) {
    const Patterns& p = patterns();
    // true leaves out external targets, which are not members of the archive.
    const QHash<QString, QString> targets = PptxAlt::relationships(relationshipsText, true);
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

// The parts that the slides need, fetched ahead in the order they are asked
// for, one unzip run at a time of up to `textLimit` listed bytes: few runs, and a
// deck of many large parts is never held whole.
class Parts {
public:
    // Each member is indexed once, in first-asked order; the listed length is clamped to
    // 0..textLimit + 1, so a huge or negative value cannot overflow the running sum and any
    // over-limit member counts as just over.
    Parts(const QString& deck, const QHash<QString, QString>& listing, const QStringList& needed) : deck(deck) {
        // Members that the listing lacks are not asked for: unzip would give nothing,
        // and a hostile slide list naming thousands of parts costs no runs.
        for (const QString& member : needed) {
            if (!listing.contains(member) || index.contains(member)) continue;
            index.insert(member, order.size());
            order << member;
            // The second field of the listing value; text that does not parse gives 0.
            const qint64 listed = listing.value(member).section(u' ', 1).toLongLong();  // "CRC32 length"
            lengths << qBound(qint64(0), listed, Unzip::textLimit + 1);
        }
    }

    // A member outside the current batch starts a new batch at that member, so asking in
    // constructor order costs one fetch per batch; an unknown member gives an empty text.
    QString text(const QString& member) {
        auto at = index.constFind(member);
        if (at == index.cend()) return {};
        if (*at < start || *at >= end) fetch(*at);
        return texts.value(member);
    }

private:
    // Characters of member names for one run, well within any system's argument limit.
    static constexpr qsizetype namesPerRun = qsizetype(1) << 16;

    // The old batch is dropped first, so at most one batch of texts is held. The batch always
    // takes `from` itself, then grows until the byte or name limit is passed, and the member that
    // passes it starts the next batch: if two members sum exactly to textLimit and a third has
    // length 1, the first batch holds two members.
    void fetch(qsizetype from) {
        texts.clear();
        qint64 bytes = 0;
        qsizetype characters = 0;
        for (start = end = from; end < order.size(); ++end) {
            bytes += lengths[end];
            characters += order[end].size();
            if (end > start && (bytes > Unzip::textLimit || characters > namesPerRun)) break;
        }
        texts = PptxAlt::unzip(deck, order.mid(start, end - start));
    }

    const QString deck;
    QStringList order;
    QList<qint64> lengths;
    QHash<QString, qsizetype> index;
    // A half-open range [start, end) of `order`.
    qsizetype start = 0, end = 0;  // the members of `order` now in `texts`
    QHash<QString, QString> texts;
};

// Targets in presentation.xml.rels are relative to ppt/: "slides/slide1.xml" gives
// "ppt/slides/slide1.xml".
QString slidePartOf(const QString& target) {
    return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("ppt/") + target;
}

// ppt/slides/slide7.xml → ppt/slides/_rels/slide7.xml.rels
QString relationshipsPartOf(const QString& part) {
    // A part with no folder gives "_rels/name.rels".
    const QString folder = folderOf(part);
    return (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") + part.section(u'/', -1) +
           QStringLiteral(".rels");
}

struct Cached {
    QString path;
    Date modified;
    PptxAlt::File file;
};

// A single entry: reading another deck replaces it.
std::optional<Cached>& cache() {
    static std::optional<Cached> last;
    return last;
}

}  // namespace

// Members the listing lacks and repeated names are dropped, and the rest are sorted into archive
// order. Each member whose listed CRC and length parse, with the length within textLimit, is read
// in one Unzip::members run. The others are read one at a time with Unzip::member, capped at
// textLimit. If the joint run gives nothing, its members also fall back to single reads.
QHash<QString, QString> PptxAlt::unzip(const QString& zip, const QStringList& members) {
    const QHash<QString, QString> listing = Pictures::zipMembers(zip);
    const QStringList order = Pictures::zipOrder(zip);
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < order.size(); ++i) position.insert(order[i], i);

    QStringList wanted;
    QSet<QString> seen;
    for (const QString& member : members) {
        if (!listing.contains(member) || seen.contains(member)) continue;
        seen.insert(member);
        wanted << member;
    }
    // unzip writes the members in the archive's order, whatever order they are asked in.
    std::sort(wanted.begin(), wanted.end(),
              [&](const QString& a, const QString& b) { return position.value(a) < position.value(b); });

    QList<Unzip::Listed> together;
    QStringList alone;
    for (const QString& member : wanted) {
        const QString value = listing.value(member);  // "CRC32 length"
        bool crcRead = false, lengthRead = false;
        // The CRC is read as hexadecimal; a field that does not parse sends the member to the
        // single reads.
        const Unzip::Listed listed{member, value.section(u' ', 0, 0).toUInt(&crcRead, 16),
                                   value.section(u' ', 1).toLongLong(&lengthRead)};
        // A member listed as too large is left to the run that stops past the limit.
        if (crcRead && lengthRead && listed.length <= Unzip::textLimit)
            together << listed;
        else
            alone << member;
    }

    QHash<QString, QByteArray> bytes;
    const std::optional<QList<QByteArray>> read =
        together.isEmpty() ? std::nullopt : Unzip::members(zip, together);
    for (qsizetype i = 0; i < together.size(); ++i) {
        if (read) bytes.insert(together[i].name, read->at(i));
        else alone << together[i].name;
    }
    for (const QString& member : alone) bytes.insert(member, Unzip::member(zip, member, Unzip::textLimit));

    QHash<QString, QString> texts;
    // Bytes are decoded as UTF-8; invalid sequences become replacement characters rather than
    // errors.
    for (auto it = bytes.cbegin(); it != bytes.cend(); ++it) texts.insert(it.key(), QString::fromUtf8(it.value()));
    return texts;
}

QStringList PptxAlt::matches(const QString& text, const QString& pattern, int group) {
    return all(text, dotAll(pattern), group);
}

// Carriage-return entities are removed, so "&#13;&#10;" becomes a single line feed.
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

QHash<QString, QString> PptxAlt::relationships(const QString& text, bool leaveOutExternal) {
    const Patterns& p = patterns();
    QHash<QString, QString> targets;
    // A later element with the same id overwrites the earlier target.
    for (const QString& element : all(text, p.relationship, 0)) {
        if (leaveOutExternal && element.contains(externalMarker)) continue;
        std::optional<QString> id = first(element, p.relationshipId, 1);
        std::optional<QString> target = first(element, p.relationshipTarget, 1);
        if (id && target) targets.insert(*id, *target);
    }
    return targets;
}

QStringList PptxAlt::slideIds(const QString& presentation) { return all(presentation, patterns().slideId, 1); }

// An element without a descr attribute, or one that is empty after decoding, adds nothing.
QString PptxAlt::descriptions(const QString& part) {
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

// The first shape with a title or centred-title placeholder decides the result, even when its text
// is empty. Line breaks become the entity run before the runs are read, so
// "<a:t>A</a:t><a:br/><a:t>B</a:t>" gives "A\nB".
QString PptxAlt::title(const QString& part) {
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

// Files without a deck suffix get an empty File, with no slides.
PptxAlt::File PptxAlt::read(const QString& path) {
    static const QSet<QString> decks{"pptx", "pptm", "ppsx", "ppsm", "potx"};
    if (!decks.contains(QFileInfo(path).suffix().toLower())) return File();

    const Date modified = modificationDate(path);
    // A hit returns the cached result without opening the archive.
    if (cache() && cache()->path == path && cache()->modified == modified) return cache()->file;

    const QHash<QString, QString> listing = Pictures::zipMembers(path);
    const QString presentationPart = QStringLiteral("ppt/presentation.xml");
    const QString presentationRelationships = QStringLiteral("ppt/_rels/presentation.xml.rels");
    const QHash<QString, QString> top = unzip(path, {presentationPart, presentationRelationships});
    // false keeps every target; a slide target is never external.
    const QHash<QString, QString> slides = relationships(top.value(presentationRelationships), false);
    const QStringList ids = slideIds(top.value(presentationPart));

    QStringList needed;
    for (const QString& id : ids) {
        if (!slides.contains(id)) continue;
        const QString slidePart = slidePartOf(slides.value(id));
        // Each slide part is followed by its relationships part, which is the order the loop below
        // asks for them, so Parts fetches each batch once.
        needed << slidePart << relationshipsPartOf(slidePart);
    }
    Parts parts(path, listing, needed);

    File file;
    QHash<QString, SlideEntry> read;  // a part named twice is read once
    for (const QString& id : ids) {
        SlideEntry entry;
        // An id without a relationship still adds an empty entry, keeping each list indexed by
        // slide position.
        if (slides.contains(id)) {
            const QString slidePart = slidePartOf(slides.value(id));
            if (read.contains(slidePart)) {
                entry = read.value(slidePart);
            } else {
                const QString xml = parts.text(slidePart);
                entry.alts = descriptions(xml);
                entry.images = pictureIds(path, slidePart, xml, parts.text(relationshipsPartOf(slidePart)), listing);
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

/*
 * Tests PptxAlt, which reads a zipped deck into per-slide titles, picture alt texts and picture
 * ids, as well as its entity decoding, pattern matching and batched unzip. The helpers write
 * presentation.xml, the relationship files and the slide XML by hand and zip them with Files::zip,
 * so each test decides which parts, relationships and media exist. Slides follow the order of
 * presentation.xml's slide-id list, and each slide's pictures resolve through its own
 * relationships part to media members. A member's id is Pictures::sha1 of its entry in the zip
 * listing. Files::UnzipStandIn counts unzip runs, which lets the tests check how members are
 * fetched and when a deck is read again.
 */
#include "presenters/PptxAlt.h"

#include "pictures/Pictures.h"
#include "pictures/Unzip.h"
#include "support/Files.h"
#include "support/Images.h"
#include "support/Printers.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// A .pptx made of hand-written XML.
QByteArray presentation(const QStringList& relationshipIds) {
    // Slide ids count up from 256 in list order; only their relationship ids matter to the reader.
    QString list;
    int id = 256;
    for (const QString& rid : relationshipIds) list += QStringLiteral("<p:sldId id=\"%1\" r:id=\"%2\"/>").arg(id++).arg(rid);
    // rId1 is taken by the slide master, which is why makeDeck numbers the slides' relationships
    // from rId2.
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:presentation xmlns:p=\"p\" "
            "xmlns:r=\"r\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>\n"
            "<p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>")
        .toUtf8();
}

// An optional third entry is added as a raw attribute, for example an external TargetMode.
QByteArray relationships(const QList<QStringList>& entries) {
    QString xml = "<?xml version=\"1.0\"?>\n<Relationships xmlns=\"r\">";
    for (const QStringList& e : entries)
        xml += QStringLiteral("<Relationship Id=\"%1\" Type=\"t\" Target=\"%2\"%3/>\n")
                   .arg(e[0], e[1], e.size() > 2 ? " " + e[2] : QString());
    return (xml + "</Relationships>").toUtf8();
}

// The descr attribute is the alt text, and r:embed names the relationship that leads to the
// picture's media.
QString picture(const QString& descr, const QString& embed) {
    return QStringLiteral("<p:pic>\n<p:nvPicPr><p:cNvPr id=\"4\" name=\"Picture 3\" descr=\"%1\"/><p:cNvPicPr/><p:nvPr/>"
                          "</p:nvPicPr>\n<p:blipFill><a:blip r:embed=\"%2\"/></p:blipFill>\n</p:pic>")
        .arg(descr, embed);
}

// A graphic frame has a description but no blip, so it adds alt text but no picture.
QString frame(const QString& descr) {
    return QStringLiteral("<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"Chart\" descr=\"%1\"/>"
                          "</p:nvGraphicFramePr></p:graphicFrame>")
        .arg(descr);
}

// The placeholder markup goes inside nvPr; an empty one makes an untitled text box.
QString shape(const QString& placeholder, const QString& paragraphs) {
    return QStringLiteral("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Shape\"/><p:cNvSpPr/><p:nvPr>%1</p:nvPr></p:nvSpPr>"
                          "<p:txBody><a:bodyPr/>\n%2\n</p:txBody></p:sp>")
        .arg(placeholder, paragraphs);
}

QString slide(const QString& body) {
    return "<?xml version=\"1.0\"?>\n<p:sld xmlns:a=\"a\" xmlns:p=\"p\" xmlns:r=\"r\"><p:cSld><p:spTree>\n" + body +
           "\n</p:spTree></p:cSld></p:sld>";
}

const QString titlePlaceholder = "<p:ph type=\"title\"/>";

QString deckPath(const QString& name = "deck.pptx") { return Files::path("decks/" + name); }

// A deck of the given slide parts, listed in order as rId2, rId3, …
QString makeDeck(const QString& path, const QStringList& slides, const QList<QList<QStringList>>& slideRelationships,
                 const Files::Members& more = {}) {
    // For slide i (counting from 0), makeDeck writes relationship rId(i+2) and member
    // slide(i+1).xml; for example, the second slide is rId3 and ppt/slides/slide2.xml.
    QStringList ids;
    QList<QStringList> rels{{"rId1", "slideMasters/slideMaster1.xml"}};
    Files::Members members;
    for (int i = 0; i < slides.size(); ++i) {
        QString rid = QStringLiteral("rId%1").arg(i + 2);
        ids << rid;
        rels << QStringList{rid, QStringLiteral("slides/slide%1.xml").arg(i + 1)};
        members << qMakePair(QStringLiteral("ppt/slides/slide%1.xml").arg(i + 1), slides[i].toUtf8());
        // Slides beyond slideRelationships get no relationships part, so their pictures resolve to
        // nothing.
        if (i < slideRelationships.size())
            members << qMakePair(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(i + 1),
                                 relationships(slideRelationships[i]));
    }
    // The extra members, usually media, are appended after the presentation parts.
    members << qMakePair(QStringLiteral("ppt/presentation.xml"), presentation(ids))
            << qMakePair(QStringLiteral("ppt/_rels/presentation.xml.rels"), relationships(rels)) << more;
    return Files::zip(path, members);
}

QString idOf(const QString& deck, const QString& member) {
    // Computes an id the same way the reader must, from the member's listing entry, so
    // expectations do not hard-code hashes.
    return Pictures::sha1(Pictures::zipMembers(deck).value(member).toUtf8());
}

TEST(PptxAlt, DecodesEntitiesInOrder) {
    // &amp; is decoded after the other entities, so &amp;lt; gives the text &lt; and not <.
    // Newline references, decimal and hex, become newlines, a carriage return before a newline is
    // dropped, the result is trimmed, and the é references stay as written.
    const QList<QPair<QString, QString>> cases = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
        {"&lt;b&gt; &quot;q&quot; &apos;a&apos;", "<b> \"q\" 'a'"},
        {"one&#10;two&#xA;three&#xa;four", "one\ntwo\nthree\nfour"},
        {"car&#13;&#10;bus", "car\nbus"},
        {"  &#10;padded &#10; ", "padded"},
        {"&#233;t&#xE9;", "&#233;t&#xE9;"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(PptxAlt::decode(text), expected) << text.toStdString();
}

TEST(PptxAlt, MatchesGiveOneGroupOfEveryMatchAcrossLines) {
    // The dot matches newlines too, so a group can span lines; only the given group of each match
    // is kept.
    EXPECT_EQ(PptxAlt::matches("<a>1\n2</a><a>3</a>", "<a>(.*?)</a>", 1), (QStringList{"1\n2", "3"}));
    // A group that takes no part in the match adds no entry.
    EXPECT_EQ(PptxAlt::matches("ab", "(x)?b", 1), QStringList());
    // An invalid pattern gives an empty list instead of an error.
    EXPECT_EQ(PptxAlt::matches("ab", "(", 0), QStringList());
}

TEST(PptxAlt, OnlyDeckFilesAreRead) {
    const QString slideXml = slide(shape(titlePlaceholder, "<a:p><a:r><a:t>Hello</a:t></a:r></a:p>"));
    // The extension check ignores case, as Deck.PPTX shows, and covers show, macro and template
    // decks.
    for (const QString name : {"Deck.PPTX", "show.ppsx", "macro.pptm", "show.ppsm", "template.potx"}) {
        PptxAlt::File file = PptxAlt::read(makeDeck(deckPath(name), {slideXml}, {}));
        EXPECT_EQ(file.titles, QStringList{"Hello"}) << name.toStdString();
    }
    for (const QString name : {"deck.key", "deck.ppt", "deck.pdf", "deck"}) {
        // The same valid content under any other name reads as an empty File.
        EXPECT_EQ(PptxAlt::read(makeDeck(deckPath(name), {slideXml}, {})), PptxAlt::File()) << name.toStdString();
    }
}

TEST(PptxAlt, ReadsDescriptionsPicturesAndTitlesPerSlide) {
    // The first slide's title has four paragraphs. Runs within a paragraph join, a:br becomes a
    // newline and the empty paragraph is dropped. " half" is trimmed despite xml:space, giving
    // "Secondhalf", and &amp;amp; decodes once to &amp;.
    const QString first = slide(
        shape(titlePlaceholder,
              "<a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en\"/><a:t>First</a:t></a:r><a:br><a:rPr/></a:br>"
              "<a:r><a:t>line &amp;amp; more</a:t></a:r></a:p>\n<a:p><a:endParaRPr/></a:p>"
              "<a:p><a:r><a:t>Second</a:t></a:r><a:r><a:t xml:space=\"preserve\"> half</a:t></a:r></a:p>"
              "<a:p><a:r><a:t>Last</a:t></a:r><a:br/><a:r><a:t>word</a:t></a:r></a:p>") +
        picture("A red car", "rId2") + picture("image1.png", "rId2") + picture("IMG_0042.JPG", "rId3") +
        picture("photo of car.png", "rId4") + picture("&amp;lt;b&amp;gt; &quot;bold&quot;", "rId5") +
        picture("", "rId6") + picture("  ", "rId2") + frame("Sales by quarter") + "<p:pic><a:blip/></p:pic>");
    // rId3 is external, rId4 leads to an .emf, rId5 to a member the zip lacks, and rId6 is an
    // absolute path from the package root.
    const QList<QStringList> firstRels = {
        {"rId2", "../media/image1.png"},
        {"rId3", "http://example.com/linked.png", "TargetMode=\"External\""},
        {"rId4", "../media/image2.emf"},
        {"rId5", "../media/gone.png"},
        {"rId6", "/ppt/media/photo 3.JPEG"},
    };
    const QString second = slide(shape("", "<a:p><a:r><a:t>Only a text box</a:t></a:r></a:p>") +
                                 picture("Logo", "rId2"));
    const QString third = slide(shape("", "<a:p><a:r><a:t>Body first</a:t></a:r></a:p>") +
                                shape("<p:ph type=\"ctrTitle\"/>", "<a:p><a:r><a:t>Centred</a:t></a:r></a:p>"));
    const Files::Members media = {{"ppt/media/image1.png", "png bytes"},
                                  {"ppt/media/image2.emf", "emf bytes"},
                                  {"ppt/media/photo 3.JPEG", "jpeg bytes"}};
    const QString deck = makeDeck(deckPath(), {first, second, third}, {firstRels, {{"rId2", "../media/image1.png"}}}, media);

    PptxAlt::File file = PptxAlt::read(deck);

    const QString car = idOf(deck, "ppt/media/image1.png"), photo = idOf(deck, "ppt/media/photo 3.JPEG");
    // Blank descriptions add nothing, and image1.png and IMG_0042.JPG do not appear while "photo
    // of car.png" does; the chart frame's description is kept.
    EXPECT_EQ(file.alts, (QStringList{"A red car\nphoto of car.png\n&lt;b&gt; \"bold\"\nSales by quarter", "Logo", ""}));
    // The ids come from the pictures in order: car, car from the file-named picture, photo through
    // the absolute rId6, and car for the blank one. The external, .emf and missing targets and the
    // bare blip add none.
    EXPECT_EQ(file.images, (QList<QStringList>{{car, car, photo, car}, {car}, {}}));
    // The second slide has no title placeholder, so its title is empty, and a ctrTitle counts as a
    // title even after a body shape.
    EXPECT_EQ(file.titles, (QStringList{"First\nline &amp; more\nSecondhalf\nLast\nword", "", "Centred"}));
    // Reading the deck registers each id's source: the deck, the member and its kind.
    EXPECT_EQ(Pictures::source(car), (PictureSource{deck, "ppt/media/image1.png", "fig.image", false}));
    EXPECT_EQ(Pictures::source(photo), (PictureSource{deck, "ppt/media/photo 3.JPEG", "fig.image", false}));
}

TEST(PptxAlt, SlideIdWithoutTargetKeepsItsPlace) {
    const QString deck = Files::zip(deckPath(), {
        {"ppt/presentation.xml", presentation({"rId2", "rId9", "rId3"})},
        {"ppt/_rels/presentation.xml.rels", relationships({{"rId2", "slides/slide1.xml"}, {"rId3", "/ppt/slides/slide2.xml"}})},
        {"ppt/slides/slide1.xml", slide(shape(titlePlaceholder, "<a:p><a:r><a:t>One</a:t></a:r></a:p>")).toUtf8()},
        {"ppt/slides/slide2.xml", slide(shape(titlePlaceholder, "<a:p><a:r><a:t>Two</a:t></a:r></a:p>")).toUtf8()},
    });
    PptxAlt::File file = PptxAlt::read(deck);
    // rId9 has no relationship, so its slide reads as empty but keeps the middle place; the
    // absolute target of rId3 still resolves.
    EXPECT_EQ(file.titles, (QStringList{"One", "", "Two"}));
    EXPECT_EQ(file.alts, (QStringList{"", "", ""}));
    EXPECT_EQ(file.images, (QList<QStringList>{{}, {}, {}}));
}

TEST(PptxAlt, UnchangedFileIsReadOnceAndAChangedOneAgain) {
    Files::UnzipStandIn unzip;
    auto titled = [](const QString& title) {
        return slide(shape(titlePlaceholder, "<a:p><a:r><a:t>" + title + "</a:t></a:r></a:p>"));
    };
    const QString deck = makeDeck(deckPath(), {titled("Before")}, {});
    // Fixed stamps make the rewrite below differ in modification time, whatever the speed of the
    // test run.
    Files::touch(deck, QDateTime::fromSecsSinceEpoch(1700000000));

    EXPECT_EQ(PptxAlt::read(deck).titles, QStringList{"Before"});
    const int firstRuns = unzip.runs();
    EXPECT_GT(firstRuns, 0);
    EXPECT_EQ(PptxAlt::read(deck).titles, QStringList{"Before"});
    // The second read of the unchanged file runs unzip no more times.
    EXPECT_EQ(unzip.runs(), firstRuns);

    makeDeck(deck, {titled("After"), titled("Added")}, {});
    Files::touch(deck, QDateTime::fromSecsSinceEpoch(1700000100));
    EXPECT_EQ(PptxAlt::read(deck).titles, (QStringList{"After", "Added"}));
    EXPECT_GT(unzip.runs(), firstRuns);
}

TEST(PptxAlt, MemberNamesAreNotWildcards) {
    // "slide[1].xml" read as a pattern would be "slide1.xml".
    const QString deck = Files::zip(deckPath("Talk [v2].pptx"), {
        {"ppt/presentation.xml", presentation({"rId2"})},
        {"ppt/_rels/presentation.xml.rels", relationships({{"rId2", "slides/slide[1].xml"}})},
        {"ppt/slides/slide[1].xml", slide(shape(titlePlaceholder, "<a:p><a:r><a:t>Bracketed</a:t></a:r></a:p>")).toUtf8()},
        {"ppt/slides/slide1.xml", slide(shape(titlePlaceholder, "<a:p><a:r><a:t>Plain</a:t></a:r></a:p>")).toUtf8()},
    });
    // A file that the deck's own name matches as a pattern stands beside it.
    makeDeck(deckPath("Talk 2.pptx"), {slide(shape(titlePlaceholder, "<a:p><a:r><a:t>Other deck</a:t></a:r></a:p>"))}, {});
    // Only the literally named member is read, and the deck's own bracketed name does not pick up
    // Talk 2.pptx.
    EXPECT_EQ(PptxAlt::read(deck).titles, QStringList{"Bracketed"});
}

// "slide[1].xml" or "x*.xml" read as a pattern would pull in "slide1.xml" or "xy.xml" too.
TEST(PptxAlt, UnzipTakesMembersTogetherByTheirLiteralNames) {
    const QString zip = Files::zip(Files::path("members.zip"), {
        {"ppt/slide1.xml", "plain"}, {"ppt/slide[1].xml", "bracketed"}, {"ppt/xy.xml", "xy"}, {"ppt/x*.xml", "star"},
        {"ppt/a b.xml", "with a blank"}, {"-dash.xml", "dash"}, {"ppt/empty.xml", ""}});
    Files::UnzipStandIn unzip;
    // Reads the listing, which PptxAlt::unzip uses to cut the joint output into members by their
    // lengths.
    Pictures::zipMembers(zip);

    const QHash<QString, QString> expected{{"ppt/x*.xml", "star"}, {"ppt/empty.xml", ""}, {"-dash.xml", "dash"},
                                           {"ppt/slide[1].xml", "bracketed"}, {"ppt/a b.xml", "with a blank"}};
    // A missing member is left out, a repeated one appears once, an empty one maps to an empty
    // string, and a name starting with a dash is taken as a member.
    EXPECT_EQ(PptxAlt::unzip(zip, {"ppt/x*.xml", "ppt/empty.xml", "ppt/missing.xml", "-dash.xml", "ppt/slide[1].xml",
                                   "ppt/a b.xml", "ppt/x*.xml"}),
              expected);
    EXPECT_EQ(unzip.runs(), 2);  // the listing, then one run for all
}

// Cut at wrong lengths, the joint output would hand one member's bytes to another.
TEST(PptxAlt, UnzipReadsMembersOneByOneWhenTheListingIsWrong) {
    const QString zip = Files::zip(Files::path("members.zip"), {{"one.xml", "first"}, {"two.xml", "second!"}, {"three.xml", "third member"}});
    const QString trueListing = Pictures::zipMembers(zip).value("two.xml");
    // The members are 5, 7 and 12 bytes long. Swapping the first two keeps the total at 24, so
    // only the cut points are wrong.
    const QList<QPair<const char*, QString>> cases = {
        {"lengths swapped, the total right", "/one.xml$/s/^       5 /       7 /; /two.xml$/s/^       7 /       5 /"},
        {"a length too long", "/two.xml$/s/^       7 /      10 /"},
        {"a length too short", "/two.xml$/s/^       7 /       4 /"},
    };
    qint64 stamp = 1700000000;
    for (const auto& [what, edit] : cases) {
        // Only the verbose listing is edited; extraction runs the real unzip.
        Files::UnzipStandIn unzip(
            QStringLiteral("if [ \"$1\" = -v ]; then /usr/bin/unzip \"$@\" | sed '%1'; else exec /usr/bin/unzip \"$@\"; fi").arg(edit));
        // A new modification time for each case makes the listing be read again rather than reused
        // from the case before.
        Files::touch(zip, QDateTime::fromSecsSinceEpoch(++stamp));
        // Confirms the edited listing is in effect before checking that each member still gets its
        // own bytes.
        ASSERT_NE(Pictures::zipMembers(zip).value("two.xml"), trueListing) << what;

        const QHash<QString, QString> expected{{"one.xml", "first"}, {"two.xml", "second!"}, {"three.xml", "third member"}};
        EXPECT_EQ(PptxAlt::unzip(zip, {"one.xml", "two.xml", "three.xml"}), expected) << what;
    }
}

// Past one run's limit the parts come in several; a slide's relationships may
// then come in the run after its part.
TEST(PptxAlt, LargeDeckIsReadInSeveralRuns) {
    auto titled = [](const QString& title) {
        return slide(shape(titlePlaceholder, "<a:p><a:r><a:t>" + title + "</a:t></a:r></a:p>") + picture(title, "rId2"));
    };
    const QList<QStringList> rels = {{"rId2", "../media/image1.png"}};
    // Padding to 8 << 20 characters makes one large part; the XML is ASCII, so characters and
    // bytes count alike.
    const QString first = titled("One").leftJustified(8 << 20, u' ');
    // The first part, its relationships and the second part together fill exactly
    // Unzip::textLimit.
    const qsizetype relsLength = relationships(rels).size();
    // The first run ends right after the second part.
    const QString second = titled("Two").leftJustified(Unzip::textLimit - first.size() - relsLength, u' ');
    const QString deck = makeDeck(deckPath(), {first, second, titled("Three")}, {rels, rels, rels},
                                  {{"ppt/media/image1.png", "png bytes"}});
    Files::UnzipStandIn unzip;

    PptxAlt::File file = PptxAlt::read(deck);

    const QString id = idOf(deck, "ppt/media/image1.png");
    EXPECT_EQ(file.titles, (QStringList{"One", "Two", "Three"}));
    EXPECT_EQ(file.alts, (QStringList{"One", "Two", "Three"}));
    // Every slide still finds its picture, although the second slide's relationships came in the
    // run after its part.
    EXPECT_EQ(file.images, (QList<QStringList>{{id}, {id}, {id}}));
    EXPECT_EQ(unzip.runs(), 4);  // the listing, the presentation, two for the slides
}

}  // namespace

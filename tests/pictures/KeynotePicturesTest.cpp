/*
 * Tests Pictures::keynote, which matches the picture names reported for each slide against the
 * files in a Keynote document's Data folder, and returns for each slide the ids of the pictures
 * found. The document can be an unzipped package or a zip. A package picture's id is the SHA-1 of
 * its size, its modification time in seconds and its file name. package() stamps every file with
 * one time so that packageId can rebuild the expected id, and Pictures::source maps an id back to
 * the file it came from.
 */
#include "pictures/Pictures.h"

#include "support/Files.h"
#include "support/Printers.h"

#include <QDateTime>
#include <QDir>
#include <gtest/gtest.h>

namespace {

// 1700000000250 ms is 1700000000.25 s, which packageId writes with its fraction.
const QDateTime saved = QDateTime::fromMSecsSinceEpoch(1700000000250);

// A Keynote package whose "Data" folder holds the files, each saved at `saved`.
QString package(const QStringList& files) {
    const QString doc = Files::path("Talk.key");
    for (const QString& name : files) {
        QString file = Files::write(doc + "/Data/" + name, name.toUtf8());
        Files::touch(file, saved);
    }
    // Made even when files is empty, so a package without pictures still has a Data folder.
    QDir().mkpath(doc + "/Data");
    return doc;
}

// The id a package picture gets: size, seconds since 1970 and name.
QString packageId(const QString& name) {
    // Each file holds its own name, so its size is the name's UTF-8 length: shot-7.jpeg gives "11
    // 1700000000.25 shot-7.jpeg".
    return Pictures::sha1(QStringLiteral("%1 1700000000.25 %2").arg(name.toUtf8().size()).arg(name).toUtf8());
}

TEST(KeynotePictures, ReportedNamesAreFoundExactlyOrWithAnAddedNumber) {
    struct Case {
        const char* what;
        QStringList names;
        QStringList found;  // file names in Data
    };
    const QList<Case> cases = {
        {"a number added", {"photo.jpeg"}, {"photo-1234.jpeg"}},
        {"case ignored", {"PHOTO.JPEG"}, {"photo-1234.jpeg"}},
        {"exact name first", {"exact.png"}, {"exact.png"}},
        {"exact preview", {"photo-small-2.png"}, {"photo-small-2.png"}},
        {"previews not searched", {"photo-small.jpeg"}, {}},
        {"first in text order", {"pic.png"}, {"pic-10.png"}},
        {"brackets literal", {"b[1].png"}, {"b[1]-2.png"}},
        {"plus literal", {"a+.png"}, {}},
        {"no extension", {"shot"}, {}},
        {"empty stem", {".png"}, {}},
        {"not a picture", {"notes.txt"}, {}},
        {"one of three", {"", "missing.png", "shot.jpeg"}, {"shot-7.jpeg"}},
        {"order kept", {"shot.jpeg", "photo.jpeg", "shot.jpeg"}, {"shot-7.jpeg", "photo-1234.jpeg", "shot-7.jpeg"}},
    };
    // These are decoys for the cases: exact-3.png loses to exact.png, and pic-10.png sorts before
    // pic-2.png as text. b1-2.png and aaa-1.png would match only if brackets or plus were read as
    // patterns. photo-small-1234.jpeg, shot-9, -3.png and notes-1.txt must not be found.
    const QString doc = package({"photo-1234.jpeg", "photo-small-1234.jpeg", "shot-7.jpeg", "exact.png", "exact-3.png",
                                 "photo-small-2.png", "pic-2.png", "pic-10.png", "b[1]-2.png", "b1-2.png", "aaa-1.png",
                                 "shot-9", "-3.png", "notes-1.txt", "notes.txt"});
    QList<QStringList> names;
    for (const Case& c : cases) names << c.names;

    // Each case stands in for one slide, so ids[i] belongs to cases[i].
    const QList<QStringList> ids = Pictures::keynote(doc, names);

    ASSERT_EQ(ids.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QStringList expected;
        for (const QString& name : cases[i].found) expected << packageId(name);
        EXPECT_EQ(ids[i], expected) << cases[i].what;
    }
    EXPECT_EQ(Pictures::source(packageId("shot-7.jpeg")),
              (PictureSource{doc + "/Data/shot-7.jpeg", std::nullopt, "fig.image", false}));
}

TEST(KeynotePictures, WholeSecondsAreWrittenWithAFraction) {
    const QString doc = package({"shot-7.jpeg"});
    Files::touch(doc + "/Data/shot-7.jpeg", QDateTime::fromSecsSinceEpoch(1700000000));
    // A whole second is written as .0, and a trailing slash on the document path still finds the
    // package.
    EXPECT_EQ(Pictures::keynote(doc + "/", {{"shot.jpeg"}}),
              QList<QStringList>{{Pictures::sha1("11 1700000000.0 shot-7.jpeg")}});
}

TEST(KeynotePictures, ZippedDocumentsUseTheirDataMembers) {
    const QString doc = Files::zip(Files::path("Zipped.key"), {{"Data/shot-3.png", "shot"},
                                                               {"Data/sub/pic.png", "sub"},
                                                               {"data/low.png", "low"},
                                                               {"Data/notes.txt", "notes"},
                                                               {"Index/Document.iwa", "index"}});
    const QHash<QString, QString> listing = Pictures::zipMembers(doc);
    // Zip members get their ids from the listing line that zipMembers reports for them, not from a
    // file's size and time.
    auto id = [&](const QString& member) { return Pictures::sha1(listing.value(member).toUtf8()); };

    // Expects shot.png to find shot-3.png and sub/pic.png to find its exact member; low.png finds
    // nothing because it lies under data rather than Data, and notes.txt is not a picture.
    const QList<QStringList> ids = Pictures::keynote(doc, {{"shot.png", "sub/pic.png", "low.png"}, {"notes.txt"}, {}});

    EXPECT_EQ(ids, (QList<QStringList>{{id("Data/shot-3.png"), id("Data/sub/pic.png")}, {}, {}}));
    EXPECT_EQ(Pictures::source(id("Data/shot-3.png")), (PictureSource{doc, QStringLiteral("Data/shot-3.png"), "fig.image", false}));
}

TEST(KeynotePictures, NothingComesBackWithoutADocumentOrNames) {
    const QString doc = package({"shot-7.jpeg"});
    // No document, a missing one or no slides give an empty list, not one list per slide.
    EXPECT_EQ(Pictures::keynote("", {{"shot.jpeg"}}), QList<QStringList>());
    EXPECT_EQ(Pictures::keynote(Files::path("Gone.key"), {{"shot.jpeg"}, {}}), QList<QStringList>());
    EXPECT_EQ(Pictures::keynote(doc, {}), QList<QStringList>());
    // Not a zip: no candidates, one empty list per slide.
    const QString text = Files::write(Files::path("Plain.key"), "not a zip");
    EXPECT_EQ(Pictures::keynote(text, {{"shot.jpeg"}, {}}), (QList<QStringList>{{}, {}}));
}

}  // namespace

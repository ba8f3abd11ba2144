/*
 * Pins every AppleScript text the Keynote and PowerPoint presenters hold to an .applescript
 * fixture, comparing them after trailing line feeds are dropped. It also checks how handler texts
 * are joined from fixture pieces and how slide-N texts put their number in. Finally it checks
 * which data sets the two presenters apart and that neither starts with an export target, an OSA
 * variant or a rest.
 */
#include "platform/Clock.h"
#include "presenters/KeynoteScripts.h"
#include "presenters/PowerPointScripts.h"
#include "presenters/Presenter.h"
#include "support/Printers.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString fixture(const QString& name) {
    // A file that will not open fails the current test and yields an empty text, since readAll on
    // an unopened QFile returns nothing.
    QFile file(QStringLiteral(ORVANE_FIXTURES "/scripts/") + name + ".applescript");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Fixture files may end with any number of line feeds; comparisons ignore them on both sides.
QString withoutTrailingLineFeeds(QString text) {
    while (text.endsWith('\n')) text.chop(1);
    return text;
}

TEST(ScriptTexts, EveryScriptEqualsItsFixture) {
    Presenter k = makeKeynote(), p = makePowerPoint();
    ASSERT_TRUE(k.pictureScripts);
    ASSERT_EQ(p.pathScripts.size(), 2);
    const QList<QPair<QString, QString>> cases = {
        {"keynote-status", k.status},
        {"keynote-open", k.openName},
        {"keynote-slide", k.current},
        {"keynote-deck", k.deck},
        {"keynote-count", KeynoteScripts::count()},
        {"keynote-doc-path", k.pictureScripts->first},
        {"keynote-picture-names", k.pictureScripts->second},
        {"keynote-export", k.exportScript},
        {"powerpoint-status", p.status},
        {"powerpoint-open", p.openName},
        {"powerpoint-slide", p.current},
        {"powerpoint-deck", p.deck},
        {"powerpoint-count", PowerPointScripts::count()},
        {"powerpoint-path-file", p.pathScripts[0].second},
        {"powerpoint-path-folder", p.pathScripts[1].second},
        {"powerpoint-export", p.exportScript},
    };
    for (const auto& [file, text] : cases)
        EXPECT_EQ(withoutTrailingLineFeeds(text), withoutTrailingLineFeeds(fixture(file))) << file.toStdString();
}

TEST(ScriptTexts, HandlerVariantsJoinTheFixturePiecesExactly) {
    for (const Presenter& presenter : {makeKeynote(), makePowerPoint()}) {
        const QString prefix = presenter.app + "-handler-";
        for (bool notes : {true, false}) {
            for (bool hidden : {true, false}) {
                // The handler is head, then the notes piece or nothing, then the hidden piece or
                // nothing, then the tail, each followed by a line feed. A left-out piece therefore
                // still leaves its empty line.
                QString expected = fixture(prefix + "head") + "\n" + (notes ? fixture(prefix + "notes") : "") + "\n" +
                                   (hidden ? fixture(prefix + "hidden") : "") + "\n" + fixture(prefix + "tail") + "\n";
                EXPECT_EQ(presenter.handler(notes, hidden), expected)
                    << presenter.app.toStdString() << " notes " << notes << " hidden " << hidden;
            }
        }
    }
}

TEST(ScriptTexts, SlideNPutsTheNumberWhereTheFixtureHasThree) {
    for (const Presenter& presenter : {makeKeynote(), makePowerPoint()}) {
        const QString third = fixture(presenter.app + "-slide-3");
        for (int n : {1, 3, 9, 10, 123}) {
            // The fixture is the slide-3 script with the number set off by spaces, so only spaced
            // 3s change; for n = 123, " 3 " becomes " 123 ".
            QString expected = QString(third).replace(" 3 ", " " + QString::number(n) + " ");
            EXPECT_EQ(presenter.slideN(n), expected) << presenter.app.toStdString() << " " << n;
        }
    }
}

TEST(ScriptTexts, ThePresentersDifferOnlyInTheirData) {
    Presenter k = makeKeynote(), p = makePowerPoint();
    EXPECT_EQ(k.app, "keynote");
    EXPECT_EQ(k.bundleIDs, (QStringList{"com.apple.Keynote", "com.apple.iWork.Keynote"}));
    EXPECT_TRUE(k.pathScripts.isEmpty());
    EXPECT_FALSE(k.exportPDF);
    EXPECT_EQ(p.app, "powerpoint");
    EXPECT_EQ(p.bundleIDs, QStringList{"com.microsoft.Powerpoint"});
    EXPECT_EQ(p.pathScripts[0].first, "file");
    EXPECT_EQ(p.pathScripts[1].first, "folder");
    EXPECT_FALSE(p.pictureScripts);
    EXPECT_TRUE(p.exportPDF);
    // Neither presenter starts with an export target, an OSA variant or a rest.
    for (const Presenter* presenter : {&k, &p}) {
        EXPECT_FALSE(presenter->exportInto);
        EXPECT_FALSE(presenter->osaVariant);
        EXPECT_EQ(presenter->restUntil, Clock::longAgo);
    }
}

}  // namespace

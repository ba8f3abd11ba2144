/*
 * Checks that the texts about the computer, its location, the codes page and the move offer follow
 * the MachineWords in force. Each case sets the Mac or Linux words through setForTesting, then
 * reads them back from Place, HereView, CodesWeb, the watcher's report details and the alerts that
 * Install::offerMove raises. The report details come from a started WatcherHarness. A scope guard
 * clears both overrides afterwards. The second test pins which word set this build picks by
 * itself.
 */
#include "app/Install.h"
#include "platform/AppBundle.h"
#include "platform/MachineWords.h"
#include "rooms/CodesWeb.h"
#include "rooms/HereView.h"
#include "rooms/Place.h"
#include "support/Alerts.h"
#include "support/TempHome.h"
#include "support/WatcherHarness.h"

#include <QDir>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

// What the speaker reads where the computer, its places or its settings are
// named: on a Mac the very words of macOS, on Linux what is true there.
TEST(MachineWords, EachSystemNamesItsOwnPlaces) {
    // One system's expected texts. moveOffer lists the first alert's message, its informative text
    // and then its buttons.
    struct Case {
        const char* name;
        MachineWords words;
        QString refused;
        QString notFound;
        QString noService;
        QString located;
        QString finding;
        QStringList moveOffer;  // question, reason, buttons
        QString moveByHand;
        QString notDrawn;
        QString edition;
    };
    const QList<Case> cases = {
        {"a Mac", MachineWords::mac(),
         "Orvane may not use this Mac's location — mark the room on the map, or allow it in System Settings ▸ "
         "Privacy & Security ▸ Location Services",
         "This Mac's location could not be found — mark the room on the map (Wi-Fi helps a Mac find it)",
         "Orvane may not use this Mac's location — mark the room on the map, or allow it in System Settings ▸ "
         "Privacy & Security ▸ Location Services",
         "This Mac's location, to within 65 m. Click the map if the talk is elsewhere.",
         "Finding this Mac's location…",
         {"Move Orvane to your Applications folder?",
          "It is then where the Mac expects it: in Launchpad, and able to open by itself when you log in.",
          "Move to Applications", "Not Now"},
         "Drag Orvane into the Applications folder in the Finder instead.",
         "The codes could not be drawn — is the Mac online?", "App:       Orvane R.0.43 (Mac)"},
        {"a Linux desktop", MachineWords::linuxDesktop(),
         "Orvane may not use this computer's location — mark the room on the map, or allow it in the desktop's "
         "privacy settings",
         "This computer's location could not be found — mark the room on the map (Wi-Fi helps a computer find it)",
         "This computer has no location service — mark the room on the map",
         "This computer's location, to within 65 m. Click the map if the talk is elsewhere.",
         "Finding this computer's location…",
         {"Move Orvane to ~/.local/bin, the folder of your own programs?",
          "It is then where your own programs live: on your PATH once you log in again, and able to open by itself "
          "when you log in.",
          "Move to ~/.local/bin", "Not Now"},
         "Copy the program into ~/.local/bin with your file manager instead.",
         "The codes could not be drawn — is this computer online?", "App:       Orvane R.0.43 (Linux)"},
    };
    WatcherHarness h;
    h.start();
    // Runs even when an assertion ends the test early, so later tests see this build's own words
    // and the real program path.
    const auto restore = qScopeGuard([] {
        MachineWords::setForTesting(std::nullopt);
        AppBundle::setPathForTesting({});
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineWords::setForTesting(c.words);
        // On a Mac the refused and no-service texts are identical, so only the Linux set tells
        // them apart.
        EXPECT_EQ(Place::mayNotUse(), c.refused);
        EXPECT_EQ(Place::notFound(), c.notFound);
        EXPECT_EQ(Place::noService(), c.noService);
        // An accuracy of 65.9 is shown as 65 m, so the figure is cut down, not rounded.
        EXPECT_EQ(HereView::status(std::nullopt, Spot{1, 2, 65.9}, {}), c.located);
        EXPECT_EQ(HereView::status(std::nullopt, std::nullopt, {}), c.finding);
        // The not-drawn message appears in the page as a one-element quoted array.
        EXPECT_TRUE(CodesWeb::pageText({}, "acme").contains("[\"" + c.notDrawn + "\"]"));
        // Only the first line of the report, the edition line, is compared.
        EXPECT_EQ(h->reportDetails().section('\n', 0, 0), c.edition);

        // The program runs from a downloads folder it cannot leave.
        const QString downloads = TempHome::current().path() + "/Downloads";
        QDir().mkpath(downloads);
        // The program path points at a file that does not exist inside Downloads, so the offer is
        // made and a second alert follows with the by-hand advice.
        AppBundle::setPathForTesting(downloads + "/not-there");
        Alerts alerts;
        // A scripted answer lets offerMove run without anyone at the screen. Exactly two alerts
        // must be asked.
        alerts.answers = {{0, false}};
        Install::offerMove();
        ASSERT_EQ(alerts.asked.size(), 2);
        EXPECT_EQ(QStringList({alerts.asked[0].message, alerts.asked[0].informative}) + alerts.asked[0].buttons,
                  c.moveOffer);
        // Only the start of the advice is checked, and it must be followed by a blank line.
        EXPECT_TRUE(alerts.asked[1].informative.startsWith(c.moveByHand + "\n\n"));
    }
}

// The Linux build says the Linux words.
TEST(MachineWords, ThisBuildSaysItsSystemsWords) {
    // Comparing against linuxDesktop() shows that here() picks the Linux set in this build.
    EXPECT_EQ(MachineWords::here().thisMachine, MachineWords::linuxDesktop().thisMachine);
    EXPECT_EQ(MachineWords::here().moveButton, "Move to ~/.local/bin");
}

}  // namespace

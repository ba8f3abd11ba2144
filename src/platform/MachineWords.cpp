/*
 * Builds the sets of user-facing words for a Mac and for a Linux desktop. The Linux set names the
 * per-user programs folder the way its owner would write it, with the home shown as "~". here()
 * answers the words a test stored through setForTesting, if there are any, and otherwise
 * system()'s words. opening() capitalises the first character of a phrase so that it can begin a
 * sentence.
 */
#include "platform/MachineWords.h"

#include "platform/AppBundle.h"
#include "platform/Paths.h"
#include "service/Constants.h"

namespace {
// A function-local static, so the optional exists at its first use. When it is empty, no test
// words are set.
std::optional<MachineWords>& forTesting() {
    static std::optional<MachineWords> words;
    return words;
}

// A folder as its owner knows it: the home written as "~".
QString shown(const QString& folder) {
    const QString home = Paths::home();
    // With home /home/u, the path /home/u/.local/bin becomes ~/.local/bin. /home/user stays whole,
    // because the match needs the slash after the home.
    return folder.startsWith(home + "/") ? "~" + folder.mid(home.size()) : folder;
}
}  // namespace

MachineWords MachineWords::mac() {
    return {
        .thisMachine = QStringLiteral("this Mac"),
        .theMachine = QStringLiteral("the Mac"),
        .aMachine = QStringLiteral("a Mac"),
        .edition = QStringLiteral("Mac"),
        .locationSettings = QStringLiteral("System Settings ▸ Privacy & Security ▸ Location Services"),
        .noLocationService = {},
        .moveQuestion = "Move " + productName + " to your Applications folder?",
        .moveReason = QStringLiteral(
            "It is then where the Mac expects it: in Launchpad, and able to open by itself when you log in."),
        .moveButton = QStringLiteral("Move to Applications"),
        .moveByHand = "Drag " + productName + " into the Applications folder in the Finder instead.",
    };
}

MachineWords MachineWords::linuxDesktop() {
    // Worked out at each call from the current home, so a test's temporary home shows here at
    // once.
    const QString folder = shown(AppBundle::appsFolder());
    return {
        .thisMachine = QStringLiteral("this computer"),
        .theMachine = QStringLiteral("this computer"),
        .aMachine = QStringLiteral("a computer"),
        .edition = QStringLiteral("Linux"),
        .locationSettings = QStringLiteral("the desktop's privacy settings"),
        .noLocationService = QStringLiteral("This computer has no location service — mark the room on the map"),
        .moveQuestion = "Move " + productName + " to " + folder + ", the folder of your own programs?",
        .moveReason = QStringLiteral(
            "It is then where your own programs live: on your PATH once you log in again, and able to open by itself "
            "when you log in."),
        .moveButton = "Move to " + folder,
        .moveByHand = "Copy the program into " + folder + " with your file manager instead.",
    };
}

MachineWords MachineWords::here() {
    if (forTesting()) return *forTesting();
    return system();
}

void MachineWords::setForTesting(std::optional<MachineWords> words) { forTesting() = std::move(words); }

QString opening(const QString& words) {
    // Empty text is returned as it is, since front() on an empty string is not allowed.
    if (words.isEmpty()) return words;
    // Only the first character changes: "this computer" becomes "This computer".
    return words.front().toUpper() + words.mid(1);
}

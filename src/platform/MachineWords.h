#pragma once

#include <QString>

#include <optional>

// The words that name this computer, its places and its settings where the
// speaker reads them. A Mac build says them as macOS names them; elsewhere they
// say what is true there. Of what is sent to the service, only the problem
// report's details hold them (its edition among them).
struct MachineWords {
    QString thisMachine;  // "this Mac is in", "this Mac's location"
    QString theMachine;   // "is the Mac online?"
    QString aMachine;     // "Wi-Fi helps a Mac find it"
    QString edition;      // the program's edition in the problem report: "Mac"

    // Where the speaker allows the program to use the location.
    QString locationSettings;
    // Why there is no location when the computer has no position service at
    // all; empty where every computer has one.
    QString noLocationService;

    // The offer to move the program to where this user's programs are installed.
    QString moveQuestion;
    QString moveReason;
    QString moveButton;
    QString moveByHand;  // what to do when the program could not move itself

    // The words on a Mac, and on a Linux desktop.
    static MachineWords mac();
    static MachineWords linuxDesktop();
    // The words of the system this program runs on: system()'s, unless a test
    // set others.
    static MachineWords here();
    // The words of the system this build is for (one definition per platform).
    static MachineWords system();
    // Tests: other words in place of here(); none gives them back.
    static void setForTesting(std::optional<MachineWords> words);
};

// The words with a capital first letter, to open a sentence.
QString opening(const QString& words);

#pragma once

#include <QString>

// The AppleScript texts sent to Keynote, exactly as written (tabs included).
// Results: fields separated by US, slide records each followed by RS.
namespace KeynoteScripts {
// What plays: slide number, US, document name; empty while nothing plays.
const QString& status();
// The front document's name while no show plays.
const QString& openName();
// The current slide's record; calls slideInfo.
const QString& current();
// Every slide's record, each followed by RS; calls slideInfo.
const QString& deck();
// The number of slides.
const QString& count();
// The POSIX path of the front document's file.
const QString& docPath();
// Per slide, each picture's file name followed by US; RS after each slide.
const QString& pictureNames();
// Writes a JPEG per slide; arguments: the output path and the document's name.
const QString& exportSlides();
// Reads slide n (1-based); calls slideInfo.
QString slideN(int n);
// The handler slideInfo for one variant: with or without the part that reads
// the notes, and the part that reads the hidden flag. Ends with a line feed.
QString handler(bool notes, bool hidden);
}  // namespace KeynoteScripts

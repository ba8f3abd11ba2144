#pragma once

#include <QString>

// The AppleScript texts sent to Microsoft PowerPoint, exactly as written (tabs included).
// Results: fields separated by US, slide records each followed by RS.
namespace PowerPointScripts {
// What plays: slide index, US, presentation name; empty without a slide show window.
const QString& status();
// The active presentation's name while no show plays; fails only on a time-out.
const QString& openName();
// The record of the slide in the first slide show window; calls slideInfo.
const QString& current();
// Every slide's record, each followed by RS; calls slideInfo.
const QString& deck();
// The number of slides.
const QString& count();
// The path of the active presentation's file.
const QString& pathFile();
// The path of the folder that holds the active presentation's file.
const QString& pathFolder();
// Saves the deck as one PDF; arguments: the output path and the document's name.
const QString& exportPDF();
// Reads slide n (1-based); calls slideInfo.
QString slideN(int n);
// The handler slideInfo for one variant: with or without the part that reads
// the notes, and the part that reads the hidden flag. Ends with a line feed.
QString handler(bool notes, bool hidden);
}  // namespace PowerPointScripts

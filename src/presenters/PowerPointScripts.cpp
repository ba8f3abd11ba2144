/*
 * Holds the AppleScript texts that query and drive Microsoft PowerPoint. Each one is built once
 * into a function-local static and returned by reference, except slideN and handler, which build
 * new text on every call. current, deck and slideN call slideInfo through "my", so they only run
 * with a handler() text joined in front of them. slideInfo returns the text of the slide's shapes,
 * its notes and a hidden flag of "0" or "1", separated by character id 31.
 */
#include "presenters/PowerPointScripts.h"

const QString& PowerPointScripts::status() {
    // The two-second timeout bounds each Apple event. Reading the name is wrapped in try, so a
    // show whose presentation has no readable name still reports its slide index, followed by an
    // empty name.
    static const QString text = QString::fromUtf8(R"AS(property US : character id 31
with timeout of 2 seconds
	tell application "Microsoft PowerPoint"
		if (slide show window count) = 0 then return ""
		set idx to slide index of (slide of (slide show view of slide show window 1))
		set nm to ""
		try
			set nm to name of active presentation
		end try
		return (idx as text) & US & nm
	end tell
end timeout)AS");
    return text;
}

// Any error other than -1712 yields an empty name. -1712 is raised again so the caller sees the
// time-out rather than "no document".
const QString& PowerPointScripts::openName() {
    static const QString text = QString::fromUtf8(R"AS(with timeout of 2 seconds
	tell application "Microsoft PowerPoint"
		if (slide show window count) > 0 then return ""
		try
			return name of active presentation
		on error number n
			if n is -1712 then error number n
			return ""
		end try
	end tell
end timeout)AS");
    return text;
}

const QString& PowerPointScripts::current() {
    static const QString text = QString::fromUtf8(R"AS(tell application "Microsoft PowerPoint" to return my slideInfo(slide of (slide show view of slide show window 1)))AS");
    return text;
}

// The separator is added outside the try, so a slide whose slideInfo fails adds an empty record
// and later slides keep their positions: slide 5's record is still the fifth.
const QString& PowerPointScripts::deck() {
    static const QString text = QString::fromUtf8(R"AS(tell application "Microsoft PowerPoint"
	set deckText to ""
	set thePresentation to active presentation
	repeat with slideNumber from 1 to (count of slides of thePresentation)
		try
			set deckText to deckText & (my slideInfo(slide slideNumber of thePresentation))
		end try
		set deckText to deckText & (character id 30)
	end repeat
	return deckText
end tell)AS");
    return text;
}

const QString& PowerPointScripts::count() {
    static const QString text = QString::fromUtf8(R"AS(tell application "Microsoft PowerPoint" to return (count of slides of active presentation) as text)AS");
    return text;
}

// This script and pathFolder are the two ways Presenter tries, in that order, to locate the deck's
// file.
const QString& PowerPointScripts::pathFile() {
    static const QString text = QString::fromUtf8(R"AS(tell application "Microsoft PowerPoint" to return (full name of active presentation) as text)AS");
    return text;
}

const QString& PowerPointScripts::pathFolder() {
    static const QString text = QString::fromUtf8(R"AS(tell application "Microsoft PowerPoint" to return (path of active presentation) as text)AS");
    return text;
}

// Refuses to save unless the active presentation's name equals the second argument, so the PDF
// comes from the deck the caller named.
const QString& PowerPointScripts::exportPDF() {
    static const QString text = QString::fromUtf8(R"AS(on run argv
	set outFile to POSIX file (item 1 of argv)
	set docName to item 2 of argv
	tell application "Microsoft PowerPoint"
		if (name of active presentation) is not docName then error "The presentation in front is not " & docName
		save active presentation in outFile as save as PDF
	end tell
end run)AS");
    return text;
}

// For n = 3 the text ends "slideInfo(slide 3 of active presentation)".
QString PowerPointScripts::slideN(int n) { return QString::fromUtf8(R"AS(tell application "Microsoft PowerPoint" to return my slideInfo(slide )AS") + QString::number(n) + QString::fromUtf8(R"AS( of active presentation))AS"); }

// Each optional part sits in its own try, so a slide lacking notes or a transition keeps the
// defaults set at the end of head: empty notes and "0".
QString PowerPointScripts::handler(bool notes, bool hidden) {
    static const QString head = QString::fromUtf8(R"AS(property US : character id 31
on slideInfo(s)
	tell application "Microsoft PowerPoint"
		set t to ""
		repeat with i from 1 to (count of shapes of s)
			try
				set shp to shape i of s
				if has text frame of shp then
					set c to content of text range of text frame of shp
					if c is not "" then
						if t is not "" then set t to t & linefeed
						set t to t & c
					end if
				end if
			end try
		end repeat
		set n to ""
		set h to "0"
)AS");

    static const QString notesPart = QString::fromUtf8(R"AS(		try
			set n to content of text range of text frame of place holder 2 of notes page of s
		end try)AS");

    static const QString hiddenPart = QString::fromUtf8(R"AS(		try
			if hidden of slide show transition of s then set h to "1"
		end try)AS");

    static const QString tail = QString::fromUtf8(R"AS(
		return t & US & n & US & h
	end tell
end slideInfo
)AS");

    // The line feed between the parts ends the notes part's "end try" line; tail opens with its
    // own line feed, so with both parts left out only blank lines remain between head and the
    // return.
    return head + (notes ? notesPart : QString()) + "\n" + (hidden ? hiddenPart : QString()) + tail;
}

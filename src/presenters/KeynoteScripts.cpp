/*
 * Holds the script texts sent to the presentation app. Each is built once as a function-local
 * static and returned by reference; slideN and handler build theirs per call. current, slideN and
 * deck call my slideInfo without defining it, so a handler(notes, hidden) variant must come before
 * them. Results put character id 31 between fields and character id 30 after each slide. The stage
 * matches these texts character for character, so any edit here must be made to its fixtures too.
 */
#include "presenters/KeynoteScripts.h"

const QString& KeynoteScripts::status() {
    // Answers "" when not playing or when the current slide can't be read. Otherwise it answers
    // the slide number, US and the document's name, waiting at most 2 seconds.
    static const QString text = QString::fromUtf8(R"AS(property US : character id 31
with timeout of 2 seconds
	tell application "Keynote"
		if not playing then return ""
		set theDocument to front document
		-- R.0.26: for a moment as a show starts or ends, Keynote is
		-- playing but has no current slide ("Can't make slide number of
		-- current slide … into type text"): not playing yet, so "".
		try
			return ((slide number of current slide of theDocument) as text) & US & (name of theDocument)
		on error
			return ""
		end try
	end tell
end timeout)AS");
    return text;
}

const QString& KeynoteScripts::openName() {
    // Empty while a show plays or with no documents; otherwise the front document's name.
    static const QString text = QString::fromUtf8(R"AS(with timeout of 2 seconds
	tell application "Keynote"
		if playing then return ""
		if (count of documents) = 0 then return ""
		return name of front document
	end tell
end timeout)AS");
    return text;
}

const QString& KeynoteScripts::current() {
    static const QString text = QString::fromUtf8(R"AS(tell application "Keynote" to return my slideInfo(current slide of front document))AS");
    return text;
}

const QString& KeynoteScripts::deck() {
    // A slide whose slideInfo fails adds nothing, but its character id 30 still follows, so the
    // nth record stays slide n's.
    static const QString text = QString::fromUtf8(R"AS(tell application "Keynote"
	set deckText to ""
	set theDocument to front document
	repeat with slideNumber from 1 to (count of slides of theDocument)
		try
			set deckText to deckText & (my slideInfo(slide slideNumber of theDocument))
		end try
		set deckText to deckText & (character id 30)
	end repeat
	return deckText
end tell)AS");
    return text;
}

const QString& KeynoteScripts::count() {
    static const QString text = QString::fromUtf8(R"AS(tell application "Keynote" to return (count of slides of front document) as text)AS");
    return text;
}

const QString& KeynoteScripts::docPath() {
    static const QString text = QString::fromUtf8(R"AS(tell application "Keynote" to set theFile to file of front document
return POSIX path of theFile)AS");
    return text;
}

const QString& KeynoteScripts::pictureNames() {
    // An image whose file name can't be read still adds an empty name and US, so positions keep
    // matching images.
    static const QString text = QString::fromUtf8(R"AS(property US : character id 31
tell application "Keynote"
	set pictureNames to ""
	set theDocument to front document
	repeat with slideNumber from 1 to (count of slides of theDocument)
		try
			set theSlide to slide slideNumber of theDocument
			repeat with i from 1 to (count of images of theSlide)
				set fileName to ""
				try
					set fileName to (file name of image i of theSlide) as text
				end try
				set pictureNames to pictureNames & fileName & US
			end repeat
		end try
		set pictureNames to pictureNames & (character id 30)
	end repeat
	return pictureNames
end tell)AS");
    return text;
}

const QString& KeynoteScripts::exportSlides() {
    // Expects two arguments after the script: the output path, then the document's name.
    static const QString text = QString::fromUtf8(R"AS(on run argv
	set outFile to POSIX file (item 1 of argv)
	set docName to item 2 of argv
	tell application "Keynote"
		export document docName to outFile as slide images with properties {image format:JPEG, compression factor:0.9, skipped slides:true}
	end tell
end run)AS");
    return text;
}

// n = 3 gives "...slideInfo(slide 3 of front document)". The stage finds the number between the
// sample's text before and after it.
QString KeynoteScripts::slideN(int n) { return QString::fromUtf8(R"AS(tell application "Keynote" to return my slideInfo(slide )AS") + QString::number(n) + QString::fromUtf8(R"AS( of front document))AS"); }

// The pieces are joined as head, the notes part or nothing, a line feed, the hidden part or
// nothing, then tail, which starts with its own line feed. With both flags off, n stays "" and h
// "0", so the record keeps four fields.
QString KeynoteScripts::handler(bool notes, bool hidden) {
    // addPart drops empty text and text already contained in t, so a title repeated in a text item
    // appears once.
    static const QString head = QString::fromUtf8(R"AS(property US : character id 31
on addPart(t, x)
	set x to x as text
	if x is "" then return t
	if t contains x then return t
	if t is "" then return x
	return t & linefeed & x
end addPart
on slideInfo(s)
	tell application "Keynote"
		set t to ""
		try
			if title showing of s then set t to my addPart(t, object text of default title item of s)
		end try
		try
			if body showing of s then set t to my addPart(t, object text of default body item of s)
		end try
		try
			repeat with i from 1 to (count of text items of s)
				set t to my addPart(t, object text of text item i of s)
			end repeat
		end try
		set n to ""
		set h to "0"
)AS");

    // Presenter notes are read only in this variant.
    static const QString notesPart = QString::fromUtf8(R"AS(		try
			set n to (presenter notes of s) as text
		end try)AS");

    // Only this variant can set the hidden field to "1".
    static const QString hiddenPart = QString::fromUtf8(R"AS(		try
			if skipped of s then set h to "1"
		end try)AS");

    // Non-empty image descriptions are joined by line feeds. The record is the text, notes, hidden
    // flag and descriptions, with US between them.
    static const QString tail = QString::fromUtf8(R"AS(
		set f to ""
		try
			repeat with i from 1 to (count of images of s)
				try
					set d to (description of image i of s) as text
					if d is not "" then
						if f is "" then
							set f to d
						else
							set f to f & linefeed & d
						end if
					end if
				end try
			end repeat
		end try
		return t & US & n & US & h & US & f
	end tell
end slideInfo
)AS");

    return head + (notes ? notesPart : QString()) + "\n" + (hidden ? hiddenPart : QString()) + tail;
}

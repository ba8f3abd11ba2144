/*
 * Overloads of PrintTo that googletest uses to show the program's values when an assertion on them
 * fails; each writes a type name and its fields in braces, texts between double quotes as they
 * stand, and optional fields as a word such as "absent" when they hold nothing.
 */
#pragma once

#include "service/ScriptError.h"
#include "presenters/Scripts.h"
#include "presenters/Slide.h"
#include "rooms/LanguagesModel.h"
#include "rooms/Pin.h"
#include "rooms/Place.h"
#include "rooms/RoomCodes.h"
#include "watcher/Watcher.h"

#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure messages for the program's values.

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// A list prints as {"a", "b"}, and an empty one as {}.
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << "{";
    // The first item opens with a bare quote and each later one with a comma before it, so no
    // separator trails.
    for (qsizetype i = 0; i < texts.size(); ++i) *out << (i ? ", \"" : "\"") << texts[i].toStdString() << '"';
    *out << "}";
}

inline void PrintTo(const ScriptError& error, std::ostream* out) {
    *out << "ScriptError{\"" << error.message.toStdString() << "\", ";
    // The number is optional; an empty one prints as "no number" rather than as a value, so the
    // two cases stay apart in a message.
    if (error.number)
        *out << *error.number;
    else
        *out << "no number";
    *out << "}";
}

inline void PrintTo(const Slide& slide, std::ostream* out) {
    *out << "Slide{text \"" << slide.text.toStdString() << "\", notes \"" << slide.notes.toStdString()
         << "\", hidden " << slide.hidden << ", fig \"" << slide.fig.toStdString() << "\", images ";
    // Images that are present but empty print as "()", which keeps them apart from "absent".
    if (slide.images)
        *out << "(" << slide.images->join(' ').toStdString() << ")";
    else
        *out << "absent";
    *out << ", page " << (slide.page ? slide.page->toStdString() : "absent") << "}";
}

inline void PrintTo(const Show& show, std::ostream* out) {
    *out << "Show{" << show.app.toStdString() << ", \"" << show.title.toStdString() << "\", " << show.index << "}";
}

inline void PrintTo(const Variant& variant, std::ostream* out) {
    *out << "Variant{notes " << variant.notes << ", hidden " << variant.hidden << "}";
}

inline void PrintTo(const Watcher::Update& update, std::ostream* out) {
    *out << "Update{\"" << update.version.toStdString() << "\", " << update.url.toString().toStdString() << "}";
}

inline void PrintTo(const Spot& spot, std::ostream* out) {
    *out << "Spot{" << spot.lat << ", " << spot.lon << ", " << spot.acc << "}";
}

inline void PrintTo(const Room& room, std::ostream* out) {
    *out << "Room{" << room.id.toStdString() << ", \"" << room.name.toStdString() << "\", \""
         << room.code.toStdString() << "\"}";
}

inline void PrintTo(const RoomCode& code, std::ostream* out) {
    *out << "RoomCode{\"" << code.title.toStdString() << "\", " << code.url.toStdString() << "}";
}

// Each code is followed by a space, the last as well, so two codes print as "[RoomCode{...}
// RoomCode{...} ]".
inline void PrintTo(const CodesPage& page, std::ostream* out) {
    *out << "CodesPage{[";
    for (const RoomCode& code : page.codes) {
        // The RoomCode overload does each entry, so it must stay declared before this one.
        PrintTo(code, out);
        *out << " ";
    }
    *out << "], \"" << page.heading.toStdString() << "\", \"" << page.fileBase.toStdString() << "\"}";
}

inline void PrintTo(const LanguagesModel::Choice& choice, std::ostream* out) {
    *out << "Choice{" << choice.code.toStdString() << ", \"" << choice.name.toStdString() << "\"}";
}
inline void PrintTo(const Pin& pin, std::ostream* out) { *out << "Pin{" << pin.lat << ", " << pin.lon << "}"; }

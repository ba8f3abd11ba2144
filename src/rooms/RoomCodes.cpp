/*
 * Builds the audience links, each drawn as a QR card, for a room or for the whole org, together
 * with the heading and file base of the page that shows them. A room's links carry its code;
 * without a room they carry the org's token, escaped, or no query at all.
 */
#include "rooms/RoomCodes.h"

#include "service/Settings.h"

namespace {

// Everything but letters, marks and digits, as UTF-8 bytes in upper-case hex.
QString escapedToken(const QString& token) {
    QString escaped;
    for (char32_t point : token.toUcs4()) {
        const QString character = QString::fromUcs4(&point, 1);
        if (QChar::isLetterOrNumber(point) || QChar::isMark(point)) {
            escaped += character;
            continue;
        }
        // Each UTF-8 byte of any other character becomes %XX: a space gives %20, "é" stays as it
        // is.
        for (char byte : character.toUtf8()) escaped += QString::asprintf("%%%02X", unsigned(quint8(byte)));
    }
    return escaped;
}

}  // namespace

QList<RoomCode> roomCodes(const std::optional<Room>& room) {
    const QString base = "https://" + Settings::server() + "/org/" + Settings::org() + "/user";
    QString query;
    if (room)
        query = "?room=" + room->code;
    else if (const QString token = Settings::orgToken(); !token.isEmpty())
        query = "?token=" + escapedToken(token);

    const RoomCode text{QStringLiteral("Text — the slide's words, large"), base + "/slides.html" + query};
    // Without pictures there is only the text link; with them the start page comes first.
    if (!Settings::allowPictures()) return {text};
    return {RoomCode{QStringLiteral("Start page — choose how to follow"), base + "/room.html" + query}, text};
}

CodesPage codesPage(const std::optional<Room>& current) {
    const QString org = Settings::org();
    if (!current) return CodesPage{roomCodes(std::nullopt), org, "Veltrano " + org};
    // A room with an empty code gets no cards, but still its heading and file base.
    return CodesPage{current->code.isEmpty() ? QList<RoomCode>{} : roomCodes(current), current->name + " — " + org,
                     "Veltrano " + current->name};
}

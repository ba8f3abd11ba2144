// The verbose listing that unzip gives of an archive.

#include "Fuzz.h"

#include "pictures/Pictures.h"

#include <QSet>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // readListing gives a map from member name to value, and the order in which the names came.
    const auto [members, order] = Pictures::readListing(Fuzz::bytes(data, size));
    const QSet<QString> ordered(order.cbegin(), order.cend());
    // Each name of order is checked as a member below, so equal sizes leave members no name
    // outside order.
    Fuzz::require(ordered.size() == members.size(), "the order lists every member and no other");
    for (const QString& name : order) {
        Fuzz::require(members.contains(name), "every member in the order is listed");
        const QString value = members.value(name);  // "CRC32 length"
        bool ok = false;
        value.section(u' ', 1).toLongLong(&ok);
        // The value's first word is the eight-character CRC, and the rest must read as an integer
        // length.
        Fuzz::require(value.section(u' ', 0, 0).size() == 8 && ok, "a member's value is its CRC and length");
    }
    return 0;
}

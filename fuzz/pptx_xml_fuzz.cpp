// The XML parts of a .pptx deck: presentation, relationships, a slide.

#include "Fuzz.h"

#include "presenters/PptxAlt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

// The input, cut at NUL: presentation.xml, its relationships, a slide part.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // There are always three pieces, missing ones empty, so parts[2] exists even for empty input.
    const QList<QByteArray> parts = Fuzz::pieces(Fuzz::bytes(data, size), 3);
    const QString presentation = QString::fromUtf8(parts[0]), relationships = QString::fromUtf8(parts[1]),
                  slide = QString::fromUtf8(parts[2]);

    // Run only to look for crashes: neither slideIds nor title has a property checked here.
    PptxAlt::slideIds(presentation);
    const QHash<QString, QString> all = PptxAlt::relationships(relationships, false);
    // Passing true leaves external targets out, so every key it gives must also be a key of the
    // full map.
    const QHash<QString, QString> internal = PptxAlt::relationships(relationships, true);
    for (auto it = internal.cbegin(); it != internal.cend(); ++it)
        Fuzz::require(all.contains(it.key()), "leaving out external targets adds no relationship");

    const QString descriptions = PptxAlt::descriptions(slide);
    // Equal to itself trimmed means no leading or trailing blanks; an empty result also passes.
    Fuzz::require(descriptions == descriptions.trimmed(), "descriptions come trimmed");
    PptxAlt::title(slide);
    const QString decoded = PptxAlt::decode(slide);
    Fuzz::require(decoded == decoded.trimmed(), "decoded text comes trimmed");
    return 0;
}

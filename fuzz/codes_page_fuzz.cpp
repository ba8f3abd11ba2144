// The codes page: room names, links and a heading from the service filled into
// the page's template.

#include "Fuzz.h"

#include "rooms/CodesWeb.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

qsizetype count(const QString& page, const QString& what) { return page.count(what, Qt::CaseInsensitive); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

// The input, cut at NUL: the heading, then a title and a link for each code.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = Fuzz::pieces(Fuzz::bytes(data, size), 7);
    const QString heading = QString::fromUtf8(parts[0]);
    QList<RoomCode> codes;
    for (int i = 1; i + 1 < parts.size(); i += 2)
        codes << RoomCode{QString::fromUtf8(parts[i]), QString::fromUtf8(parts[i + 1])};

    static const QString empty = CodesWeb::pageText({}, QString());
    const QString page = CodesWeb::pageText(codes, heading);
    for (const QString& tag : {QStringLiteral("<script"), QStringLiteral("</script"), QStringLiteral("<!--")})
        Fuzz::require(count(page, tag) == count(empty, tag), "the page never gains a script element or comment");

    // The codes stand in the page as JSON that reads back as they are.
    const QString opening = QStringLiteral("const codes = ");
    const qsizetype from = page.indexOf(opening) + opening.size();
    const QJsonArray read =
        QJsonDocument::fromJson(page.mid(from, page.indexOf(u'\n', from) - from).chopped(1).toUtf8()).array();
    Fuzz::require(read.size() == codes.size(), "every code reaches the page");
    for (int i = 0; i < codes.size(); ++i)
        Fuzz::require(read[i].toObject().value("title").toString() == codes[i].title &&
                          read[i].toObject().value("url").toString() == codes[i].url,
                      "a code reads back as given");
    return 0;
}

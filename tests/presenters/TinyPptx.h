/*
 * Builds the .pptx member by member in a temporary folder, then packs that folder with the system
 * zip program. Each slide gets a presentation id counting up from 256 and a relationship rIdN to
 * slides/slideN.xml. Every slide's picture points through rIdPic at one shared media file.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QProcess>
#include <QTemporaryDir>

// Writes a small .pptx: per slide a title placeholder and, when the description
// is not empty, one picture that carries it.
namespace TinyPptx {

// Creates the member's parent folders first, so nested members such as ppt/slides/_rels/... can be
// written directly.
inline void put(const QString& root, const QString& member, const QByteArray& content) {
    QString path = root + "/" + member;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// Slides are (title, description) pairs numbered from 1; the result is true only when zip runs to
// completion with exit code 0.
inline bool write(const QString& path, const QList<QPair<QString, QString>>& slides) {
    QTemporaryDir dir;
    QByteArray ids, rels;
    for (qsizetype i = 0; i < slides.size(); ++i) {
        QByteArray n = QByteArray::number(i + 1);
        ids += "<p:sldId id=\"" + QByteArray::number(256 + i) + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"slide\" Target=\"slides/slide" + n + ".xml\"/>";
        QByteArray picture;
        if (!slides[i].second.isEmpty())
            picture = "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Picture\" descr=\"" + slides[i].second.toUtf8() +
                      "\"/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rIdPic\"/></p:blipFill></p:pic>";
        put(dir.path(), "ppt/slides/slide" + n + ".xml",
            "<p:sld><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr>"
            "<p:txBody><a:p><a:r><a:t>" + slides[i].first.toUtf8() + "</a:t></a:r></a:p></p:txBody></p:sp>" +
                picture + "</p:spTree></p:cSld></p:sld>");
        // Every slide gets a rels file naming rIdPic, whether or not it has a picture.
        put(dir.path(), "ppt/slides/_rels/slide" + n + ".xml.rels",
            "<Relationships><Relationship Id=\"rIdPic\" Type=\"image\" Target=\"../media/image1.png\"/></Relationships>");
    }
    put(dir.path(), "ppt/presentation.xml", "<p:presentation><p:sldIdLst>" + ids + "</p:sldIdLst></p:presentation>");
    put(dir.path(), "ppt/_rels/presentation.xml.rels", "<Relationships>" + rels + "</Relationships>");
    put(dir.path(), "ppt/media/image1.png", QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
    // zip -r adds to an existing archive, so any old file is removed first to leave only these
    // members.
    QFile::remove(path);
    QProcess zip;
    // Working inside the temporary folder makes every member path start at ppt/.
    zip.setWorkingDirectory(dir.path());
    zip.start("/usr/bin/zip", {"-q", "-r", path, "ppt"});
    // waitForFinished(-1) waits with no time limit.
    return zip.waitForFinished(-1) && zip.exitCode() == 0;
}

}  // namespace TinyPptx

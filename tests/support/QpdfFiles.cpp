/*
 * Writes, encrypts and reads PDFs through qpdf. write builds each page's dictionary as text,
 * parses it into an indirect object, gives it a content stream and appends it; encrypt reopens a
 * written file and writes it again with passwords; fontSizes reads back the first Tf operator in
 * each page's content.
 */
#include "support/QpdfFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

// qpdf keeps the file name it is given: the bytes must outlive the writer.
QString QpdfFiles::write(const QString& path, const QList<Page>& pages) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper document(pdf);
    for (const Page& page : pages) {
        // A 160 by 90 page gets the box "[0 0 160 90]".
        const QString box = QString("[0 0 %1 %2]").arg(page.width).arg(page.height);
        QString dictionary = "<< /Type /Page /MediaBox " + box + " /Resources << >> ";
        if (!page.cropBox.isEmpty()) dictionary += "/CropBox " + page.cropBox + " ";
        QPDFObjectHandle made = pdf.makeIndirectObject(QPDFObjectHandle::parse((dictionary + ">>").toStdString()));
        QString content;
        // With grey 0.5 the stream is "0.5 g 0 0 160 90 re f", filling the media box; with no grey
        // it stays empty.
        if (page.grey) content = QString("%1 g 0 0 %2 %3 re f").arg(*page.grey).arg(page.width).arg(page.height);
        made.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content.toStdString()));
        // False appends the page, so pages keep the list's order.
        document.addPage(QPDFPageObjectHelper(made), false);
    }
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray name = path.toLocal8Bit();
    QPDFWriter writer(pdf, name.constData());
    writer.write();
    return path;
}

void QpdfFiles::encrypt(const QString& plain, const QString& locked, const QString& user, const QString& owner) {
    const QByteArray from = plain.toLocal8Bit(), to = locked.toLocal8Bit();
    const std::string userPassword = user.toStdString(), ownerPassword = owner.toStdString();
    QPDF in;
    in.processFile(from.constData());
    QPDFWriter writer(in, to.constData());
    // 256-bit settings with each allowance flag true and full printing, so the passwords are what
    // the copy adds.
    writer.setR6EncryptionParameters(userPassword.c_str(), ownerPassword.c_str(), true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
}

QList<double> QpdfFiles::fontSizes(const QString& pdf) {
    const QByteArray name = pdf.toLocal8Bit();
    QPDF file;
    file.processFile(name.constData());
    QList<double> sizes;
    static const QRegularExpression setFont(QStringLiteral("/\\S+ ([0-9.]+) Tf"));
    for (QPDFObjectHandle page : file.getAllPages()) {
        std::shared_ptr<Buffer> content = page.getKey("/Contents").getStreamData();
        const QString text =
            QString::fromLatin1(reinterpret_cast<const char*>(content->getBuffer()), qsizetype(content->getSize()));
        // The first "/Name size Tf" wins, so "/F1 12 Tf" gives 12; a page with no match gives 0,
        // since an empty capture reads as zero.
        sizes << setFont.match(text).captured(1).toDouble();
    }
    return sizes;
}

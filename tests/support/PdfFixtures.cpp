/*
 * Makes small PDF files for tests, some whole and some damaged or empty. The drawn ones are
 * rendered in memory by pdfBytes and then handed to writeFile; the truncated one cuts the same
 * kind of bytes first. The file without pages is put together as PDF text, with byte offsets
 * recorded while it grows.
 */
#include "support/PdfFixtures.h"

#include "support/TestFiles.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace talvessa::test {

QByteArray pdfBytes(const QStringList& pageTexts)
{
    if (pageTexts.isEmpty())
        qFatal("pdfBytes needs at least one page; use writePagelessPdf for none");
    QBuffer buffer;
    // The inner block ends the painter, then the writer it paints on, before the buffer is read.
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(11);
        painter.setFont(font);
        for (qsizetype index = 0; index < pageTexts.size(); ++index) {
            // The writer begins with a page already open, so three texts need only two newPage()
            // calls.
            if (index > 0)
                writer.newPage();
            const QRect area(0, 0, writer.width(), writer.height());
            painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                             pageTexts.at(index));
        }
        if (!painter.end())
            qFatal("QPdfWriter could not finish the PDF");
    }
    return buffer.data();
}

QString writePdf(const QString& dir, const QString& name, const QStringList& pageTexts)
{
    return writeFile(dir, name, pdfBytes(pageTexts));
}

QString writeOnePagePdf(const QString& dir, const QString& name, const QString& text)
{
    return writePdf(dir, name, {text});
}

QString writeEmptyPagePdf(const QString& dir, const QString& name)
{
    return writePdf(dir, name, {QString()});
}

QString writeWhiteSpacePagePdf(const QString& dir, const QString& name)
{
    return writePdf(dir, name, {QStringLiteral(" \t \u00A0\n  \n")});
}

QString writePagelessPdf(const QString& dir, const QString& name)
{
    // Hand-built: QPdfWriter always emits at least one page.
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Each offset is taken just before its object is appended; object 1 starts at byte 9, after
    // the header line.
    offsets.append(pdf.size());
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets.append(pdf.size());
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    // An xref entry must be exactly 20 bytes, hence the padding and the space before the newline:
    // offset 9 becomes 0000000009.
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n";
    pdf += QByteArray::number(xref) + "\n%%EOF\n";
    return writeFile(dir, name, pdf);
}

QString writeTruncatedPdf(const QString& dir, const QString& name)
{
    const QByteArray whole = pdfBytes({QStringLiteral("This page is cut off halfway.")});
    return writeFile(dir, name, whole.left(whole.size() / 2));
}

} // namespace talvessa::test

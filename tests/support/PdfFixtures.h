#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace talvessa::test {

// PDF files for the text-extraction tests, drawn with QPdfWriter (needs a
// QGuiApplication, so such tests use QTEST_MAIN). Each writer returns the
// written file's path and stops the test run when it cannot write.

// A PDF with one page per entry of `pageTexts` (at least one), each page
// showing its text; an empty or blank entry gives a page without text.
QByteArray pdfBytes(const QStringList& pageTexts);
QString writePdf(const QString& dir, const QString& name, const QStringList& pageTexts);

QString writeOnePagePdf(const QString& dir, const QString& name, const QString& text);
QString writeEmptyPagePdf(const QString& dir, const QString& name);
QString writeWhiteSpacePagePdf(const QString& dir, const QString& name);

// A well-formed PDF whose page tree holds no page at all.
QString writePagelessPdf(const QString& dir, const QString& name);

// The first half of a one-page PDF.
QString writeTruncatedPdf(const QString& dir, const QString& name);

} // namespace talvessa::test

/*
 * Checks what a progress printer writes to its output and error streams for a given sequence of
 * upload states. Each printing test hands the printer two temporary files, feeds it states through
 * show, showLine and finish, and compares the files' text with the exact expected characters. The
 * boolean passed to the printer picks the mode: false gives plain lines, true gives one line
 * redrawn in place. A data-driven test at the end covers the rate and remaining-time text through
 * a static function, with no stream involved.
 */
#include "cli/ProgressPrinter.h"

#include <QTest>

#include <cstdio>

using namespace talvessa;

namespace {

// A temporary stream whose text can be read back.
struct CapturedStream {
    // The destructor closes this file, so a CapturedStream has to be declared before the printer
    // that writes to it: locals are destroyed in reverse order, and the file then outlives the
    // printer.
    FILE* file = std::tmpfile();
    ~CapturedStream() { std::fclose(file); }
    QString text() const
    {
        // C requires a flush or a repositioning between writing and reading the same stream. The
        // rewind also makes the read cover everything written since the stream was opened.
        std::fflush(file);
        std::rewind(file);
        QByteArray bytes;
        char buffer[256];
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, file))
            bytes.append(buffer, qsizetype(n));
        // Decoding waits until all the bytes are collected, because a multi-byte UTF-8 character
        // may straddle two 256-byte reads.
        return QString::fromUtf8(bytes);
    }
};

} // namespace

class ProgressPrinterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linesWhenNotATerminal()
    {
        CapturedStream out;
        CapturedStream err;
        ProgressPrinter printer(DemoType::quora, false, out.file, err.file);
        printer.show(UploadState::uploading(1, 2));
        printer.showLine(QStringLiteral("console line"));
        printer.show(UploadState::uploading(2, 2));
        printer.show(UploadState::completed(2));
        // The same completed state arrives twice in a row, from show and then from finish, yet the
        // expected text holds the success line once.
        printer.finish(UploadState::completed(2));
        QCOMPARE(out.text(),
                 QStringLiteral("Uploading 1 of 2...\nconsole line\n"
                                "Uploading 2 of 2...\nSuccessfully uploaded 2 records\n"));
        QCOMPARE(err.text(), QString());
    }

    void errorsGoToStandardError()
    {
        CapturedStream out;
        CapturedStream err;
        ProgressPrinter printer(DemoType::rag, false, out.file, err.file);
        printer.show(UploadState::uploading(1, 2));
        printer.show(UploadState::error(QStringLiteral("boom")));
        // The error is passed to both show and finish but is expected once, and the progress line
        // stays alone on the output stream.
        printer.finish(UploadState::error(QStringLiteral("boom")));
        QCOMPARE(out.text(), QStringLiteral("Uploading 1 of 2...\n"));
        QCOMPARE(err.text(), QStringLiteral("Error: boom\n"));
    }

    void finalStatusIsTheLastLine()
    {
        CapturedStream out;
        CapturedStream err;
        ProgressPrinter printer(DemoType::quora, false, out.file, err.file);
        printer.show(UploadState::completed(2));
        printer.showLine(QStringLiteral("console line"));
        // Here another line came after the first success message, so finish has to repeat it.
        // Compare linesWhenNotATerminal, where nothing came between and no repeat is expected.
        printer.finish(UploadState::completed(2));
        QCOMPARE(out.text(), QStringLiteral("Successfully uploaded 2 records\nconsole line\n"
                                            "Successfully uploaded 2 records\n"));
    }

    void theWindowsRestingTextIsNotPrinted()
    {
        CapturedStream out;
        CapturedStream err;
        ProgressPrinter printer(DemoType::quora, false, out.file, err.file);
        printer.show(UploadState::uploading(1, 2));
        // An idle state adds nothing to the output, not even an empty line.
        printer.show(UploadState::idle());
        QCOMPARE(out.text(), QStringLiteral("Uploading 1 of 2...\n"));
    }

    void terminalRedrawsOneLine()
    {
        CapturedStream out;
        CapturedStream err;
        ProgressPrinter printer(DemoType::quora, true, out.file, err.file);
        printer.show(UploadState::uploading(0, 2));
        printer.show(UploadState::uploading(1, 2));
        printer.show(UploadState::completed(2));
        printer.finish(UploadState::completed(2));
        const QString text = out.text();
        // Each redraw is a carriage return followed by the escape sequence that erases the whole
        // line, so a shorter text leaves no remains of a longer one.
        QVERIFY2(text.startsWith(
                     QStringLiteral("\r\x1b[2KUploading 0 of 2...\r\x1b[2KUploading 1 of 2...")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("\nSuccessfully uploaded 2 records\n")),
                 qPrintable(text));
        // One newline leaves the redrawn line and the other ends the final status. A third would
        // mean that a progress update had started a new line.
        QCOMPARE(text.count(u'\n'), 2);
    }

    void terminalLine_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("line");
        // With no record done, or no time passed in the next row, there is no rate to divide by,
        // so the line carries neither rate nor estimate.
        QTest::newRow("nothing done yet")
            << qint64(1) << qint64(10) << qint64(0) << 5.0 << "Uploading 1 of 10...";
        QTest::newRow("no time passed")
            << qint64(1) << qint64(10) << qint64(1) << 0.0 << "Uploading 1 of 10...";
        // 3 records in 2 s make 1.5 records/s; the 7 left need 4.67 s, shown as 5.
        QTest::newRow("seconds left") << qint64(3) << qint64(10) << qint64(3) << 2.0
                                      << "Uploading 3 of 10... | 1.5 records/s | about 5 s left";
        // 10 records in 20 s make 0.5 records/s, so the 90 left need 180 s. The zero seconds are
        // still written.
        QTest::newRow("minutes left")
            << qint64(10) << qint64(100) << qint64(10) << 20.0
            << "Uploading 10 of 100... | 0.5 records/s | about 3 min 0 s left";
        // 10 records in 100 s make 0.1 records/s; the 990 left need 9900 s, which is 2 h 45 min.
        // From hours on, seconds are dropped.
        QTest::newRow("hours left")
            << qint64(10) << qint64(1000) << qint64(10) << 100.0
            << "Uploading 10 of 1000... | 0.1 records/s | about 2 h 45 min left";
        QTest::newRow("all done") << qint64(4) << qint64(4) << qint64(4) << 2.0
                                  << "Uploading 4 of 4... | 2.0 records/s | about 0 s left";
    }

    void terminalLine()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, total);
        QFETCH(qint64, done);
        QFETCH(double, seconds);
        QFETCH(QString, line);
        QCOMPARE(
            ProgressPrinter::terminalLine(UploadState::uploading(current, total), done, seconds),
            line);
    }
};

QTEST_GUILESS_MAIN(ProgressPrinterTest)
#include "ProgressPrinterTest.moc"

/*
 * Plays canned HTTP responses into the parser and compares the progress, status code, body and
 * keep-alive flag with a table. Every row is replayed with four piece sizes on a fresh parser, so
 * the result may not depend on how the network splits the bytes. A row ends either when the parser
 * reports something other than needMore or, if it asks for that, when the stream is closed after
 * the last piece. Separate tests cover bytes beyond the response, the started state and a header
 * line without an end.
 */
#include "platform/HttpResponseParser.h"

#include <QTest>

using namespace talvessa;

namespace {

using Progress = HttpResponseParser::Progress;

// Feeds `bytes` in pieces of `piece` bytes (all at once for 0) and, when
// `closeAfter` is set, ends the stream after the last piece.
Progress feedInPieces(HttpResponseParser& parser, const QByteArray& bytes, qsizetype piece,
                      bool closeAfter)
{
    // Stays as it is for empty input, since the loop is then never entered.
    Progress progress = Progress::needMore;
    // For piece 0 the step is the whole size, so one pass feeds everything; the lower bound of 1
    // keeps the step positive for empty input too.
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(1, bytes.size());
    // Feeding stops at the first final result, so later pieces never reach the parser. The last
    // piece may be shorter than the step, because mid() cuts at the end: 10 bytes in pieces of 7
    // arrive as 7 and 3.
    for (qsizetype at = 0; at < bytes.size() && progress == Progress::needMore; at += step)
        progress = parser.feed(bytes.mid(at, step));
    // The end of the stream matters only while the parser still waits: it completes a body without
    // a stated length, but fails one that is cut short.
    if (closeAfter && progress == Progress::needMore)
        progress = parser.endOfStream();
    return progress;
}

} // namespace

class HttpResponseParserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void responses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("head");
        QTest::addColumn<bool>("closeAfter"); // the server ends the connection afterwards
        QTest::addColumn<int>("status");      // 0: the response fails
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keepAlive");

        QTest::newRow("content length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << false
            << 200 << QByteArray("hello") << true;
        QTest::newRow("empty body") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n")
                                    << false << false << 500 << QByteArray() << true;
        QTest::newRow("header names in any case, LF only")
            << QByteArray("HTTP/1.1 404 Not Found\ncontent-length: 2\nCONNECTION: Close\n\n{}")
            << false << false << 404 << QByteArray("{}") << false;
        // Chunk sizes are hexadecimal: 4 covers {"a" and B covers 11 bytes, the nine of :[1,2,3]}
        // plus a CR LF that belongs to the body. A parser that looked for line ends instead of
        // counting would lose those two bytes. The extension and the trailer leave no trace in the
        // body.
        QTest::newRow("chunked with extension and trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "4;ext=1\r\n{\"a\"\r\nB\r\n:[1,2,3]}\r\n\r\n0\r\nX-Trailer: t\r\n\r\n")
            << false << false << 200 << QByteArray("{\"a\":[1,2,3]}\r\n") << true;
        // The body is expected as it was sent, without decompression; only the chunk framing is
        // taken off.
        QTest::newRow("chunks of one byte")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                          "1\r\na\r\n1\r\nb\r\n0\r\n\r\n")
            << false << false << 200 << QByteArray("ab") << true;
        // The final status and body come from the second header block, so the 100 must not end the
        // response.
        QTest::newRow("interim 100 skipped")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n"
                          "Content-Length: 1\r\n\r\nx")
            << false << false << 201 << QByteArray("x") << true;
        QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
                                         << false << 204 << QByteArray() << true;
        // The length tells what a GET would have sent. Without the head flag the parser would wait
        // for ten bytes that never come.
        QTest::newRow("HEAD has no body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n") << true << false << 200
            << QByteArray() << true;
        // With neither a length nor chunks, only the close marks the end, so the connection can't
        // be kept.
        QTest::newRow("body until the connection ends")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\nall of it") << false << true << 200
            << QByteArray("all of it") << false;
        QTest::newRow("HTTP/1.0 closes by default")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx") << false << false << 200
            << QByteArray("x") << false;
        QTest::newRow("HTTP/1.0 with keep-alive")
            << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx")
            << false << false << 200 << QByteArray("x") << true;
        // Five of ten promised bytes arrive, so the close must give a failure and not a short
        // body.
        QTest::newRow("cut short before the body ends")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort") << false << true
            << 0 << QByteArray() << false;
        QTest::newRow("cut short inside a chunk")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc") << false
            << true << 0 << QByteArray() << false;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << false << false
                                  << 0 << QByteArray() << false;
        QTest::newRow("bad chunk size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false
            << false << 0 << QByteArray() << false;
        // Either length could be met by the two bytes sent, so picking one would be a guess about
        // where the body ends.
        QTest::newRow("conflicting lengths")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxx")
            << false << false << 0 << QByteArray() << false;
    }

    void responses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, head);
        QFETCH(bool, closeAfter);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, keepAlive);

        // Whole, byte by byte, and in pieces that split lines and chunks.
        for (const qsizetype piece : {0, 1, 3, 7}) {
            // The parser keeps state between feeds, so each piece size needs a new one.
            HttpResponseParser parser(head);
            const Progress progress = feedInPieces(parser, bytes, piece, closeAfter);
            if (status == 0) {
                QCOMPARE(progress, Progress::failed);
                // After a failure the place where the next response would begin is unknown, so the
                // connection must not be reused.
                QVERIFY(!parser.keepAlive());
                continue;
            }
            QCOMPARE(progress, Progress::complete);
            QCOMPARE(parser.statusCode(), status);
            QCOMPARE(parser.keepAlive(), keepAlive);
            // The successful rows end exactly with their response, so anything left over would
            // mean the parser stopped too early.
            QVERIFY(!parser.hasLeftover());
            QCOMPARE(parser.takeBody(), body);
        }
    }

    // The length of 2 ends the body after "ok"; the eight bytes behind it must be reported as left
    // over and stay out of the body.
    void bytesAfterTheResponseAreLeftOver()
    {
        HttpResponseParser parser;
        QCOMPARE(parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1"),
                 Progress::complete);
        QVERIFY(parser.hasLeftover());
        QCOMPARE(parser.takeBody(), QByteArray("ok"));
    }

    // A stream that ends before its first byte fails without having started, while ten bytes of a
    // status line already count as started, even though no line is complete.
    void nothingReceivedIsNotStarted()
    {
        HttpResponseParser parser;
        QVERIFY(!parser.started());
        QCOMPARE(parser.endOfStream(), Progress::failed);
        HttpResponseParser partial;
        QCOMPARE(partial.feed("HTTP/1.1 2"), Progress::needMore);
        QVERIFY(partial.started());
    }

    void endlessHeaderLineFails()
    {
        HttpResponseParser parser;
        QCOMPARE(parser.feed("HTTP/1.1 200 OK\r\nX-Long: "), Progress::needMore);
        // These 71680 bytes hold no line end. The parser has to give up instead of asking for
        // more, or a server could make it buffer without limit.
        QCOMPARE(parser.feed(QByteArray(70 * 1024, 'a')), Progress::failed);
    }
};

QTEST_GUILESS_MAIN(HttpResponseParserTest)
#include "HttpResponseParserTest.moc"

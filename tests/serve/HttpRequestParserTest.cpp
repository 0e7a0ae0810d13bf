/*
 * Feeds raw bytes to HttpRequestParser and checks the requests, states and error codes that come
 * out. The calls follow one pattern: feed() adds bytes, advance() tries to finish a request, and
 * takeRequest() removes it once the state is complete, after which advance() goes on with the
 * bytes left over. The tests cover input cut at odd places, several requests in one buffer,
 * keep-alive rules, refused input and the 100-continue handshake. No socket is involved.
 */
#include "serve/HttpRequestParser.h"

#include <QTest>

using namespace talvessa;

namespace {

using State = HttpRequestParser::State;

// Content-Length must match the body, which is 11 bytes long; change both together. The query in
// the target lets a test tell target from path().
const QByteArray postRequest = "POST /api/embeddings?x=1 HTTP/1.1\r\n"
                               "Host: 127.0.0.1\r\n"
                               "Content-Type: application/json\r\n"
                               "Content-Length: 11\r\n"
                               "\r\n"
                               "{\"a\":\"b c\"}";

} // namespace

class HttpRequestParserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // However the bytes are cut into pieces, the same request comes out.
    void readsRequestsInAnyPieces_data()
    {
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("whole") << int(postRequest.size());
        QTest::newRow("byte by byte") << 1;
        // The request is 117 bytes long, so this gives 16 pieces of 7 bytes and a last one of 5,
        // with cuts in the middle of names, values and line ends.
        QTest::newRow("pieces of 7") << 7;
    }

    void readsRequestsInAnyPieces()
    {
        QFETCH(int, pieceSize);
        HttpRequestParser parser;
        State state = State::incomplete;
        for (qsizetype at = 0; at < postRequest.size(); at += pieceSize) {
            // Checked before each further piece: the parser must not report a complete request
            // while bytes of it are still to come.
            QCOMPARE(state, State::incomplete);
            // first() must not be asked for more bytes than are left, hence the min() for the last
            // piece.
            parser.feed(QByteArrayView(postRequest)
                            .sliced(at)
                            .first(std::min<qsizetype>(pieceSize, postRequest.size() - at)));
            state = parser.advance();
        }
        QCOMPARE(state, State::complete);
        const HttpRequest request = parser.takeRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/embeddings?x=1"));
        QCOMPARE(request.path(), QByteArray("/api/embeddings"));
        QCOMPARE(request.minorVersion, 1);
        // The header was sent as Content-Type, so this also shows that names are looked up without
        // regard to case.
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.headers.size(), 3);
        QCOMPARE(request.body, QByteArray("{\"a\":\"b c\"}"));
        QVERIFY(request.keepAlive);
        // Taking the request must leave nothing behind: no second request and no partial one.
        QCOMPARE(parser.advance(), State::incomplete);
        QVERIFY(!parser.hasPartialRequest());
    }

    void readsPipelinedRequestsInOrder()
    {
        HttpRequestParser parser;
        // Bare LF line ends and empty lines between requests are tolerated.
        parser.feed(postRequest + "GET /api/tags HTTP/1.1\r\n\r\n\r\n"
                    + "GET /api/version HTTP/1.1\nConnection: close\n\nGET /ne");
        QStringList seen;
        while (parser.advance() == State::complete) {
            const HttpRequest request = parser.takeRequest();
            seen.append(QString::fromLatin1(request.method + ' ' + request.target + ' '
                                            + (request.keepAlive ? "keep" : "close")));
        }
        // The parser reads on past a request that asks for close and still finds the next one. It
        // only reports keepAlive; ending the connection is left to its owner.
        QCOMPARE(seen, (QStringList{"POST /api/embeddings?x=1 keep", "GET /api/tags keep",
                                    "GET /api/version close"}));
        QVERIFY(parser.hasPartialRequest());
        // Completes the "GET /ne" left in the buffer, so the target becomes "/next" without the
        // start being sent again.
        parser.feed("xt HTTP/1.1\r\n\r\n");
        QCOMPARE(parser.advance(), State::complete);
        QCOMPARE(parser.takeRequest().target, QByteArray("/next"));
    }

    // Many small pipelined requests are read in time linear in their number.
    void readsManyPipelinedRequests()
    {
        HttpRequestParser parser;
        const QByteArray one = "GET /api/tags HTTP/1.1\r\n\r\n";
        parser.feed(one.repeated(20000));
        int count = 0;
        while (parser.advance() == State::complete) {
            parser.takeRequest();
            ++count;
            // Adds a request while others are still unread, so appending to a partly used buffer
            // is covered too. It happens at 1000, 2000 and so on up to 20000, 20 times in all,
            // which gives 20020.
            if (count % 1000 == 0)
                parser.feed(one);
        }
        QCOMPARE(count, 20020);
    }

    // Version 1.1 keeps the connection unless told to close, and 1.0 closes it unless told to keep
    // it. The option is matched without regard to case and also inside a comma-separated list.
    void keepAlive_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("keepAlive");
        QTest::newRow("1.1") << QByteArray("GET / HTTP/1.1\r\n") << true;
        QTest::newRow("1.1 close")
            << QByteArray("GET / HTTP/1.1\r\nConnection: Close\r\n") << false;
        QTest::newRow("1.1 close in a list")
            << QByteArray("GET / HTTP/1.1\r\nConnection: TE, close\r\n") << false;
        QTest::newRow("1.0") << QByteArray("GET / HTTP/1.0\r\n") << false;
        QTest::newRow("1.0 keep-alive")
            << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n") << true;
    }

    void keepAlive()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, keepAlive);
        HttpRequestParser parser;
        // The data rows stop after their last header line; this adds the empty line that ends the
        // head.
        parser.feed(head + "\r\n");
        QCOMPARE(parser.advance(), State::complete);
        QCOMPARE(parser.takeRequest().keepAlive, keepAlive);
    }

    void refusesMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << 400;
        QTest::newRow("two spaces") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << 400;
        // The length is given because the data holds a zero byte, at which the plain constructor
        // would stop.
        QTest::newRow("binary") << QByteArray("\x16\x03\x01\x02\x00\x01\r\n\r\n", 10) << 400;
        QTest::newRow("HTTP/2") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505;
        QTest::newRow("header without colon")
            << QByteArray("GET / HTTP/1.1\r\nHost\r\n\r\n") << 400;
        QTest::newRow("space before colon")
            << QByteArray("GET / HTTP/1.1\r\nHost : x\r\n\r\n") << 400;
        QTest::newRow("folded header")
            << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n") << 400;
        QTest::newRow("control byte in value")
            << QByteArray("GET / HTTP/1.1\r\nX-A: a\x01z\r\n\r\n") << 400;
        QTest::newRow("negative length")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 400;
        QTest::newRow("length not a number")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 12a\r\n\r\n") << 400;
        // With two different lengths there is no telling where the body ends, so neither is used.
        QTest::newRow("lengths disagree")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n")
            << 400;
        // One byte over the limit of 1000000 set in the test. No body follows, so the refusal has
        // to come from the head alone.
        QTest::newRow("body too large")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1000001\r\n\r\n") << 413;
        // All digits, so it is a well-formed length that is merely too big: 413 and not 400, even
        // though it overflows a 64-bit integer.
        QTest::newRow("length beyond 64 bits")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n")
            << 413;
        QTest::newRow("chunked") << QByteArray(
            "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
                                 << 501;
        QTest::newRow("head too large")
            << QByteArray("GET / HTTP/1.1\r\nX-A: " + QByteArray(2000, 'a') + "\r\n\r\n") << 431;
        // The head has no end yet but is already over 1024 bytes. Waiting for the end would let
        // the buffer grow without bound.
        QTest::newRow("head never ends")
            << QByteArray("GET / HTTP/1.1\r\nX-A: " + QByteArray(2000, 'a')) << 431;
    }

    void refusesMalformedRequests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        // The limits are 1024 bytes for the head and 1000000 for the body; the size rows above
        // depend on both.
        HttpRequestParser parser(1024, 1000000);
        parser.feed(bytes);
        QCOMPARE(parser.advance(), State::failed);
        QCOMPARE(parser.failureStatus(), status);
        QVERIFY(!parser.failureMessage().isEmpty());
        // Nothing after a failure is trusted.
        parser.feed("GET / HTTP/1.1\r\n\r\n");
        QCOMPARE(parser.advance(), State::failed);
    }

    void asksForContinueOnce()
    {
        HttpRequestParser parser;
        parser.feed("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
        QCOMPARE(parser.advance(), State::incomplete);
        // Asking clears the request for a 100, so a caller that asks after each advance() sends
        // the interim answer once.
        QVERIFY(parser.takeContinueRequest());
        QVERIFY(!parser.takeContinueRequest());
        parser.feed("ab");
        QCOMPARE(parser.advance(), State::incomplete);
        QVERIFY(!parser.takeContinueRequest());
        parser.feed("cd");
        QCOMPARE(parser.advance(), State::complete);
        QCOMPARE(parser.takeRequest().body, QByteArray("abcd"));

        // The body came with the head: nobody waits for a 100.
        parser.feed("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\nx");
        QCOMPARE(parser.advance(), State::complete);
        QVERIFY(!parser.takeContinueRequest());
    }
};

// Nothing here draws, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(HttpRequestParserTest)
#include "HttpRequestParserTest.moc"

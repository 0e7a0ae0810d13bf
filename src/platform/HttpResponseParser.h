#pragma once

#include <QByteArray>

namespace talvessa {

// Reads one HTTP/1.x response from the bytes of a connection as they
// arrive: the status line, the header fields, and a body framed by
// Content-Length, by chunked transfer coding, or by the end of the
// connection. Interim 1xx answers are skipped.
class HttpResponseParser {
public:
    enum class Progress { needMore, complete, failed };

    // A response to HEAD has no body, whatever its header fields say.
    explicit HttpResponseParser(bool headRequest = false);

    // Takes the next bytes of the connection. Bytes after a complete
    // response are kept in leftover().
    Progress feed(const QByteArray& bytes);
    // The peer closed the connection: complete when the body runs to the
    // end of the connection, failed when the response was cut short.
    Progress endOfStream();

    bool started() const { return m_started; }
    int statusCode() const { return m_statusCode; }
    QByteArray takeBody() { return std::move(m_body); }
    // Whether the connection may carry another request afterwards.
    bool keepAlive() const { return m_keepAlive; }
    bool hasLeftover() const { return m_position < m_buffer.size(); }

private:
    enum class State {
        statusLine,
        headers,
        fixedBody,
        chunkSize,
        chunkData,
        chunkEnd,
        trailers,
        untilClose,
        done,
        failed
    };

    Progress run();
    // The next line without its line end, or false when it is not complete.
    bool nextLine(QByteArray& line);
    bool parseStatusLine(const QByteArray& line);
    bool parseHeader(const QByteArray& line);
    void startBody();
    // Moves buffered bytes of the current body piece (the fixed-length body
    // or a chunk) into the body; true once the piece is complete.
    bool takeBodyBytes();
    Progress fail();

    bool m_headRequest;
    bool m_started = false;
    State m_state = State::statusLine;
    QByteArray m_buffer;
    qsizetype m_position = 0;

    int m_statusCode = 0;
    bool m_http10 = false;
    bool m_closeRequested = false;
    bool m_keepAliveRequested = false;
    bool m_chunked = false;
    qint64 m_contentLength = -1;
    qint64 m_remaining = 0;
    bool m_keepAlive = false;
    QByteArray m_body;
};

} // namespace talvessa

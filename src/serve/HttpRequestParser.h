#pragma once

#include "serve/HttpRequest.h"

#include <QByteArray>
#include <QString>

namespace talvessa {

// Reads HTTP/1.0 and HTTP/1.1 requests from the bytes of one connection, as
// they arrive in pieces of any size, one after another (pipelined requests
// are read in order). Bodies are taken by Content-Length; a transfer coding
// is refused. After a failure the connection cannot be trusted to carry
// another request, so the parser stays failed.
class HttpRequestParser {
public:
    static constexpr qsizetype defaultMaxHeadBytes = qsizetype(64) * 1024;
    static constexpr qsizetype defaultMaxBodyBytes = qsizetype(32) * 1024 * 1024;

    enum class State { incomplete, complete, failed };

    explicit HttpRequestParser(qsizetype maxHeadBytes = defaultMaxHeadBytes,
                               qsizetype maxBodyBytes = defaultMaxBodyBytes);

    void feed(QByteArrayView bytes);

    // Reads on in the bytes fed so far. `complete`: takeRequest() gives the
    // request. `failed`: failureStatus() and failureMessage() say why.
    State advance();
    HttpRequest takeRequest();

    // True once per request whose head asked for "Expect: 100-continue" and
    // whose body has not fully arrived: the client waits for a 100 answer.
    bool takeContinueRequest();

    // Bytes of a request that has begun but is not complete yet.
    bool hasPartialRequest() const;
    // The body length the current request announced, once its head is read
    // and until the request is taken; -1 otherwise.
    qint64 announcedBodyBytes() const { return m_phase == Phase::body ? m_bodyLength : -1; }

    int failureStatus() const { return m_failureStatus; }
    QString failureMessage() const { return m_failureMessage; }

private:
    enum class Phase { head, body, complete, failed };

    State fail(int status, QString message);
    State parseHead(QByteArrayView head);

    qsizetype m_maxHeadBytes;
    qsizetype m_maxBodyBytes;
    QByteArray m_buffer;
    qsizetype m_start = 0;    // first byte of the request being read
    qsizetype m_scanFrom = 0; // first byte of the head not yet searched for its end
    Phase m_phase = Phase::head;
    HttpRequest m_request;
    qsizetype m_bodyLength = 0;
    bool m_continuePending = false;
    int m_failureStatus = 0;
    QString m_failureMessage;
};

} // namespace talvessa

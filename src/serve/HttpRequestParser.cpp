/*
 * Turns a stream of bytes into HTTP requests. feed() appends to one buffer, and advance() moves
 * from head to body to complete within it, so the caller feeds, advances until the state is
 * complete, takes the request and advances again for the next one. Two offsets into the buffer
 * carry the position between calls: m_start, where unread data begins, and m_scanFrom, which is
 * kept at or after it. An error goes through fail(), which empties the buffer and is final.
 */
#include "serve/HttpRequestParser.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace talvessa {

namespace {

constexpr qint64 largeBodyBytes = 64 * 1024;

// The characters of a method or header name (RFC 9110 "tchar").
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    // Refusing empty text also refuses a header line that has no name before its colon.
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool isVisible(char c)
{
    // Where char is signed, bytes from 0x80 up would compare as negative; the cast lets them count
    // as visible, so UTF-8 text passes.
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// Compares whole list items without regard to case: "keep-alive, Close" has the token "close", but
// "closed" does not.
bool hasToken(QByteArrayView list, QByteArrayView token)
{
    for (const QByteArray& item : list.toByteArray().split(',')) {
        if (trimmedBlanks(item).compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A Content-Length value, or -1 when it is not a plain decimal number.
// Numbers beyond qint64 saturate: they are refused as too large anyway.
qint64 parseLength(QByteArrayView text)
{
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        // Tested before multiplying, so the next step cannot overflow even when the digit is 9.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::numeric_limits<qint64>::max();
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

HttpRequestParser::HttpRequestParser(qsizetype maxHeadBytes, qsizetype maxBodyBytes)
    : m_maxHeadBytes(maxHeadBytes)
    , m_maxBodyBytes(maxBodyBytes)
{}

void HttpRequestParser::feed(QByteArrayView bytes)
{
    // Input after a failure is discarded, so the buffer does not grow on a connection that is
    // finished.
    if (m_phase == Phase::failed)
        return;
    // Drop what earlier requests used, but only once it is the larger part,
    // so that many pipelined requests do not copy the rest again and again.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        // Both offsets count from the front of the buffer and must move together. With 600 of 1000
        // bytes used the front is cut off; with 300 used it stays.
        m_scanFrom -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes);
}

bool HttpRequestParser::hasPartialRequest() const
{
    // A completed request that has not been taken yet does not count as partial, even if more
    // bytes follow it.
    return m_phase == Phase::body || (m_phase == Phase::head && m_buffer.size() > m_start);
}

bool HttpRequestParser::takeContinueRequest()
{
    return std::exchange(m_continuePending, false);
}

HttpRequestParser::State HttpRequestParser::fail(int status, QString message)
{
    m_phase = Phase::failed;
    m_failureStatus = status;
    m_failureMessage = std::move(message);
    // parseHead() works on views into this buffer, so after fail() they are dangling and the
    // caller must return at once.
    m_buffer.clear();
    m_start = m_scanFrom = 0;
    m_continuePending = false;
    return State::failed;
}

HttpRequest HttpRequestParser::takeRequest()
{
    // Call this only after advance() returned complete. Bytes of a following request stay in the
    // buffer, and the next advance() starts on them without another feed().
    Q_ASSERT(m_phase == Phase::complete);
    m_phase = Phase::head;
    m_scanFrom = m_start;
    return std::exchange(m_request, HttpRequest{});
}

HttpRequestParser::State HttpRequestParser::advance()
{
    switch (m_phase) {
    case Phase::failed:
        return State::failed;
    case Phase::complete:
        return State::complete;
    case Phase::head: {
        // Empty lines before a request are allowed and skipped.
        while (m_start < m_buffer.size()
               && (m_buffer[m_start] == '\n'
                   || (m_buffer[m_start] == '\r' && m_start + 1 < m_buffer.size()
                       && m_buffer[m_start + 1] == '\n')))
            m_start += m_buffer[m_start] == '\n' ? 1 : 2;
        m_scanFrom = std::max(m_scanFrom, m_start);

        // The head ends with an empty line; lines end with CRLF or a bare LF.
        qsizetype headEnd = -1;
        // The search resumes at the first unfinished line, so a head that arrives in many pieces
        // is not searched from its beginning each time.
        qsizetype lineStart = m_scanFrom;
        for (;;) {
            const qsizetype newline = m_buffer.indexOf('\n', lineStart);
            if (newline < 0)
                break;
            const qsizetype lineLength = newline - lineStart;
            // The request line itself cannot be the end of the head. For "GET / HTTP/1.1" with
            // CRLF and an empty CRLF line, the second line starts at 16, its newline is at 17, and
            // headEnd becomes 18.
            if (lineStart > m_start
                && (lineLength == 0 || (lineLength == 1 && m_buffer[lineStart] == '\r'))) {
                headEnd = newline + 1;
                break;
            }
            lineStart = newline + 1;
        }
        if (headEnd < 0) {
            // Keeps the start of the unfinished line, not the end of the buffer: if a CR came
            // without its LF, the next call must see both as one empty line.
            m_scanFrom = lineStart;
            // The limit also applies while the end is still missing; otherwise a head that never
            // ends would grow the buffer without bound.
            if (m_buffer.size() - m_start > m_maxHeadBytes)
                return fail(431, QStringLiteral("The request head is larger than %1 bytes.")
                                     .arg(m_maxHeadBytes));
            return State::incomplete;
        }
        if (headEnd - m_start > m_maxHeadBytes)
            return fail(
                431,
                QStringLiteral("The request head is larger than %1 bytes.").arg(m_maxHeadBytes));
        const State parsed = parseHead(QByteArrayView(m_buffer).sliced(m_start, headEnd - m_start));
        if (parsed == State::failed)
            return parsed;
        // Moved only after parsing, since the head was located by m_start; from here on m_start
        // points at the first body byte.
        m_start = m_scanFrom = headEnd;
        m_phase = Phase::body;
        [[fallthrough]];
    }
    case Phase::body:
        // Without a body the length is 0, so the request completes in the same call that read its
        // head.
        if (m_buffer.size() - m_start < m_bodyLength)
            return State::incomplete;
        m_request.body = m_buffer.mid(m_start, m_bodyLength);
        m_start += m_bodyLength;
        m_scanFrom = m_start;
        // Let go of a large body's bytes now, not with the next request: the
        // request holds its own copy.
        if (m_bodyLength > largeBodyBytes) {
            m_buffer = m_buffer.sliced(m_start);
            m_start = m_scanFrom = 0;
        }
        // The whole body is here, so the client no longer needs a 100 answer.
        m_continuePending = false;
        m_phase = Phase::complete;
        return State::complete;
    }
    return State::failed;
}

// Splits the head into lines, checks them and fills a local request, which is stored only when the
// whole head is accepted. Success is reported as incomplete, because the body is still to be
// taken; the caller tests for failed alone.
HttpRequestParser::State HttpRequestParser::parseHead(QByteArrayView head)
{
    QList<QByteArrayView> lines;
    while (!head.isEmpty()) {
        const qsizetype newline = head.indexOf('\n');
        // The head passed in ends with a newline, so the search finds one in each round.
        QByteArrayView line = head.first(newline);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
        head = head.sliced(newline + 1);
    }

    if (lines.isEmpty())
        return fail(400, QStringLiteral("Malformed request line."));
    HttpRequest request;
    const QByteArrayView requestLine = lines.first();
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    // Refuses a line with fewer than two spaces or an empty target. The target is all that lies
    // between the first and last space, so one with a space inside is caught by the isVisible
    // check below.
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1)
        return fail(400, QStringLiteral("Malformed request line."));
    const QByteArrayView method = requestLine.first(firstSpace);
    const QByteArrayView target = requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = requestLine.sliced(lastSpace + 1);
    if (!isToken(method) || !std::all_of(target.begin(), target.end(), isVisible))
        return fail(400, QStringLiteral("Malformed request line."));
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.'
        || !std::isdigit(static_cast<unsigned char>(version[5]))
        || !std::isdigit(static_cast<unsigned char>(version[7])))
        return fail(400, QStringLiteral("Malformed request line."));
    if (version[5] != '1')
        return fail(505, QStringLiteral("Only HTTP/1.0 and HTTP/1.1 are served."));
    request.method = method.toByteArray();
    request.target = target.toByteArray();
    request.minorVersion = version[7] - '0';

    qint64 contentLength = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.front() == ' ' || line.front() == '\t')
            return fail(400, QStringLiteral("Folded header lines are not accepted."));
        const qsizetype colon = line.indexOf(':');
        const QByteArrayView name = colon < 0 ? QByteArrayView() : line.first(colon);
        // A missing colon leaves the name empty, and a blank before the colon is not a token
        // character; both are refused here.
        if (!isToken(name))
            return fail(400, QStringLiteral("Malformed header line."));
        const QByteArrayView value = trimmedBlanks(line.sliced(colon + 1));
        for (const char c : value) {
            if (!isVisible(c) && c != ' ' && c != '\t')
                return fail(400, QStringLiteral("Malformed header line."));
        }
        request.headers.append({name.toByteArray(), value.toByteArray()});

        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const qint64 length = parseLength(value);
            // Repeated lengths are accepted if they agree: 5 and 5 pass, 5 and 6 give 400.
            if (length < 0 || (contentLength >= 0 && length != contentLength))
                return fail(400, QStringLiteral("Malformed Content-Length."));
            contentLength = length;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            return fail(501, QStringLiteral("Transfer codings are not supported; send the "
                                            "body with a Content-Length."));
        }
    }
    // Decided from the head alone, before waiting for any of the body.
    if (contentLength > m_maxBodyBytes)
        return fail(
            413, QStringLiteral("The request body is larger than %1 bytes.").arg(m_maxBodyBytes));

    const QByteArray connection = request.header("Connection");
    // HTTP/1.1 keeps the connection unless told to close it; HTTP/1.0 closes it unless asked to
    // keep it.
    request.keepAlive = request.minorVersion >= 1 ? !hasToken(connection, "close")
                                                  : hasToken(connection, "keep-alive");
    m_bodyLength = std::max<qint64>(contentLength, 0);
    m_continuePending = m_bodyLength > 0 && request.minorVersion >= 1
                        && hasToken(request.header("Expect"), "100-continue");
    m_request = std::move(request);
    return State::incomplete;
}

} // namespace talvessa

/*
 * Reads an HTTP/1.x response from pieces of any size and collects its status and body. feed()
 * appends to a buffer and run() steps through the states, from status line and headers to one of
 * three body forms: fixed length, chunked, or until the connection closes. A position marks how
 * far the buffer has been read, so an incomplete line or body resumes with the next piece. The
 * owner calls endOfStream() when the connection ends, which alone can complete a body of the last
 * form.
 */
#include "platform/HttpResponseParser.h"

#include <QList>

namespace talvessa {

namespace {

// A status line or header field longer than this is no HTTP we speak.
constexpr qsizetype maxLineLength = 64 * 1024;

// Whether a comma-separated header value lists `token`, in any case.
bool listsToken(const QByteArray& value, const char* token)
{
    const QList<QByteArray> items = value.split(',');
    for (const QByteArray& item : items) {
        // Whole items are compared, so "closed" does not match "close".
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

HttpResponseParser::HttpResponseParser(bool headRequest)
    : m_headRequest(headRequest)
{}

// Failure is final: later bytes are not looked at. An empty piece does not count as a started
// response.
HttpResponseParser::Progress HttpResponseParser::feed(const QByteArray& bytes)
{
    if (m_state == State::failed)
        return Progress::failed;
    if (!bytes.isEmpty())
        m_started = true;
    // Drop what has been read before appending, so the buffer stays small.
    if (m_position > 0) {
        m_buffer.remove(0, m_position);
        m_position = 0;
    }
    if (m_buffer.isEmpty() && m_state == State::fixedBody) {
        // The common case of a body arriving in pieces: no detour through
        // the buffer.
        const qint64 take = std::min<qint64>(m_remaining, bytes.size());
        m_body.append(bytes.constData(), take);
        m_remaining -= take;
        if (take < bytes.size())
            m_buffer = bytes.mid(take);
        if (m_remaining == 0)
            m_state = State::done;
        return m_state == State::done ? Progress::complete : Progress::needMore;
    }
    m_buffer.append(bytes);
    return run();
}

// A close is a proper end only for a body without a length or a response already done; in any
// other state the response was cut off.
HttpResponseParser::Progress HttpResponseParser::endOfStream()
{
    if (m_state == State::untilClose) {
        m_state = State::done;
        m_keepAlive = false;
    }
    if (m_state == State::done)
        return Progress::complete;
    return fail();
}

HttpResponseParser::Progress HttpResponseParser::fail()
{
    m_state = State::failed;
    m_keepAlive = false;
    return Progress::failed;
}

// Takes one line without its ending, or returns false and leaves the position alone so that the
// search repeats with more bytes. A bare "\n" is accepted too: "A: b\r\n" gives "A: b" and moves
// the position by six.
bool HttpResponseParser::nextLine(QByteArray& line)
{
    const qsizetype end = m_buffer.indexOf('\n', m_position);
    if (end < 0)
        return false;
    qsizetype length = end - m_position;
    // The length check keeps an empty line from looking at the byte before its start.
    if (length > 0 && m_buffer.at(end - 1) == '\r')
        --length;
    line = m_buffer.mid(m_position, length);
    m_position = end + 1;
    return true;
}

bool HttpResponseParser::parseStatusLine(const QByteArray& line)
{
    // HTTP/1.1 200 OK
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' ')
        return false;
    const char minor = line.at(7);
    if (minor != '0' && minor != '1')
        return false;
    bool ok = false;
    const int code = line.mid(9, 3).toInt(&ok);
    if (!ok || code < 100 || code > 999 || (line.size() > 12 && line.at(12) != ' '))
        return false;
    m_statusCode = code;
    m_http10 = minor == '0';
    // An interim answer may have set these, and its header fields must not shape the real
    // response.
    m_closeRequested = false;
    m_keepAliveRequested = false;
    m_chunked = false;
    m_contentLength = -1;
    return true;
}

bool HttpResponseParser::parseHeader(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        // A repeated length is accepted if it is the same. Two different ones leave the end of the
        // body unclear, so the response fails.
        if (!ok || length < 0 || (m_contentLength >= 0 && m_contentLength != length))
            return false;
        m_contentLength = length;
    } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
        m_chunked = listsToken(value, "chunked");
    } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
        // The fields add up over several Connection lines; a later one does not undo an earlier
        // one.
        m_closeRequested = m_closeRequested || listsToken(value, "close");
        m_keepAliveRequested = m_keepAliveRequested || listsToken(value, "keep-alive");
    }
    return true;
}

// Moves what is there, up to the amount due, and tells whether the body or chunk is complete. An
// amount of zero is complete at once.
bool HttpResponseParser::takeBodyBytes()
{
    const qint64 take = std::min<qint64>(m_remaining, m_buffer.size() - m_position);
    m_body.append(m_buffer.constData() + m_position, take);
    m_position += take;
    m_remaining -= take;
    return m_remaining == 0;
}

void HttpResponseParser::startBody()
{
    // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 closes unless asked to keep it.
    m_keepAlive = m_http10 ? m_keepAliveRequested && !m_closeRequested : !m_closeRequested;
    // These responses have no body even when they state a length; waiting for one would hang until
    // the timeout.
    const bool noBody = m_headRequest || m_statusCode == 204 || m_statusCode == 304;
    if (noBody) {
        m_state = State::done;
    } else if (m_chunked) {
        m_state = State::chunkSize;
    } else if (m_contentLength >= 0) {
        m_remaining = m_contentLength;
        m_state = m_remaining == 0 ? State::done : State::fixedBody;
    } else {
        // Without a length the body ends with the connection.
        m_keepAlive = false;
        m_state = State::untilClose;
    }
}

HttpResponseParser::Progress HttpResponseParser::run()
{
    QByteArray line;
    // One piece may pass through several states; the loop goes on until bytes run out or the
    // response ends.
    for (;;) {
        switch (m_state) {
        case State::statusLine:
        case State::headers:
        case State::trailers:
            if (!nextLine(line)) {
                // Bounds the buffer when a server sends bytes without ever ending the line.
                if (m_buffer.size() - m_position > maxLineLength)
                    return fail();
                return Progress::needMore;
            }
            if (m_state == State::statusLine) {
                if (!parseStatusLine(line))
                    return fail();
                m_state = State::headers;
            } else if (m_state == State::trailers) {
                // Fields after the last chunk are read past and ignored; the empty line ends the
                // response.
                if (line.isEmpty())
                    m_state = State::done;
            } else if (!line.isEmpty()) {
                if (!parseHeader(line))
                    return fail();
            } else if (m_statusCode < 200) {
                // An interim answer (100 Continue); the real one follows.
                m_state = State::statusLine;
            } else {
                startBody();
            }
            break;
        case State::fixedBody:
            if (!takeBodyBytes())
                return Progress::needMore;
            m_state = State::done;
            break;
        case State::chunkSize: {
            if (!nextLine(line))
                return m_buffer.size() - m_position > maxLineLength ? fail() : Progress::needMore;
            const qsizetype extension = line.indexOf(';');
            // The size is hexadecimal and may carry an extension: "1a;x=y" means 26 bytes.
            const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = false;
            const qint64 size = digits.toLongLong(&ok, 16);
            // Fifteen hex digits are 60 bits, which fit a qint64.
            if (!ok || size < 0 || digits.size() > 15)
                return fail();
            m_remaining = size;
            // A chunk of size zero has no data and marks the end of the body.
            m_state = size == 0 ? State::trailers : State::chunkData;
            break;
        }
        case State::chunkData:
            if (!takeBodyBytes())
                return Progress::needMore;
            m_state = State::chunkEnd;
            break;
        case State::chunkEnd:
            // Only a line ending may follow the data, so more than two bytes without one are an
            // error.
            if (!nextLine(line))
                return m_buffer.size() - m_position > 2 ? fail() : Progress::needMore;
            if (!line.isEmpty())
                return fail();
            m_state = State::chunkSize;
            break;
        case State::untilClose:
            m_body.append(m_buffer.constData() + m_position, m_buffer.size() - m_position);
            m_position = m_buffer.size();
            // The end cannot be seen from the bytes, so this state asks for more until
            // endOfStream() is called.
            return Progress::needMore;
        case State::done:
            // Bytes after the response stay unread in the buffer.
            return Progress::complete;
        case State::failed:
            return Progress::failed;
        }
    }
}

} // namespace talvessa

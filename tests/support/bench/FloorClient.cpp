// The floor of scripts/bench: a plain client that makes the requests and
// inserts of an upload with nothing in between (no progress, no console
// lines, no JSON document for the answers), to tell the servers' own time.
//
//   talvessa-bench-floor --embedder PORT --mysql HOST PORT USER DATABASE
//                        --kind quora|rag --file DATA.json [--batch N --in-flight K]
//
// Reads the database password from standard input. Creates the database
// when missing and empties the data set's table, then for each record asks /api/embeddings for each
// text and runs one prepared insert (batch 1); with --batch N it asks /api/embed for the texts of N
// records at a time, with K requests in flight, and writes each batch with one multi-row insert in
// a transaction.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <mysql.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Ends the run from any depth: main() catches the exception, prints its text and returns 1, and
// the database and connections are closed on the way out.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// One blocking connection to the embedder on the loopback address, kept open for many requests.
// post() does not wait for the answer, so each post() needs one receive() later on the same
// connection; answers come back in the order of the requests.
class HttpConnection {
public:
    explicit HttpConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            fail("cannot connect to the embedder");
        // Without this, the kernel could hold back the last small piece of a request until earlier
        // data is acknowledged, and that wait would count as server time.
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~HttpConnection() { ::close(m_fd); }

    void post(const char* path, const QByteArray& body)
    {
        const QByteArray request = QByteArray("POST ") + path
                                   + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                     "application/json\r\nContent-Length: "
                                   + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        qsizetype sent = 0;
        // send() may take only part of a large batch, so the rest is offered again. MSG_NOSIGNAL
        // makes a closed connection return an error here, where SIGPIPE would end the process.
        while (sent < request.size()) {
            const ssize_t n = ::send(m_fd, request.constData() + sent,
                                     size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                fail("send failed");
            sent += n;
        }
    }

    // The body of the next response (Content-Length framing only).
    QByteArray receive()
    {
        // The buffer is examined before anything is read, since an earlier call may have left
        // bytes of this response in it. recv() blocks until more arrives.
        for (;;) {
            const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                const qsizetype at = m_buffer.indexOf("Content-Length: ");
                // The name with its colon and space is 16 bytes long. With the name at offset 60
                // and the line's end at 78, the number is the 2 bytes from offset 76. The header
                // must be spelled exactly like this.
                const qsizetype length =
                    m_buffer.mid(at + 16, m_buffer.indexOf('\r', at) - at - 16).toLongLong();
                if (m_buffer.size() >= headerEnd + 4 + length) {
                    // The status is tested only once the whole body is here. The first 12 bytes,
                    // such as "HTTP/1.1 404", go into the message.
                    if (!m_buffer.startsWith("HTTP/1.1 200"))
                        fail("the embedder answered " + m_buffer.left(12).toStdString());
                    QByteArray body = m_buffer.mid(headerEnd + 4, length);
                    // Removes just this response, so that bytes of a following one stay for the
                    // next call.
                    m_buffer.remove(0, headerEnd + 4 + length);
                    return body;
                }
            }
            char chunk[65536];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                fail("the embedder closed the connection");
            m_buffer.append(chunk, n);
        }
    }

private:
    int m_fd = -1;
    QByteArray m_buffer;
};

// An array of numbers as the application binds it: each number read as a
// 32-bit float and written in its shortest form, joined by ", ", so that the
// database does the same work for the floor as for the application.
QByteArray vectorText(const char* at, const char* end)
{
    QByteArray out;
    // Room for 768 numbers of about 12 bytes, only to save reallocations; longer vectors still
    // fit.
    out.reserve(768 * 12);
    out += '[';
    const char* p = at + 1; // after '['
    bool first = true;
    while (p < end && *p != ']') {
        while (*p == ' ' || *p == ',')
            ++p;
        double value = 0;
        const std::from_chars_result read = std::from_chars(p, end, value);
        if (read.ec != std::errc())
            fail("a vector holds something that is not a number");
        p = read.ptr;
        char buffer[32];
        const std::to_chars_result written =
            std::to_chars(buffer, buffer + sizeof buffer, float(value));
        if (!first)
            out += ", ";
        first = false;
        out.append(buffer, written.ptr - buffer);
        // A whole number comes out of to_chars without a point, so 1 is written as 1.0. A form
        // with an exponent, such as 1e+20, is left as it is.
        if (!std::memchr(buffer, '.', size_t(written.ptr - buffer))
            && !std::memchr(buffer, 'e', size_t(written.ptr - buffer)))
            out += ".0";
        // Spaces before the closing bracket must go here, or the loop would try to read the
        // bracket as a number.
        while (p < end && *p == ' ')
            ++p;
    }
    out += ']';
    return out;
}

// The vectors of a response, in order, as the application binds them.
std::vector<QByteArray> vectorsOf(const QByteArray& body, bool batch)
{
    std::vector<QByteArray> vectors;
    // The quotes are part of the search, so the singular key does not match the plural one. In
    // {"embeddings":[[1,2],[3]]} the outer bracket is at 14, the first vector runs from 15 to 19
    // and the next starts at 21; after the last vector no bracket follows and the loop ends.
    qsizetype at = body.indexOf(batch ? "\"embeddings\"" : "\"embedding\"");
    at = body.indexOf('[', at);
    if (batch)
        at = body.indexOf('[', at + 1);
    while (at >= 0) {
        const qsizetype end = body.indexOf(']', at);
        vectors.push_back(vectorText(body.constData() + at, body.constData() + end + 1));
        if (!batch)
            break;
        at = body.indexOf('[', end);
    }
    return vectors;
}

// One record to insert. A quora row has one text and no integers; a RAG row has chunkText and then
// schunkText. The vectors travel separately in one flat list, in the order of the rows and of the
// texts within each row.
struct Row {
    std::vector<QByteArray> texts;   // embedded, in order
    std::vector<long long> integers; // RAG: chapter, chunk, schunk, language
};

// Owns the connection and the statements prepared on it. Construction leaves the database created
// and selected, so that execute() and insert() can name tables alone.
class Database {
public:
    Database(const char* host, unsigned port, const char* user, const char* password,
             const char* database)
    {
        m_mysql = mysql_init(nullptr);
        // The client library would take the Unix socket for the host name "localhost" and ignore
        // the port; this forces TCP.
        const unsigned protocol = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(m_mysql, MYSQL_OPT_PROTOCOL, &protocol);
        // The texts contain emoji, which need four bytes in UTF-8 and so the utf8mb4 character
        // set.
        mysql_optionsv(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        // Connects without naming a database, because it may not exist before the next statement
        // creates it.
        if (!mysql_real_connect(m_mysql, host, user, password, nullptr, port, nullptr, 0))
            fail(mysql_error(m_mysql));
        execute(std::string("CREATE DATABASE IF NOT EXISTS ") + database);
        if (mysql_select_db(m_mysql, database) != 0)
            fail(mysql_error(m_mysql));
    }
    ~Database()
    {
        // Statements belong to the connection, so they are closed before it.
        for (auto& [text, statement] : m_statements)
            mysql_stmt_close(statement);
        mysql_close(m_mysql);
    }

    // For statements that return no rows: no result is fetched here, and an unread one would block
    // the next command on this connection.
    void execute(const std::string& sql)
    {
        if (mysql_real_query(m_mysql, sql.data(), sql.size()) != 0)
            fail(mysql_error(m_mysql));
    }

    // One insert of `rows`, each with its texts and vectors bound in the
    // table's column order.
    void insert(bool rag, const std::vector<Row>& rows, const std::vector<QByteArray>& vectors)
    {
        const std::string one = rag ? "(?, ?, ?, ?, ?, ?, ?, ?)" : "(?, ?)";
        std::string sql = rag ? "INSERT INTO rag2 (chapter, chunk, schunk, language, chunkText, "
                                "vector, schunkText, vector2) VALUES "
                              : "INSERT INTO quora (question, vector) VALUES ";
        // One group of placeholders per row: two quora rows give "VALUES (?, ?), (?, ?)".
        for (size_t i = 0; i < rows.size(); ++i)
            sql += (i ? ", " : "") + one;
        MYSQL_STMT* statement = prepared(sql);
        std::vector<MYSQL_BIND> binds;
        std::vector<unsigned long> lengths;
        // The binds keep pointers into `lengths`, so it must never reallocate while it fills. A
        // RAG row adds four entries and a quora row two; a further text column would need a larger
        // factor.
        lengths.reserve(rows.size() * 4);
        const auto bindText = [&](const QByteArray& text) {
            MYSQL_BIND bind{};
            // A bind holds addresses and no data, so rows, vectors and lengths must stay unchanged
            // until the statement has run.
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = const_cast<char*>(text.constData());
            lengths.push_back((unsigned long)text.size());
            bind.buffer_length = lengths.back();
            bind.length = &lengths.back();
            binds.push_back(bind);
        };
        // Runs through the flat list of vectors: two for each RAG row, so the third such row takes
        // numbers 4 and 5, and one for each quora row.
        size_t vector = 0;
        for (const Row& row : rows) {
            if (rag) {
                // Taken by reference so that the bound address is that of the row's own element; a
                // copy would be gone after the loop step.
                for (const long long& value : row.integers) {
                    MYSQL_BIND bind{};
                    bind.buffer_type = MYSQL_TYPE_LONGLONG;
                    bind.buffer = const_cast<long long*>(&value);
                    binds.push_back(bind);
                }
                bindText(row.texts[0]);
                bindText(vectors[vector++]);
                bindText(row.texts[1]);
                bindText(vectors[vector++]);
            } else {
                bindText(row.texts[0]);
                bindText(vectors[vector++]);
            }
        }
        if (mysql_stmt_bind_param(statement, binds.data()) != 0
            || mysql_stmt_execute(statement) != 0)
            fail(mysql_stmt_error(statement));
    }

private:
    // Statements are kept by their SQL text, which depends on the number of rows. With 250 records
    // in batches of 100, the two full batches share one statement and the last 50 rows get a
    // second.
    MYSQL_STMT* prepared(const std::string& sql)
    {
        for (auto& [text, statement] : m_statements) {
            if (text == sql)
                return statement;
        }
        MYSQL_STMT* statement = mysql_stmt_init(m_mysql);
        if (mysql_stmt_prepare(statement, sql.data(), sql.size()) != 0)
            fail(mysql_stmt_error(statement));
        m_statements.emplace_back(sql, statement);
        return statement;
    }

    MYSQL* m_mysql = nullptr;
    std::vector<std::pair<std::string, MYSQL_STMT*>> m_statements;
};

Row decode(const QByteArray& line, bool rag)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    Row row;
    if (rag) {
        // This order must match the first four columns of the RAG insert, which binds the integers
        // by position.
        for (const char* key : {"chapter", "chunk", "schunk", "language"})
            row.integers.push_back(object.value(QLatin1String(key)).toInteger());
        row.texts.push_back(object.value(QLatin1String("chunkText")).toString().toUtf8());
        row.texts.push_back(object.value(QLatin1String("schunkText")).toString().toUtf8());
    } else {
        row.texts.push_back(object.value(QLatin1String("question")).toString().toUtf8());
    }
    return row;
}

QByteArray jsonString(const QByteArray& utf8)
{
    // The text is wrapped in an array for Qt's escaping and the brackets are cut off: ["a"] has 5
    // bytes, and the 3 in the middle are kept.
    const QByteArray quoted =
        QJsonDocument(QJsonArray{QString::fromUtf8(utf8)}).toJson(QJsonDocument::Compact);
    return quoted.mid(1, quoted.size() - 2);
}

} // namespace

int main(int argc, char** argv)
{
    int embedderPort = 0;
    std::string host, user, database, kind = "quora", file;
    unsigned mysqlPort = 0;
    int batch = 1;
    int inFlight = 1;
    // An option without all its values fails its test and ends up as an unknown argument, with
    // exit code 2.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--embedder" && i + 1 < argc) {
            embedderPort = std::atoi(argv[++i]);
        } else if (argument == "--mysql" && i + 4 < argc) {
            host = argv[++i];
            mysqlPort = unsigned(std::atoi(argv[++i]));
            user = argv[++i];
            database = argv[++i];
        } else if (argument == "--kind" && i + 1 < argc) {
            kind = argv[++i];
        } else if (argument == "--file" && i + 1 < argc) {
            file = argv[++i];
        } else if (argument == "--batch" && i + 1 < argc) {
            // atoi() gives 0 for text that is not a number, so such a value, like zero or a
            // negative one, becomes 1.
            batch = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--in-flight" && i + 1 < argc) {
            inFlight = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argument.c_str());
            return 2;
        }
    }
    std::string password;
    std::getline(std::cin, password);
    const bool rag = kind == "rag";

    try {
        Database db(host.c_str(), mysqlPort, user.c_str(), password.c_str(), database.c_str());
        db.execute(rag ? "CREATE TABLE IF NOT EXISTS rag2 (chapter INT, chunk INT, schunk INT, "
                         "language INT, chunkText TEXT, vector JSON, schunkText TEXT, "
                         "vector2 JSON)"
                       : "CREATE TABLE IF NOT EXISTS quora (question TEXT, vector JSON)");
        // The table may be left from an earlier run; emptying it lets each run start from no rows.
        db.execute(rag ? "DELETE FROM rag2" : "DELETE FROM quora");

        QFile input(QString::fromStdString(file));
        if (!input.open(QIODevice::ReadOnly))
            fail("cannot read " + file);
        std::vector<std::unique_ptr<HttpConnection>> connections;
        for (int i = 0; i < inFlight; ++i)
            connections.push_back(std::make_unique<HttpConnection>(embedderPort));

        // Takes one record per line and skips blank lines. The last batch may be short, and an
        // empty result means the end of the file.
        const auto readBatch = [&] {
            std::vector<Row> rows;
            while (int(rows.size()) < batch && !input.atEnd()) {
                const QByteArray line = input.readLine().trimmed();
                if (!line.isEmpty())
                    rows.push_back(decode(line, rag));
            }
            return rows;
        };
        long long records = 0;
        // Both values must be 1 for this path. One record at a time with several requests in
        // flight goes through /api/embed below.
        if (batch == 1 && inFlight == 1) {
            HttpConnection& http = *connections.front();
            for (std::vector<Row> rows = readBatch(); !rows.empty(); rows = readBatch()) {
                std::vector<QByteArray> vectors;
                // The second text of a RAG record is sent only after the first is answered, so the
                // vectors line up with the texts as insert() expects.
                for (const QByteArray& text : rows.front().texts) {
                    http.post("/api/embeddings",
                              "{\"model\":\"bench-embed\",\"prompt\":" + jsonString(text) + "}");
                    vectors.push_back(vectorsOf(http.receive(), false).front());
                }
                db.insert(rag, rows, vectors);
                ++records;
            }
        } else {
            // Batches go out round-robin over the connections; the oldest
            // answer is written while the later batches are embedded.
            std::deque<std::pair<std::vector<Row>, size_t>> pending;
            // The connection for the next batch. At most as many batches are pending as there are
            // connections, so it has no answer outstanding when sendBatch() uses it.
            size_t next = 0;
            const auto sendBatch = [&] {
                std::vector<Row> rows = readBatch();
                if (rows.empty())
                    return false;
                QByteArray texts;
                for (const Row& row : rows) {
                    // Texts of all rows go into one flat list: three RAG rows give six texts, and
                    // the vectors are taken in that same order.
                    for (const QByteArray& text : row.texts)
                        texts += (texts.isEmpty() ? "" : ",") + jsonString(text);
                }
                connections[next]->post("/api/embed",
                                        "{\"model\":\"bench-embed\",\"input\":[" + texts + "]}");
                pending.emplace_back(std::move(rows), next);
                next = (next + 1) % connections.size();
                return true;
            };
            // Fills the connections first and stops early when the file has fewer batches.
            while (int(pending.size()) < inFlight && sendBatch()) {
            }
            while (!pending.empty()) {
                auto [rows, connection] = std::move(pending.front());
                pending.pop_front();
                const std::vector<QByteArray> vectors =
                    vectorsOf(connections[connection]->receive(), true);
                // Refills the connection just read, so that the embedder works during the insert.
                // With three connections, batches go to 0, 1 and 2, the answer on 0 is read first,
                // and `next` is 0 again. At the end of the file nothing is sent and the loop
                // drains what is pending.
                sendBatch();
                db.execute("START TRANSACTION");
                // If this throws, COMMIT is not reached, and the open transaction ends with the
                // connection.
                db.insert(rag, rows, vectors);
                db.execute("COMMIT");
                records += (long long)rows.size();
            }
        }
        // The count goes to standard output only after a complete run; errors go to standard
        // error.
        std::printf("%lld\n", records);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "floor: %s\n", error.what());
        return 1;
    }
    return 0;
}

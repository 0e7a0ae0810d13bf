// The floor of scripts/bench's search rows: a plain client that reads the
// quora table as a stream and scores every vector against a fixed query,
// with nothing in between (no layout, no row copies, no problem notes), to
// tell how fast the server hands the rows over and the vectors parse.
//
//   talvessa-bench-search-floor --mysql HOST PORT USER DATABASE [-k N]
//   talvessa-bench-search-floor --mysql HOST PORT USER DATABASE --fill FROM TO
//
// Reads the database password from standard input. The first form prints the
// k rows (10 by default) closest to the query by cosine similarity, scored as
// the application does: a unit-length query, double accumulators. --fill
// writes the rows FROM to TO - 1 of a made-up table (creating it when FROM is
// 0): each a short question and a 768-value vector written as the uploader
// writes it, the same for the same row number on every run.

#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int dimensions = 768;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// Counter-based, so any row can be made without the rows before it.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// In [-2, 2), as the stand-in embedder's raw vectors.
float madeUpValue(std::uint64_t row, int index)
{
    const std::uint64_t bits = mix(row * dimensions + std::uint64_t(index) + 1);
    return float(double(bits >> 11) * 0x1.0p-53 * 4.0 - 2.0);
}

class Database {
public:
    Database(const char* host, unsigned port, const char* user, const char* password,
             const char* database)
    {
        m_mysql = mysql_init(nullptr);
        const unsigned protocol = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(m_mysql, MYSQL_OPT_PROTOCOL, &protocol);
        mysql_optionsv(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(m_mysql, host, user, password, database, port, nullptr, 0))
            fail(mysql_error(m_mysql));
    }
    ~Database() { mysql_close(m_mysql); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void execute(const std::string& sql)
    {
        if (mysql_real_query(m_mysql, sql.data(), (unsigned long)sql.size()) != 0)
            fail(mysql_error(m_mysql));
    }

    MYSQL* handle() { return m_mysql; }

private:
    MYSQL* m_mysql = nullptr;
};

void fill(Database& db, long long from, long long to)
{
    if (from == 0) {
        db.execute("DROP TABLE IF EXISTS quora");
        db.execute("CREATE TABLE quora (question TEXT, vector JSON)");
    }
    static const char* const words[] = {"best",   "way",  "learn", "cook",  "rice",  "travel",
                                        "cheap",  "city", "why",   "sky",   "blue",  "write",
                                        "better", "code", "sleep", "early", "garden"};
    constexpr long long rowsPerInsert = 100; // about 1 MB a statement
    std::string sql;
    sql.reserve(size_t(rowsPerInsert) * dimensions * 16);
    for (long long first = from; first < to; first += rowsPerInsert) {
        sql = "INSERT INTO quora (question, vector) VALUES ";
        const long long last = std::min(to, first + rowsPerInsert);
        for (long long row = first; row < last; ++row) {
            if (row > first)
                sql += ", ";
            sql += "('Question ";
            sql += std::to_string(row);
            sql += ':';
            const std::uint64_t pick = mix(~std::uint64_t(row));
            for (int w = 0; w < 4 + int(pick % 12); ++w) {
                sql += ' ';
                sql += words[(pick >> (4 * w)) % std::size(words)];
            }
            sql += "?', '[";
            // Shortest text that reads back as the same float, joined by
            // ", ", as the uploader binds a vector.
            for (int i = 0; i < dimensions; ++i) {
                if (i > 0)
                    sql += ", ";
                char buffer[32];
                const auto written = std::to_chars(buffer, buffer + sizeof buffer,
                                                   madeUpValue(std::uint64_t(row), i));
                sql.append(buffer, written.ptr);
                if (!std::memchr(buffer, '.', size_t(written.ptr - buffer))
                    && !std::memchr(buffer, 'e', size_t(written.ptr - buffer)))
                    sql += ".0";
            }
            sql += "]')";
        }
        db.execute(sql);
    }
}

// Reads "[a, b, ...]" into `values`, which keeps its capacity between rows.
bool readVector(const char* at, const char* end, std::vector<float>& values)
{
    values.clear();
    while (at != end && *at == ' ')
        ++at;
    if (at == end || *at != '[')
        return false;
    ++at;
    for (;;) {
        while (at != end && *at == ' ')
            ++at;
        float value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc())
            return false;
        values.push_back(value);
        at = next;
        while (at != end && *at == ' ')
            ++at;
        if (at == end)
            return false;
        if (*at == ']')
            return true;
        if (*at != ',')
            return false;
        ++at;
    }
}

struct Match {
    double similarity;
    std::string question;
};

int scan(Database& db, int k)
{
    std::vector<float> query(dimensions);
    double norm = 0;
    for (int i = 0; i < dimensions; ++i) {
        query[size_t(i)] = madeUpValue(~0ULL >> 1, i);
        norm += double(query[size_t(i)]) * query[size_t(i)];
    }
    norm = std::sqrt(norm);
    for (float& value : query)
        value = float(value / norm);

    db.execute("SELECT question, vector FROM quora");
    MYSQL_RES* result = mysql_use_result(db.handle());
    if (!result)
        fail(mysql_error(db.handle()));
    std::vector<float> values;
    values.reserve(dimensions);
    std::vector<Match> best; // highest first, at most k
    best.reserve(size_t(k) + 1);
    long long rows = 0, unscored = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        ++rows;
        const unsigned long* lengths = mysql_fetch_lengths(result);
        if (!row[1] || !readVector(row[1], row[1] + lengths[1], values)
            || values.size() != query.size()) {
            ++unscored;
            continue;
        }
        double squares = 0, dot = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            squares += double(values[i]) * values[i];
            dot += double(query[i]) * values[i];
        }
        if (!std::isfinite(squares) || squares == 0) {
            ++unscored;
            continue;
        }
        const double similarity = dot / std::sqrt(squares);
        if (int(best.size()) == k && similarity <= best.back().similarity)
            continue;
        const auto at = std::find_if(best.begin(), best.end(), [&](const Match& match) {
            return match.similarity < similarity;
        });
        best.insert(at,
                    Match{similarity, std::string(row[0] ? row[0] : "", row[0] ? lengths[0] : 0)});
        if (int(best.size()) > k)
            best.pop_back();
    }
    const bool failed = mysql_errno(db.handle()) != 0;
    const std::string error = failed ? mysql_error(db.handle()) : "";
    mysql_free_result(result);
    if (failed)
        fail(error);
    std::printf("%lld rows, %lld not scored\n", rows, unscored);
    for (size_t i = 0; i < best.size(); ++i)
        std::printf("%2zu. %.4f  %s\n", i + 1, best[i].similarity, best[i].question.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string host, user, database;
    unsigned port = 0;
    int k = 10;
    long long fillFrom = -1, fillTo = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--mysql" && i + 4 < argc) {
            host = argv[++i];
            port = unsigned(std::atoi(argv[++i]));
            user = argv[++i];
            database = argv[++i];
        } else if (argument == "-k" && i + 1 < argc) {
            k = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--fill" && i + 2 < argc) {
            fillFrom = std::atoll(argv[++i]);
            fillTo = std::atoll(argv[++i]);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argument.c_str());
            return 2;
        }
    }
    std::string password;
    std::getline(std::cin, password);
    try {
        Database db(host.c_str(), port, user.c_str(), password.c_str(), database.c_str());
        if (fillFrom >= 0) {
            fill(db, fillFrom, fillTo);
            return 0;
        }
        return scan(db, k);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "search floor: %s\n", error.what());
        return 1;
    }
}

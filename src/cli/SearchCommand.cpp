/*
 * Runs a search from the command line: it checks the arguments, opens the services, ranks the rows
 * and prints the matches as text or JSON, with an SVG map on request. Arguments pass through two
 * parsers: the shared one takes the data set and the common options, and what it leaves goes to
 * parseSearchOptions. Matches go to standard output and notes to standard error, so JSON output
 * stays parseable. Once the services exist, an error in the search or the map is turned into an
 * exit code, and the uploader is shut down before that code is returned.
 */
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/SignalWatcher.h"
#include "cli/TableCommand.h"
#include "database/MySQLUploader.h"
#include "search/SearchJson.h"
#include "search/TableSearch.h"
#include "search/VectorMapSvg.h"

#include <QFile>
#include <QJsonDocument>

namespace talvessa {

namespace {

struct SearchOptions {
    std::optional<QString> query;
    int k = 5;
    std::optional<QString> mapFile;
};

// Returns the options, or the text of the first usage error. For 'Quora -k 3 text' the shared
// parser takes Quora and this one sees -k, 3 and text. With -k placed before the data set, the
// shared parser would take 3 for the data set's name and fail.
std::variant<SearchOptions, QString> parseSearchOptions(const QStringList& arguments)
{
    SearchOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"-k") {
            bool ok = false;
            // A missing value leaves ok false, so a trailing '-k' fails the same check as '-k
            // abc', '-k 0' or '-k 1001'.
            options.k = i + 1 < arguments.size() ? arguments.at(++i).toInt(&ok) : 0;
            if (!ok || options.k < 1 || options.k > 1000)
                return QStringLiteral("-k needs a number of results from 1 to 1000.");
        } else if (argument == u"--map") {
            if (i + 1 >= arguments.size())
                return QStringLiteral("--map needs a file name ending in .svg.");
            options.mapFile = arguments.at(++i);
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            // A lone '-' does not get here; it counts as search text.
            return QStringLiteral("Unknown option '%1'.").arg(argument);
        } else if (!options.query) {
            // An empty argument counts as given, so it passes this parser.
            options.query = argument;
        } else {
            return QStringLiteral("Unexpected argument '%1'; put the text to search for in "
                                  "quotes.")
                .arg(argument);
        }
    }
    if (!options.query)
        return QStringLiteral("Give the text to search for, in quotes.");
    return options;
}

void printMatches(const SearchLayout& layout, const SearchOutcome& outcome, const QString& query)
{
    // The table name and the query go in through one arg() call, so a '%3' typed in the query is
    // not taken for a placeholder.
    console::out(QStringLiteral("The %1 of %2 rows in %3 closest to \"%4\", by cosine similarity "
                                "(-1 to 1, higher is closer):")
                     .arg(outcome.matches.size())
                     .arg(outcome.rowsRead)
                     .arg(outcome.tableName, query));
    int rank = 0;
    for (const Match& match : outcome.matches) {
        ++rank;
        // The rank is padded to two places, so ' 1.' lines up with '10.'; ranks from 100 on are
        // simply wider.
        console::out(QStringLiteral("%1. %2  %3")
                         .arg(rank, 2)
                         .arg(similarityText(match.similarity),
                              layout.identify(match.values, match.vector)));
    }
}

} // namespace

// Runs both parsers and drops their results, without touching settings, standard input or servers.
// An empty result means runSearchCommand will accept the same arguments.
std::optional<QString> searchUsageError(const QStringList& arguments)
{
    const auto parsed = parseTableCommandOptions(arguments, QStringLiteral("search"));
    if (const QString* error = std::get_if<QString>(&parsed))
        return *error;
    const auto options = parseSearchOptions(std::get<TableCommandOptions>(parsed).rest);
    if (const QString* error = std::get_if<QString>(&options))
        return *error;
    return std::nullopt;
}

QCoro::Task<int> runSearchCommand(AppSettings& settings, QStringList arguments)
{
    const auto parsed = parseTableCommandOptions(arguments, QStringLiteral("search"));
    if (const QString* usageError = std::get_if<QString>(&parsed)) {
        console::err(*usageError);
        co_return exitUsage;
    }
    const TableCommandOptions options = std::get<TableCommandOptions>(parsed);
    const auto parsedSearch = parseSearchOptions(options.rest);
    if (const QString* usageError = std::get_if<QString>(&parsedSearch)) {
        console::err(*usageError);
        co_return exitUsage;
    }
    const SearchOptions search = std::get<SearchOptions>(parsedSearch);

    CancellationToken cancellation;
    // An int in the result is an exit code whose reason has already been printed, so it is
    // returned without another message.
    auto made =
        co_await tableCommandServices(settings, options, cancellation, QStringLiteral("search"));
    if (const int* code = std::get_if<int>(&made))
        co_return *code;
    SearchServices services = std::get<SearchServices>(std::move(made));

    // Interrupts become cancellations only from here on, after the settings and the password have
    // been read.
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::interrupted, &signals, [cancellation] {
        console::err(QStringLiteral("Interrupted: stopping the search."));
        cancellation.cancel();
    });

    const SearchLayout& layout = searchLayout(options.type);
    // The query is set, since the parser refuses to return options without one. Without --map the
    // last field is 0.
    SearchRequest request{options.type, *search.query, search.k,
                          search.mapFile ? mapVectorLimit : 0};
    int code = exitSuccess;
    try {
        const SearchOutcome outcome =
            co_await searchTable(services.uploader, services.embeddings, request);
        if (options.json)
            console::out(QString::fromUtf8(QJsonDocument(matchesJson(layout, outcome.matches))
                                               .toJson(QJsonDocument::Indented))
                             .trimmed());
        else
            printMatches(layout, outcome, *search.query);
        // Kept off standard output, where it would break the JSON.
        if (!outcome.unscoredSummary().isEmpty())
            console::err(outcome.unscoredSummary());
        if (search.mapFile && outcome.mapInput) {
            const VectorMap map = co_await drawVectorMap(outcome.mapInput);
            QFile file(*search.mapFile);
            const QString title =
                QStringLiteral("%1: \"%2\"").arg(outcome.tableName, *search.query);
            // write() may only fill QFile's buffer, so flush() is part of the test: a full disk
            // can show up there first.
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                && file.write(vectorMapSvg(map, title).toUtf8()) >= 0 && file.flush()) {
                console::err(QStringLiteral("Map written to %1.").arg(*search.mapFile));
            } else {
                console::err(QStringLiteral("Could not write the map to %1: %2")
                                 .arg(*search.mapFile, file.errorString()));
                // The matches are already printed, but a requested map that could not be written
                // still makes the run fail.
                code = exitFailure;
            }
        }
    } catch (...) {
        code = reportTableCommandError(std::current_exception());
    }
    // Placed after the try block because a catch handler may not contain co_await; this way it
    // runs after success and failure alike.
    co_await services.uploader->shutdown();
    co_return code;
}

} // namespace talvessa

/*
 * Runs one upload at a time and keeps what the window shows of it: state, log, rate, stored
 * records and what became of the table. launch() clears that record, marks the run active and
 * starts run(), whose callbacks write progress back into the same fields. reset() cancels and goes
 * idle at once, while run() finishes later and clears the active flag last. Table status is read
 * apart from this, through an uploader of its own. Coroutines and callbacks hold a QPointer,
 * because this object may be destroyed while they wait.
 */
#include "workflow/UploadViewModel.h"

#include "database/MySQLUploader.h"
#include "platform/Error.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "workflow/DataSetTable.h"
#include "workflow/EventLoopYield.h"
#include "workflow/UploadPipeline.h"

#include <QLocale>
#include <QPointer>

namespace talvessa {

namespace {

constexpr std::chrono::seconds statusLockWait{2};

} // namespace

// Worded to follow a sentence, hence the leading semicolon. Zero or less gives an empty string, so
// callers can append the result unconditionally.
QString unsettledNote(qint64 records)
{
    if (records <= 0)
        return {};
    if (records == 1)
        return QStringLiteral("; one more insert may still complete at the server");
    return QStringLiteral("; %1 more records of one insert may still be stored at the server")
        .arg(QLocale().toString(records));
}

UploadViewModel::UploadViewModel(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                                 ResourceBundle resources, QObject* parent)
    : QObject(parent)
    , m_mySQLSettings(mySQLSettings)
    , m_ollamaSettings(ollamaSettings)
    , m_resources(std::move(resources))
    , m_mysqlUploader(MySQLUploader::create(mySQLSettings.connectionSettings()))
{}

UploadViewModel::~UploadViewModel() = default;

bool UploadViewModel::canStartUpload() const
{
    // An idle state alone is not enough: after a cancel the state is idle while the old run is
    // still winding down on the same uploader. A completed or failed run needs reset() before the
    // next start.
    return m_state.kind() == UploadState::Kind::idle && !m_runActive
           && m_mySQLSettings.isConfigured() && m_ollamaSettings.isConfigured();
}

void UploadViewModel::startUpload(DemoType type)
{
    launch(type, false);
}

void UploadViewModel::resumeUpload(DemoType type)
{
    launch(type, true);
}

void UploadViewModel::launch(DemoType type, bool resume)
{
    if (!canStartUpload())
        return;

    // Every run uses the database settings as they are now; an unchanged
    // uploader keeps its open connection.
    const MySQLConnectionSettings current = m_mySQLSettings.connectionSettings();
    if (!(current == m_mysqlUploader->connectionSettings())
        || !(m_timeLimits == m_mysqlUploader->timeLimits()))
        m_mysqlUploader = MySQLUploader::create(current, m_timeLimits);

    // The console lines still reach standard output; the log keeps a copy.
    QPointer<UploadViewModel> self(this);
    // The uploader is shared and can outlive this object, so the sink checks the pointer before it
    // touches the log.
    m_mysqlUploader->setLineSink([self](const QString& line) {
        MySQLUploader::writeToStandardOutput(line);
        if (self)
            self->log(line);
    });

    CancellationToken cancellation;
    m_storedRecords = 0;
    m_serversInUse = 0;
    m_servers = 0;
    // Read only after the uploader has been chosen. A reused uploader carries its count over from
    // earlier runs, and unsettledRecords() subtracts this starting value: 3 now and 5 later means
    // 2 from this run.
    m_unsettledAtStart = m_mysqlUploader->rowsLeftUnsettled();
    // The empty record count means the table has not been changed yet; tableOutcome() relies on
    // that.
    m_lastRun = TableChange{dataSetTable(type).tableName, std::nullopt, false, QString()};
    m_rate.restart();
    setTableRowCount(std::nullopt);
    m_log.clear();
    Q_EMIT runLogCleared();
    const MySQLConnectionSettings& target = m_mysqlUploader->connectionSettings();
    log(QStringLiteral("Upload of %1 from %2 into table %3 in database %4 on %5:%6")
            .arg(rawValue(type), m_resources.rootPath(), dataSetTable(type).tableName,
                 target.database, target.host)
            .arg(target.port));
    // Kept so that reset() can cancel the run. The active flag is set before run() starts, so a
    // second launch is turned away from this moment.
    m_uploadTask = cancellation;
    setRunActive(true);
    run(type, cancellation, m_uploadModeOverride.value_or(m_mySQLSettings.uploadMode()), resume);
}

void UploadViewModel::reset()
{
    // True only for the first reset() during a run. The token is dropped below, so a second call
    // finds no task and clears the cancelled outcome as well.
    const bool cancelling = m_uploadTask && m_runActive;
    // Whether the status line changes beyond the state.
    const bool newsChanged = cancelling || m_lastRun.has_value();
    if (cancelling && m_lastRun)
        m_lastRun->cancelled = true;
    else
        // Back to the start: what an earlier run left is no longer news.
        m_lastRun.reset();
    if (m_uploadTask) {
        if (cancelling)
            log(QStringLiteral("Cancel requested"));
        m_uploadTask->cancel();
        m_uploadTask.reset();
    }
    if (m_state.kind() != UploadState::Kind::idle)
        setState(UploadState::idle());
    else if (newsChanged)
        // The status line changes even when the state does not.
        Q_EMIT stateChanged();
}

qint64 UploadViewModel::unsettledRecords() const
{
    return m_mysqlUploader->rowsLeftUnsettled() - m_unsettledAtStart;
}

QString UploadViewModel::tableOutcome() const
{
    // There is an outcome to tell only after a cancel or an error; otherwise the text is empty.
    if (!m_lastRun || (!m_lastRun->cancelled && m_state.kind() != UploadState::Kind::error))
        return {};
    const QString& table = m_lastRun->table;
    // No record count arrived, so the run ended before it changed the table.
    if (!m_lastRun->fileRecords)
        return m_lastRun->cancelled
                   ? QStringLiteral("Cancelled before table %1 was changed").arg(table)
                   : QStringLiteral("Table %1 was left as it was").arg(table);
    const QLocale locale;
    const QString stored = locale.toString(m_storedRecords);
    const QString total = locale.toString(*m_lastRun->fileRecords);
    // A table filled beside the data set's is kept for a resume.
    const QString kept = m_lastRun->untouched.isEmpty()
                             ? QString()
                             : QStringLiteral(", kept for a resume; table %1 is unchanged")
                                   .arg(m_lastRun->untouched);
    if (m_lastRun->cancelled)
        return QStringLiteral("Cancelled: %1 of %2 records are in table %3%4%5")
            .arg(stored, total, table, kept, unsettledNote(unsettledRecords()));
    // After an error, 3 stored of 10 reads "Table X now holds 3 of 10 records", with the resume
    // note added when a separate table was being filled.
    return QStringLiteral("Table %1 now holds %2 of %3 records%4").arg(table, stored, total, kept);
}

QString UploadViewModel::displayedStatus() const
{
    if (isStarting())
        return QStringLiteral("Starting: checking the database and the embedding server...");
    // A cancelled run leaves the state idle, whose own text would be "Ready to upload data", so
    // the outcome takes its place.
    if (m_state.kind() == UploadState::Kind::idle && m_lastRun && m_lastRun->cancelled)
        return tableOutcome();
    return statusMessage();
}

QCoro::Task<void> UploadViewModel::run(DemoType type, CancellationToken cancellation,
                                       UploadMode mode, bool resume)
{
    QPointer<UploadViewModel> self(this);
    // The run starts from the event loop, not inside startUpload().
    co_await yieldToEventLoop();
    if (!self)
        co_return;

    UploadContext context{
        m_resources,
        m_mysqlUploader,
        &m_ollamaSettings,
        [self, cancellation](qint64 current, qint64 total) {
            // Queued, never awaited; a cancelled run no longer moves the state.
            if (!self)
                return;
            // The token is tested when the queued call is delivered, not when it is posted: a
            // Cancel pressed in between has already set idle, and a late report would bring the
            // uploading state back.
            QMetaObject::invokeMethod(
                self.data(),
                [self, cancellation, current, total] {
                    if (!self || cancellation.isCancelled())
                        return;
                    self->m_rate.report(current, total);
                    self->setState(UploadState::uploading(current, total));
                },
                Qt::QueuedConnection);
        },
        [self] {
            if (self)
                ++self->m_storedRecords;
        },
        [self](qint64 records) {
            if (self && self->m_lastRun)
                self->m_lastRun->fileRecords = records;
        },
        cancellation,
        mode,
        FastUploadOptions(),
        resume,
        [self](qint64 kept, qint64 records) {
            if (!self)
                return;
            // Records kept from the earlier run count as stored, and later ones add to them: 400
            // kept and 10 new make 410.
            self->m_storedRecords = kept;
            if (self->m_lastRun)
                self->m_lastRun->fileRecords = records;
            self->log(QStringLiteral("Resuming after %1 of %2 records").arg(kept).arg(records));
        },
        [self](const QString& line) {
            if (!self)
                return;
            self->log(line);
            Q_EMIT self->noticeGiven(line);
        },
        {},
        m_replaceModeOverride.value_or(m_mySQLSettings.replaceMode()),
        [self](const QString& fill) {
            // The run's entry may be gone although the run still works, because a second reset()
            // clears it.
            if (!self || !self->m_lastRun)
                return;
            // The old name has to be saved before the next line overwrites it. From here the
            // outcome speaks of the table being filled and names the other as unchanged.
            self->m_lastRun->untouched = self->m_lastRun->table;
            self->m_lastRun->table = fill;
            self->log(QStringLiteral("Filling table %1 beside %2, which stays as it is until "
                                     "the new one is whole")
                          .arg(fill, self->m_lastRun->untouched));
        },
        {},
        [self, cancellation](int inUse, int servers) {
            if (!self || cancellation.isCancelled())
                return;
            // launch() sets the count to zero, so the line is logged for the first report of a run
            // and not for later changes in use.
            if (self->m_servers == 0)
                self->log(QStringLiteral("Embedding over %1 servers").arg(servers));
            self->m_serversInUse = inUse;
            self->m_servers = servers;
            Q_EMIT self->embeddingServersChanged();
        },
    };
    // Held locally because the uploader is used again after the row count, before the check that
    // this object still exists.
    const std::shared_ptr<MySQLUploader> uploader = m_mysqlUploader;
    const UploadState outcome = co_await performUpload(type, std::move(context));
    if (!self)
        co_return;
    // What the table holds now is the server's word, not the run's count.
    std::optional<qint64> rows;
    if (outcome.kind() == UploadState::Kind::completed && !cancellation.isCancelled()) {
        const QString table = dataSetTable(type).tableName;
        // The count answers to Cancel like the rest of the run.
        uploader->setCancellation(cancellation);
        try {
            rows = co_await uploader->countRows(table);
        } catch (const CancelledError&) {
        } catch (const std::exception& error) {
            // A failed count does not fail the upload: the records are stored, so it is only
            // logged and the row count stays unknown.
            if (self && !cancellation.isCancelled())
                self->log(QStringLiteral("Could not count the rows of %1: %2")
                              .arg(table, describeError(error)));
        }
        // The uploader may serve the next run too, so this run's token is taken off it.
        uploader->setCancellation(CancellationToken());
        if (!self)
            co_return;
        if (rows)
            log(QStringLiteral("Table %1 holds %2 rows").arg(table).arg(*rows));
    }
    // A Cancel pressed meanwhile stands.
    setState(cancellation.isCancelled() ? UploadState::idle() : outcome);
    // Reached by a cancel and also by a pipeline that ended idle. After a cancel reset() has
    // usually set idle already, so setState() above changed nothing and sent no signal.
    if (m_state.kind() == UploadState::Kind::idle) {
        const qint64 unsettled = unsettledRecords();
        log(QStringLiteral("Stopped after %1 stored records%2")
                .arg(m_storedRecords)
                .arg(unsettledNote(unsettled)));
        // Cancelled, the state stays idle; the outcome's words change.
        if (unsettled > 0)
            Q_EMIT stateChanged();
    }
    if (m_state.kind() == UploadState::Kind::completed)
        setTableRowCount(rows);
    // Comes last, so no new run can start while this one is still writing its results.
    setRunActive(false);
}

QString UploadViewModel::embeddingServersInUse() const
{
    // With one server or none there is nothing to tell. With two of three in use it reads "2 of 3
    // embedding servers".
    if (m_servers <= 1)
        return {};
    if (m_serversInUse == m_servers)
        return QStringLiteral("%1 embedding servers").arg(m_servers);
    return QStringLiteral("%1 of %2 embedding servers").arg(m_serversInUse).arg(m_servers);
}

void UploadViewModel::refreshTableStatus(DemoType type)
{
    // Each call makes earlier reads stale, even when the settings are incomplete and no new read
    // starts. If round 1 answers after round 2 began, readTableStatus() drops its answer.
    const quint64 round = ++m_statusRound;
    // Another table's status is not shown meanwhile; the same table's
    // stays until the new one arrives.
    if (m_tableStatus && m_tableStatus->table != dataSetTable(type).tableName) {
        m_tableStatus.reset();
        Q_EMIT tableStatusChanged();
    }
    if (m_mySQLSettings.isConfigured())
        readTableStatus(type, round);
}

QCoro::Task<void> UploadViewModel::readTableStatus(DemoType type, quint64 round)
{
    QPointer<UploadViewModel> self(this);
    const MySQLConnectionSettings current = m_mySQLSettings.connectionSettings();
    // A table another session holds locked is not waited for long: the
    // line is only news.
    DatabaseTimeLimits limits = m_timeLimits;
    // Only ever shortens the wait: a configured limit below two seconds stays as it is.
    limits.lockWait = std::min(limits.lockWait, statusLockWait);
    if (!m_statusReader || !(current == m_statusReader->connectionSettings())
        || !(limits == m_statusReader->timeLimits()))
        m_statusReader = MySQLUploader::create(current, limits);
    // A later refresh may replace the reader during the wait, so this read keeps its own hold on
    // it.
    const std::shared_ptr<MySQLUploader> reader = m_statusReader;
    std::optional<TableStatus> status;
    try {
        status = co_await talvessa::readTableStatus(reader, type, 1);
    } catch (const std::exception&) {
        // Unknown: the line stays away; the run says what is wrong.
    }
    if (!self || round != m_statusRound)
        co_return;
    // A failed read stores an empty status, which also removes an older line for the same table.
    m_tableStatus = std::move(status);
    Q_EMIT tableStatusChanged();
}

void UploadViewModel::setState(const UploadState& state)
{
    if (state == m_state)
        return;
    m_state = state;
    // Returning to idle is logged only while a run is active, so clearing a finished result adds
    // no line to its log.
    if (m_runActive || state.kind() != UploadState::Kind::idle)
        log(state.statusMessage());
    // A row count belongs to a completed run, so any other state clears it. run() sets the new
    // count after the completed state.
    if (state.kind() != UploadState::Kind::completed)
        setTableRowCount(std::nullopt);
    Q_EMIT stateChanged();
}

void UploadViewModel::setTableRowCount(std::optional<qint64> count)
{
    if (count == m_tableRowCount)
        return;
    m_tableRowCount = count;
    Q_EMIT tableRowCountChanged();
}

void UploadViewModel::log(const QString& text)
{
    m_log.add(text);
    Q_EMIT runLogChanged();
}

void UploadViewModel::setRunActive(bool active)
{
    if (active == m_runActive)
        return;
    m_runActive = active;
    Q_EMIT runActiveChanged(active);
}

} // namespace talvessa

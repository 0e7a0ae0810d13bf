#include "workflow/UploadViewModel.h"

#include "database/MySQLUploader.h"
#include "platform/Error.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "workflow/DataSetTable.h"
#include "workflow/EventLoopYield.h"
#include "workflow/UploadPipeline.h"

#include <QPointer>

namespace talvessa {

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
    return m_state.kind() == UploadState::Kind::idle && !m_runActive
           && m_mySQLSettings.isConfigured() && m_ollamaSettings.isConfigured();
}

void UploadViewModel::startUpload(DemoType type)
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
    m_mysqlUploader->setLineSink([self](const QString& line) {
        MySQLUploader::writeToStandardOutput(line);
        if (self)
            self->log(line);
    });

    CancellationToken cancellation;
    m_storedRecords = 0;
    m_rate.restart();
    setTableRowCount(std::nullopt);
    m_log.clear();
    Q_EMIT runLogCleared();
    const MySQLConnectionSettings& target = m_mysqlUploader->connectionSettings();
    log(QStringLiteral("Upload of %1 from %2 into table %3 in database %4 on %5:%6")
            .arg(rawValue(type), m_resources.rootPath(), dataSetTable(type).tableName,
                 target.database, target.host)
            .arg(target.port));
    m_uploadTask = cancellation;
    setRunActive(true);
    run(type, cancellation, m_uploadModeOverride.value_or(m_mySQLSettings.uploadMode()));
}

void UploadViewModel::reset()
{
    if (m_uploadTask) {
        if (m_runActive)
            log(QStringLiteral("Cancel requested"));
        m_uploadTask->cancel();
        m_uploadTask.reset();
    }
    setState(UploadState::idle());
}

QCoro::Task<void> UploadViewModel::run(DemoType type, CancellationToken cancellation,
                                       UploadMode mode)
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
        cancellation,
        mode,
        FastUploadOptions(),
    };
    const std::shared_ptr<MySQLUploader> uploader = m_mysqlUploader;
    const UploadState outcome = co_await performUpload(type, std::move(context));
    if (!self)
        co_return;
    // What the table holds now is the server's word, not the run's count.
    std::optional<qint64> rows;
    if (outcome.kind() == UploadState::Kind::completed && !cancellation.isCancelled()) {
        const QString table = dataSetTable(type).tableName;
        try {
            rows = co_await uploader->countRows(table);
        } catch (const std::exception& error) {
            if (self)
                self->log(QStringLiteral("Could not count the rows of %1: %2")
                              .arg(table, describeError(error)));
        }
        if (!self)
            co_return;
        if (rows)
            log(QStringLiteral("Table %1 holds %2 rows").arg(table).arg(*rows));
    }
    setState(outcome);
    if (outcome.kind() == UploadState::Kind::idle)
        log(QStringLiteral("Stopped after %1 stored records").arg(m_storedRecords));
    if (m_state.kind() == UploadState::Kind::completed)
        setTableRowCount(rows);
    setRunActive(false);
}

void UploadViewModel::setState(const UploadState& state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (m_runActive || state.kind() != UploadState::Kind::idle)
        log(state.statusMessage());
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
    Q_EMIT runLogLineAdded(m_log.add(text));
}

void UploadViewModel::setRunActive(bool active)
{
    if (active == m_runActive)
        return;
    m_runActive = active;
    Q_EMIT runActiveChanged(active);
}

} // namespace talvessa

#include "workflow/UploadViewModel.h"

#include "database/MySQLSettings.h"
#include "database/MySQLUploader.h"
#include "embedding/OllamaSettings.h"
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

    CancellationToken cancellation;
    m_storedRecords = 0;
    m_uploadTask = cancellation;
    setRunActive(true);
    run(type, cancellation, m_uploadModeOverride.value_or(m_mySQLSettings.uploadMode()));
}

void UploadViewModel::reset()
{
    if (m_uploadTask) {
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
                    if (self && !cancellation.isCancelled())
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
    const UploadState outcome = co_await performUpload(type, std::move(context));
    if (!self)
        co_return;
    setState(outcome);
    setRunActive(false);
}

void UploadViewModel::setState(const UploadState& state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void UploadViewModel::setRunActive(bool active)
{
    if (active == m_runActive)
        return;
    m_runActive = active;
    Q_EMIT runActiveChanged(active);
}

} // namespace talvessa

#pragma once

#include "database/DatabaseTimeLimits.h"
#include "platform/CancellationToken.h"
#include "platform/ResourceBundle.h"
#include "records/DemoType.h"
#include "settings/ReplaceMode.h"
#include "settings/UploadMode.h"
#include "workflow/RunLog.h"
#include "workflow/TableStatus.h"
#include "workflow/UploadRate.h"
#include "workflow/UploadState.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace talvessa {

class MySQLSettings;
class MySQLUploader;
class OllamaSettings;

// After a cancel: the words for records an insert cut off may still bring to
// the table ("; one more insert may still complete at the server"), empty
// for none.
QString unsettledNote(qint64 records);

// The upload model of the main window: the state of the current or last
// upload, and the two operations its buttons call.
class UploadViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(talvessa::UploadState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY stateChanged)
    Q_PROPERTY(bool isRunActive READ isRunActive NOTIFY runActiveChanged)

public:
    using UploadState = talvessa::UploadState;

    UploadViewModel(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                    ResourceBundle resources, QObject* parent = nullptr);
    ~UploadViewModel() override;

    UploadState state() const { return m_state; }
    QString statusMessage() const { return m_state.statusMessage(); }
    bool isUploading() const { return m_state.kind() == UploadState::Kind::uploading; }

    // True from the launch of a run until that run has ended, also after
    // reset() while a cancelled run winds down. No second run starts meanwhile.
    bool isRunActive() const { return m_runActive; }
    // Whether the model holds the handle of the run it last launched.
    bool hasUploadTask() const { return m_uploadTask.has_value(); }
    // From the start until the first progress: the run reaches both servers
    // and prepares the table. It can be cancelled like an upload.
    bool isStarting() const
    {
        return m_runActive && m_uploadTask && m_state.kind() == UploadState::Kind::idle;
    }

    // The window's status line: statusMessage(), except while a run starts
    // and after a cancel, when it says what is going on and what the table
    // now holds.
    QString displayedStatus() const;
    // After a cancel or a failure, what the run left in its table ("Table
    // quora now holds 1633 of 20000 records"); empty otherwise.
    QString tableOutcome() const;

    // Idle, no run alive and both settings configured: what "Start Upload"
    // needs to be enabled. startUpload() does nothing otherwise.
    bool canStartUpload() const;

    // Starts a run of `type` when canStartUpload(); otherwise does nothing.
    void startUpload(DemoType type);
    // As startUpload, but the run continues after the rows the table holds
    // from an interrupted run of the same file and vectors, or refuses.
    void resumeUpload(DemoType type);
    // Cancels the run and returns to idle at once. The run abandons the
    // embedding request or database statement under way and ends soon after
    // (isRunActive turns false).
    void reset();

    // Runs started from now on use `mode` instead of the database settings'
    // upload mode; nothing is stored. Nothing returns to the settings' mode.
    void useUploadMode(UploadMode mode) { m_uploadModeOverride = mode; }
    // The same for the way the table is replaced (upload_replace).
    void useReplaceMode(ReplaceMode mode) { m_replaceModeOverride = mode; }
    // The embedding servers of the current or last run in words ("3
    // embedding servers", "2 of 3 embedding servers" once one failed); empty
    // while it uses one.
    QString embeddingServersInUse() const;
    // The records the current or last run has stored so far.
    qint64 storedRecords() const { return m_storedRecords; }
    // Records of the insert a cancel cut off while the server ran it: the
    // server may still store them. Known once the run has ended.
    qint64 unsettledRecords() const;

    // Where the data-set files come from, from the next start on.
    void setResources(ResourceBundle resources) { m_resources = std::move(resources); }
    ResourceBundle resources() const { return m_resources; }

    // Rate and time left of the run under way, from its progress so far.
    UploadRate::Estimate progressEstimate() const { return m_rate.estimate(); }
    // The clock of the rate estimate; tests give their own.
    void setRateClock(UploadRate::Clock clock) { m_rate = UploadRate(std::move(clock)); }

    // How many rows the table held when the last run completed, counted by
    // the server; nothing before that, during a run or when counting failed.
    std::optional<qint64> tableRowCount() const { return m_tableRowCount; }

    // The current or last run's log: state changes, console lines, error.
    const RunLog& runLog() const { return m_log; }
    // The log's clock and length; tests give their own.
    void setRunLog(RunLog log) { m_log = std::move(log); }

    // The database time limits of the uploaders this model builds; taken
    // into use at the next start.
    void setDatabaseTimeLimits(const DatabaseTimeLimits& limits) { m_timeLimits = limits; }

    std::shared_ptr<MySQLUploader> mysqlUploader() const { return m_mysqlUploader; }

    // What the table of the last refreshTableStatus holds and how it was
    // filled; nothing before, while reading, or when it could not be read.
    const std::optional<TableStatus>& tableStatus() const { return m_tableStatus; }
    // Reads that anew for `type` on a connection of its own, so that a slow
    // server never holds up a start; a later call wins over an earlier one.
    void refreshTableStatus(DemoType type);

Q_SIGNALS:
    void stateChanged();
    void runActiveChanged(bool active);
    void tableRowCountChanged();
    // A run began: its log starts empty.
    void runLogCleared();
    // Lines were added to the log.
    void runLogChanged();
    // A line the user should read before the run goes on; also logged.
    void noticeGiven(const QString& line);
    void tableStatusChanged();
    // embeddingServersInUse() changed.
    void embeddingServersChanged();

private:
    void setState(const UploadState& state);
    void setRunActive(bool active);
    void setTableRowCount(std::optional<qint64> count);
    void log(const QString& text);
    void launch(DemoType type, bool resume);
    QCoro::Task<void> readTableStatus(DemoType type, quint64 round);
    QCoro::Task<void> run(DemoType type, CancellationToken cancellation, UploadMode mode,
                          bool resume);

    MySQLSettings& m_mySQLSettings;
    OllamaSettings& m_ollamaSettings;
    ResourceBundle m_resources;
    std::shared_ptr<MySQLUploader> m_mysqlUploader;
    UploadState m_state;
    std::optional<CancellationToken> m_uploadTask;
    bool m_runActive = false;
    std::optional<UploadMode> m_uploadModeOverride;
    std::optional<ReplaceMode> m_replaceModeOverride;
    qint64 m_storedRecords = 0;
    // Servers in use and servers of the run; 0 while it uses one.
    int m_serversInUse = 0;
    int m_servers = 0;
    qint64 m_unsettledAtStart = 0;
    UploadRate m_rate;
    RunLog m_log;
    std::optional<qint64> m_tableRowCount;
    DatabaseTimeLimits m_timeLimits;
    // What the last run did to its table, for tableOutcome().
    struct TableChange {
        QString table;
        // Set once the table was emptied: the records in the file.
        std::optional<qint64> fileRecords;
        bool cancelled = false;
        // Set when the rows went to a table beside this one, which the
        // table names then.
        QString untouched;
    };
    std::optional<TableChange> m_lastRun;
    std::shared_ptr<MySQLUploader> m_statusReader;
    std::optional<TableStatus> m_tableStatus;
    quint64 m_statusRound = 0;
};

} // namespace talvessa

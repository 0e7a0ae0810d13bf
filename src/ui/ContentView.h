#pragma once

#include "platform/ResourceBundle.h"
#include "records/DemoType.h"
#include "workflow/DataFolder.h"
#include "workflow/UploadState.h"

#include <QFuture>
#include <QWidget>

class QButtonGroup;
class QGraphicsOpacityEffect;
class QLabel;
class QPlainTextEdit;
class QSpacerItem;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QTimer;
class QToolButton;

namespace talvessa {

class LinkLabel;
class MySQLSettings;
class OllamaSettings;
class PreferenceStore;
class StatusScrollArea;
class UploadViewModel;

// The main window's content: the data-set picker, where the rows go, the
// upload's status and progress, the buttons that start, cancel and repeat
// it, and the run's log. The upload model is created when the view is first
// shown and kept for its life.
class ContentView : public QWidget {
    Q_OBJECT

public:
    // `preferences` (may be null) keeps the chosen data folder between runs;
    // `resources` is the built-in data.
    ContentView(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                ResourceBundle resources, QWidget* parent = nullptr,
                PreferenceStore* preferences = nullptr);
    // Stops as stopUploads() does, without waiting.
    ~ContentView() override;

    // How far the progress bar is filled, from 0 to 1000; 0 when the state
    // has no positive total.
    static int progressPermille(const UploadState& state);

    QSize minimumSizeHint() const override;

    DemoType selectedDemo() const { return m_selectedDemo; }
    UploadViewModel* viewModel() const { return m_viewModel; }

    // Cancels the run at once (no request or statement starts after this)
    // and shuts the uploader down; the future finishes when it is down.
    // The view shows nothing more of the model afterwards.
    QFuture<void> stopUploads();

    // The folder the data sets come from, as DataFolder::useOwnFolder takes
    // it; the refusal when it cannot serve. Taken at the next start.
    std::optional<QString> useDataFolder(const QString& path);
    void useBuiltInData();
    const DataFolder& dataFolder() const { return m_dataFolder; }

    // "table quora in database demo on 127.0.0.1:3306", and after a
    // success the table's row count: the text before the address, the
    // address, and the text after it.
    struct TargetText {
        QString before;
        QString address;
        QString after;
    };
    TargetText targetText() const;

    // Gives the window the height the content needs at its width: it grows
    // when smaller, and may not be made smaller.
    void fitWindowToContent();

Q_SIGNALS:
    // The hint asks for the settings window.
    void settingsRequested();
    // After a successful upload: check the table it filled.
    void verifyRequested();
    // Percent done while a run shows progress, -1 otherwise.
    void runPercentChanged(int percent);
    // A start or end of a run: whether the data folder may change now.
    void busyChanged(bool busy);
    void dataFolderChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildPicker();
    QWidget* buildStatus();
    QWidget* buildButtonRow();
    QWidget* buildDetails();
    void selectDemo(DemoType type);
    void setPickerShown(bool shown);
    // Redraws at once when the run's phase changed, otherwise at most
    // refreshesPerSecond times a second: a run reports every record.
    void scheduleRefresh();
    void refresh();
    // Brings the open log up to the run's; nothing while Details is closed.
    void refreshLog();
    void refreshStartButton();
    // The table's status line and the Resume button.
    void refreshTableStatus();
    void refreshTarget();
    void refreshColours();
    void fitStatusWidth();
    void showProgressTrack();
    // What the other states of a run show beyond the present one: the
    // progress, the line under the status, a status of a few lines. Kept
    // free below the content, so that the window need not grow as the
    // states come and go, and what stands above does not move.
    int roomForOtherStates() const;

    MySQLSettings& m_mySQLSettings;
    OllamaSettings& m_ollamaSettings;
    DataFolder m_dataFolder;
    UploadViewModel* m_viewModel = nullptr;
    DemoType m_selectedDemo = DemoType::quora;
    bool m_stopped = false;
    int m_lastPercent = -1;
    QTimer* m_refreshTimer = nullptr;
    // The phase last drawn: a change is drawn at once.
    std::optional<std::pair<UploadState::Kind, bool>> m_drawnPhase;
    // The log lines the log view shows, counted as RunLog::addedLines.
    qsizetype m_logLinesShown = 0;

    QWidget* m_picker = nullptr;
    QButtonGroup* m_pickerGroup = nullptr;
    QGraphicsOpacityEffect* m_pickerOpacity = nullptr;
    QPropertyAnimation* m_pickerFade = nullptr;
    bool m_pickerShown = false;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_target = nullptr;
    QLabel* m_dataFolderLine = nullptr;
    QLabel* m_tableStatusLine = nullptr;
    // The run's word that the table held vectors made otherwise.
    QString m_notice;
    StatusScrollArea* m_statusArea = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_progressDetails = nullptr;
    QWidget* m_progress = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QWidget* m_buttonRow = nullptr;
    QPushButton* m_startButton = nullptr;
    LinkLabel* m_configureHint = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_uploadAgainButton = nullptr;
    QPushButton* m_verifyButton = nullptr;
    QPushButton* m_tryAgainButton = nullptr;
    QPushButton* m_resumeButton = nullptr;
    QWidget* m_details = nullptr;
    QToolButton* m_detailsButton = nullptr;
    QWidget* m_detailsPanel = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_copyLogButton = nullptr;
    QSpacerItem* m_roomForOtherStates = nullptr;
    // While Details is open: the height it had before, given back at close.
    int m_heightBeforeDetails = 0;
};

} // namespace talvessa

#pragma once

#include "platform/ResourceBundle.h"
#include "records/DemoType.h"
#include "workflow/UploadState.h"

#include <QWidget>

class QButtonGroup;
class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;

namespace talvessa {

class MySQLSettings;
class OllamaSettings;
class UploadViewModel;

// The main window's content: the data-set picker, the upload's status and
// progress, and the buttons that start, cancel and repeat it. The upload
// model is created when the view is first shown and kept for its life.
class ContentView : public QWidget {
    Q_OBJECT

public:
    ContentView(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                ResourceBundle resources, QWidget* parent = nullptr);
    // Cancels the model's run and starts its uploader's shutdown without
    // waiting for it.
    ~ContentView() override;

    // How far the progress bar is filled, from 0 to 1000; 0 when the state
    // has no positive total.
    static int progressPermille(const UploadState& state);

    DemoType selectedDemo() const { return m_selectedDemo; }
    UploadViewModel* viewModel() const { return m_viewModel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildPicker();
    QWidget* buildButtonRow();
    void selectDemo(DemoType type);
    void setPickerShown(bool shown);
    void refresh();
    void refreshStartButton();

    MySQLSettings& m_mySQLSettings;
    OllamaSettings& m_ollamaSettings;
    ResourceBundle m_resources;
    UploadViewModel* m_viewModel = nullptr;
    DemoType m_selectedDemo = DemoType::quora;

    QWidget* m_picker = nullptr;
    QButtonGroup* m_pickerGroup = nullptr;
    QGraphicsOpacityEffect* m_pickerOpacity = nullptr;
    QPropertyAnimation* m_pickerFade = nullptr;
    bool m_pickerShown = false;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_progress = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QWidget* m_buttonRow = nullptr;
    QPushButton* m_startButton = nullptr;
    QLabel* m_configureHint = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_uploadAgainButton = nullptr;
    QPushButton* m_tryAgainButton = nullptr;
};

} // namespace talvessa

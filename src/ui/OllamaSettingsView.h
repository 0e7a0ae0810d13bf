#pragma once

#include "embedding/OllamaModel.h"
#include "embedding/OllamaService.h"
#include "ui/SettingsPage.h"
#include "workflow/ConnectionTestResult.h"

#include <QList>

#include <optional>
#include <variant>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace talvessa {

class BusyIndicator;
class ConnectionResultLabel;
class ExtraServersField;
class OllamaSettings;
class PortField;
class ToneLabel;

// The "Ollama" page of the settings window: where the server runs and which
// of its embedding models the uploads use. The model list is loaded when the
// page first appears with a host; a connection test is offered while the
// list cannot be loaded.
class OllamaSettingsView : public SettingsPage {
    Q_OBJECT

public:
    explicit OllamaSettingsView(OllamaSettings& settings, QWidget* parent = nullptr);

    bool isTestingConnection() const { return m_testing; }
    bool isFetchingModels() const { return m_fetching; }
    QList<OllamaModel> availableModels() const { return m_models; }
    std::optional<ConnectionTestResult> connectionTestResult() const { return m_result; }
    std::optional<QString> fetchError() const { return m_fetchError; }

    void refreshModels();
    void runConnectionTest();

protected:
    void showEvent(QShowEvent* event) override;
    void refreshFields() override;

private:
    // The models of a refresh, or the failure's text.
    using FetchOutcome = std::variant<OllamaService::EmbeddingCatalogue, QString>;

    void showFetchOutcome(FetchOutcome outcome);
    void showTestResult(const ConnectionTestResult& result);
    void setFetching(bool fetching);
    void setTesting(bool testing);
    void setResult(std::optional<ConnectionTestResult> result);
    void setFetchError(std::optional<QString> error);
    void setModels(QList<OllamaModel> models);
    void showSelection();
    void refreshEnabled();
    void showErrors();
    void forgetOutcomes();
    void refreshOnEnter();

    OllamaSettings& m_settings;
    bool m_testing = false;
    bool m_fetching = false;
    // Each refresh and test counts up, and so does a change of server: an
    // answer that arrives for an older one is dropped.
    quint64 m_fetchRound = 0;
    quint64 m_testRound = 0;
    QList<OllamaModel> m_models;
    std::optional<ConnectionTestResult> m_result;
    std::optional<QString> m_fetchError;

    QLineEdit* m_host = nullptr;
    ToneLabel* m_hostError = nullptr;
    PortField* m_port = nullptr;
    ToneLabel* m_portProblem = nullptr;
    ExtraServersField* m_extraServers = nullptr;
    QComboBox* m_modelBox = nullptr;
    QToolButton* m_refreshButton = nullptr;
    BusyIndicator* m_refreshBusy = nullptr;
    ToneLabel* m_fetchErrorLabel = nullptr;
    ToneLabel* m_modelCount = nullptr;
    QWidget* m_testSection = nullptr;
    // Once offered, the connection test stays for the page's life.
    bool m_testOffered = false;
    QPushButton* m_testButton = nullptr;
    BusyIndicator* m_testBusy = nullptr;
    ConnectionResultLabel* m_resultLabel = nullptr;
};

} // namespace talvessa

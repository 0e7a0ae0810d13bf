#pragma once

#include "ui/SettingsPage.h"
#include "workflow/ConnectionTestResult.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace talvessa {

class BusyIndicator;
class ConnectionResultLabel;
class MySQLSettings;
class PortField;
class ToneLabel;

// The "MySQL" page of the settings window. Every edit goes straight into the
// shared settings; "Test Connection" opens a connection with a temporary
// uploader built from the current values.
class SettingsView : public SettingsPage {
    Q_OBJECT

public:
    explicit SettingsView(MySQLSettings& settings, QWidget* parent = nullptr);
    ~SettingsView() override;

    bool isTestingConnection() const { return m_testing; }
    QPushButton* testButton() const { return m_testButton; }
    std::optional<ConnectionTestResult> connectionTestResult() const { return m_result; }

    // Starts a connection test unless one runs or the settings are incomplete.
    void testConnection();

    // Writes a typed password that is not yet in the credential store.
    void storeTypedPassword();

protected:
    void hideEvent(QHideEvent* event) override;
    void refreshFields() override;

private:
    void setTesting(bool testing);
    void setResult(std::optional<ConnectionTestResult> result);
    void refreshTestButton();
    void showSettings();
    void chooseCaFile();
    void passwordTyped(const QString& password);

    MySQLSettings& m_settings;
    bool m_testing = false;
    std::optional<ConnectionTestResult> m_result;

    QLineEdit* m_host = nullptr;
    PortField* m_port = nullptr;
    ToneLabel* m_portProblem = nullptr;
    QCheckBox* m_requireTls = nullptr;
    QLineEdit* m_caFile = nullptr;
    QPushButton* m_caBrowse = nullptr;
    QLineEdit* m_database = nullptr;
    QComboBox* m_vectorDialect = nullptr;
    QComboBox* m_uploadMode = nullptr;
    QLabel* m_uploadModeNote = nullptr;
    QComboBox* m_replaceMode = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    ToneLabel* m_passwordNotice = nullptr;
    // Typed but not yet written: it waits for the field to be left, Return,
    // or the page to close.
    bool m_passwordPending = false;
    QPushButton* m_testButton = nullptr;
    BusyIndicator* m_busy = nullptr;
    ConnectionResultLabel* m_resultLabel = nullptr;
};

} // namespace talvessa

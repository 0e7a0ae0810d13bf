#pragma once

#include "workflow/ConnectionTestResult.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace talvessa {

class BusyIndicator;
class ConnectionResultLabel;
class MySQLSettings;
class PortField;

// The "MySQL" page of the settings window. Every edit goes straight into the
// shared settings; "Test Connection" opens a connection with a temporary
// uploader built from the current values.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(MySQLSettings& settings, QWidget* parent = nullptr);

    bool isTestingConnection() const { return m_testing; }
    std::optional<ConnectionTestResult> connectionTestResult() const { return m_result; }

    // Starts a connection test unless one runs or the settings are incomplete.
    void testConnection();

private:
    void setTesting(bool testing);
    void setResult(std::optional<ConnectionTestResult> result);
    void refreshTestButton();
    void showSettings();

    MySQLSettings& m_settings;
    bool m_testing = false;
    std::optional<ConnectionTestResult> m_result;

    QLineEdit* m_host = nullptr;
    PortField* m_port = nullptr;
    QLineEdit* m_database = nullptr;
    QComboBox* m_vectorDialect = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_testButton = nullptr;
    BusyIndicator* m_busy = nullptr;
    ConnectionResultLabel* m_resultLabel = nullptr;
};

} // namespace talvessa

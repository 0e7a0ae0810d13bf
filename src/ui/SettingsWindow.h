#pragma once

#include <QDialog>

class QDialogButtonBox;
class QTabWidget;

namespace talvessa {

class MySQLSettings;
class OllamaSettings;
class OllamaSettingsView;
class SettingsView;

// The settings window: a "MySQL" and an "Ollama" tab, each editing its
// settings object directly, and a Close button. Given the main window as
// `parent`, it stays above it and opens centred on it. Escape and the
// platform's close shortcut close it; Enter on the MySQL page tests the
// connection; Ctrl+PgUp, Ctrl+PgDn, Ctrl+Tab and Ctrl+Shift+Tab turn the pages
// from any field.
class SettingsWindow : public QDialog {
    Q_OBJECT

public:
    SettingsWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                   QWidget* parent = nullptr);

    SettingsView* mySQLPage() const { return m_mySQLPage; }
    OllamaSettingsView* ollamaPage() const { return m_ollamaPage; }
    QTabWidget* tabs() const { return m_tabs; }

    // Both pages on servers the user does not own (SettingsPage::setServicesFixed).
    void setServicesFixed(const QString& note);

    // The tab view's own, asked of the window.
    int count() const;
    QString tabText(int index) const;

    void setVisible(bool visible) override;

private:
    // Large enough for the taller page without scrolling, where the screen allows.
    void fitToPages();

    QTabWidget* m_tabs;
    SettingsView* m_mySQLPage;
    OllamaSettingsView* m_ollamaPage;
    QDialogButtonBox* m_buttons;
    bool m_fitted = false;
};

} // namespace talvessa

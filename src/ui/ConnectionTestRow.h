#pragma once

#include <QWidget>

class QPushButton;

namespace talvessa {

class BusyIndicator;
class ConnectionResultLabel;

// The row both settings pages share: "Test Connection", the busy indicator
// while a test runs, and the result of the last test.
class ConnectionTestRow : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionTestRow(QWidget* parent = nullptr);

    QPushButton* button() const { return m_button; }
    BusyIndicator* busyIndicator() const { return m_busy; }
    ConnectionResultLabel* resultLabel() const { return m_result; }

private:
    QPushButton* m_button = nullptr;
    BusyIndicator* m_busy = nullptr;
    ConnectionResultLabel* m_result = nullptr;
};

} // namespace talvessa

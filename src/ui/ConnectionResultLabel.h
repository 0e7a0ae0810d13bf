#pragma once

#include "ui/ConnectionTestResult.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace talvessa {

// "Connected successfully" in green with a check mark, or a failure's text in
// red with a cross; hidden while there is no result.
class ConnectionResultLabel : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionResultLabel(QWidget* parent = nullptr);

    void setResult(const std::optional<ConnectionTestResult>& result);
    QString text() const;

private:
    QLabel* m_icon;
    QLabel* m_text;
};

} // namespace talvessa

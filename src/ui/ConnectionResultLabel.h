#pragma once

#include "workflow/ConnectionTestResult.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace talvessa {

class ToneLabel;

// A connection test's text: on success in green with a check mark, a warning
// in orange with a warning sign, a failure in red with a cross (each shade
// readable on the window background); hidden while there is no result.
class ConnectionResultLabel : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionResultLabel(QWidget* parent = nullptr);

    void setResult(const std::optional<ConnectionTestResult>& result);
    QString text() const;

private:
    QLabel* m_icon;
    ToneLabel* m_text;
};

} // namespace talvessa

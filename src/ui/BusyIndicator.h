#pragma once

#include <QProgressBar>

namespace talvessa {

// A small indeterminate progress bar shown while a job runs.
class BusyIndicator : public QProgressBar {
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget* parent = nullptr);
};

} // namespace talvessa

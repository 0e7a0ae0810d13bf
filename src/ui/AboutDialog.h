#pragma once

#include <QDialog>

namespace talvessa {

// Help > About: the version, the libraries Talvessa is built on with their
// licences, and where its README and manual are.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // The README installed beside the application, or empty when there is none.
    static QString installedReadme();
};

} // namespace talvessa

#pragma once

#include <QLineEdit>

#include <optional>

namespace talvessa {

// A port number as a whole number in the user's locale. Text that does not
// read as a whole number leaves the value alone.
class PortField : public QLineEdit {
    Q_OBJECT

public:
    explicit PortField(QWidget* parent = nullptr);

    // Shows `value` unless the text already reads as it (so typing is not
    // reformatted under the user's fingers).
    void setValue(qint64 value);

Q_SIGNALS:
    // The user typed text that reads as `value`.
    void valueEdited(qint64 value);

private:
    std::optional<qint64> read(const QString& text) const;
};

} // namespace talvessa

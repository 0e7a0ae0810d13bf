#pragma once

#include <QLineEdit>

#include <optional>

namespace talvessa {

// A port number, typed as plain digits. Text that reads as a number goes to
// the settings even when it is no usable port (0, 70000), so that the stored
// value is what the user sees; anything but a port from 1 to 65535 is flagged
// in the field at once, with a frame in the error colour and the problem as
// tooltip and `problem()`.
class PortField : public QLineEdit {
    Q_OBJECT

public:
    // What a text says as a port: the number it reads as, if any, and what is
    // wrong with it, if anything.
    struct Reading {
        std::optional<qint64> value;
        QString problem;
    };
    static Reading read(const QString& text);

    explicit PortField(QWidget* parent = nullptr);

    // Shows `value` unless the text already reads as it (so typing is not
    // reformatted under the user's fingers).
    void setValue(qint64 value);
    // Why the text is no port; empty when it is one.
    QString problem() const { return m_problem; }

Q_SIGNALS:
    // The user typed text that reads as `value`.
    void valueEdited(qint64 value);
    void problemChanged(const QString& problem);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void check(const QString& text);

    QString m_problem;
};

} // namespace talvessa

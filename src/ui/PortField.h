#pragma once

#include <QLineEdit>

#include <optional>

namespace talvessa {

// A port number, typed as plain digits. Only a port from 1 to 65535 goes to
// the settings; anything else is flagged in the field at once, with a frame
// in the error colour and the problem as tooltip and `problem()`, and leaves
// the port as it was before the edit began: typing "3,306" passes through
// "3" on the way, which must not be what stays stored.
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

    // Shows `value` unless the text already reads as it or the user is
    // typing (so the text is not changed under the user's fingers).
    void setValue(qint64 value);
    // Why the text is no port; empty when it is one.
    QString problem() const { return m_problem; }

Q_SIGNALS:
    // The user typed a port, or text that is none after a port typed in the
    // same edit (`value` is then the port from before the edit).
    void valueEdited(qint64 value);
    void problemChanged(const QString& problem);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void check(const QString& text);
    void edited(const QString& text);

    QString m_problem;
    std::optional<qint64> m_shown;      // the port last set or typed
    std::optional<qint64> m_beforeEdit; // set while an edit is under way
};

} // namespace talvessa

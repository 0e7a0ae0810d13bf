#include "ui/PortField.h"

#include <QLocale>

namespace talvessa {

PortField::PortField(QWidget* parent)
    : QLineEdit(parent)
{
    setFixedWidth(100);
    setInputMethodHints(Qt::ImhDigitsOnly);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto value = read(text))
            Q_EMIT valueEdited(*value);
    });
}

void PortField::setValue(qint64 value)
{
    if (read(text()) == value)
        return;
    setText(locale().toString(value));
}

std::optional<qint64> PortField::read(const QString& text) const
{
    bool ok = false;
    const qint64 value = locale().toLongLong(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace talvessa

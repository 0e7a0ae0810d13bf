#include "ui/PortField.h"

#include "ui/ContrastColor.h"
#include "ui/ToneLabel.h"

#include <QPainter>

#include <algorithm>

namespace talvessa {

namespace {

constexpr qint64 highestPort = 65535;

bool plainDigits(QStringView text)
{
    return !text.isEmpty()
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

PortField::Reading PortField::read(const QString& text)
{
    if (text.isEmpty())
        return {std::nullopt, QStringLiteral("Enter a port from 1 to 65535")};
    // A minus sign still reads, so that a stored negative port shows as the
    // number it is.
    const QStringView digits = text.startsWith(u'-') ? QStringView(text).mid(1) : text;
    if (!plainDigits(digits))
        return {std::nullopt, QStringLiteral("Use digits only, without spaces or separators")};
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    const QString outOfRange = QStringLiteral("The port must be from 1 to 65535");
    if (!ok)
        return {std::nullopt, outOfRange};
    if (value < 1 || value > highestPort)
        return {value, outOfRange};
    return {value, QString()};
}

PortField::PortField(QWidget* parent)
    : QLineEdit(parent)
{
    setFixedWidth(100);
    setInputMethodHints(Qt::ImhDigitsOnly);
    connect(this, &QLineEdit::textEdited, this, &PortField::edited);
    // Return or the focus gone: the next keystroke begins a new edit.
    connect(this, &QLineEdit::editingFinished, this, [this] { m_beforeEdit.reset(); });
    // Typed or set, the text is checked at once.
    connect(this, &QLineEdit::textChanged, this, &PortField::check);
    check(text());
}

void PortField::setValue(qint64 value)
{
    m_shown = value;
    // The text being typed stays, whatever the settings say back meanwhile.
    if (m_beforeEdit || read(text()).value == value)
        return;
    setText(QString::number(value));
}

void PortField::edited(const QString& text)
{
    if (!m_beforeEdit)
        m_beforeEdit = m_shown;
    const Reading reading = read(text);
    if (reading.value && reading.problem.isEmpty()) {
        m_shown = reading.value;
        Q_EMIT valueEdited(*reading.value);
    } else if (m_beforeEdit && m_shown != m_beforeEdit) {
        m_shown = m_beforeEdit;
        Q_EMIT valueEdited(*m_beforeEdit);
    }
}

void PortField::check(const QString& text)
{
    const QString problem = read(text).problem;
    if (problem == m_problem)
        return;
    m_problem = problem;
    setToolTip(problem);
    setAccessibleDescription(problem);
    update();
    Q_EMIT problemChanged(problem);
}

void PortField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (m_problem.isEmpty())
        return;
    // A frame over the style's own: a non-text mark needs 3:1 to be seen.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor red = ToneLabel::colour(ToneLabel::Tone::error, palette().color(QPalette::Base));
    painter.setPen(QPen(readableOn(red, palette().color(QPalette::Window), 3.0), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
}

} // namespace talvessa

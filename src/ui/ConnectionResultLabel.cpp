/*
 * Shows a connection test's outcome as an icon beside selectable text. setResult drives
 * everything: it maps the result's kind to an icon and a tone, fills both labels and shows the
 * widget, or clears the text and hides it when there is no result.
 */
#include "ui/ConnectionResultLabel.h"

#include "ui/Icons.h"
#include "ui/ToneLabel.h"

#include <QHBoxLayout>
#include <QLabel>

namespace talvessa {

ConnectionResultLabel::ConnectionResultLabel(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_text(new ToneLabel(this))
{
    m_icon->setObjectName(QStringLiteral("connectionResultIcon"));
    m_text->setObjectName(QStringLiteral("connectionResultText"));
    m_text->setWordWrap(true);
    // A failure's text can be copied, from the keyboard too.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Strong focus lets both Tab and a click reach the text, which keyboard selection needs.
    m_text->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    // Starts hidden, matching the state setResult gives for an empty optional.
    setVisible(false);
}

void ConnectionResultLabel::setResult(const std::optional<ConnectionTestResult>& result)
{
    if (!result) {
        // Clearing matters although the widget is hidden, because text() would otherwise still
        // return the previous result.
        m_text->clear();
        setVisible(false);
        return;
    }
    QIcon icon;
    ToneLabel::Tone tone = ToneLabel::Tone::plain;
    switch (result->kind()) {
    case ConnectionTestResult::Kind::success:
        icon = Icons::success();
        tone = ToneLabel::Tone::success;
        break;
    case ConnectionTestResult::Kind::warning:
        icon = Icons::warning();
        tone = ToneLabel::Tone::warning;
        break;
    case ConnectionTestResult::Kind::failure:
        icon = Icons::failure();
        tone = ToneLabel::Tone::error;
        break;
    }
    // The icon is a square as high as one line of text, so it follows the font size. Passing the
    // device pixel ratio keeps it sharp on high-density screens.
    const int extent = m_text->fontMetrics().height();
    m_icon->setPixmap(icon.pixmap(QSize(extent, extent), m_icon->devicePixelRatioF()));
    m_text->setText(result->text());
    m_text->setTone(tone);
    setVisible(true);
}

QString ConnectionResultLabel::text() const
{
    return m_text->text();
}

} // namespace talvessa

#include "ui/ConnectionResultLabel.h"

#include "ui/Icons.h"

#include <QHBoxLayout>
#include <QLabel>

namespace talvessa {

ConnectionResultLabel::ConnectionResultLabel(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
{
    m_icon->setObjectName(QStringLiteral("connectionResultIcon"));
    m_text->setObjectName(QStringLiteral("connectionResultText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    setVisible(false);
}

void ConnectionResultLabel::setResult(const std::optional<ConnectionTestResult>& result)
{
    if (!result) {
        m_text->clear();
        setVisible(false);
        return;
    }
    QIcon icon;
    QString colour;
    switch (result->kind()) {
    case ConnectionTestResult::Kind::success:
        icon = Icons::success();
        colour = QStringLiteral("green");
        break;
    case ConnectionTestResult::Kind::warning:
        icon = Icons::warning();
        colour = QStringLiteral("darkorange");
        break;
    case ConnectionTestResult::Kind::failure:
        icon = Icons::failure();
        colour = QStringLiteral("red");
        break;
    }
    const int extent = m_text->fontMetrics().height();
    m_icon->setPixmap(icon.pixmap(extent, extent));
    m_text->setText(result->text());
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    setVisible(true);
}

QString ConnectionResultLabel::text() const
{
    return m_text->text();
}

} // namespace talvessa

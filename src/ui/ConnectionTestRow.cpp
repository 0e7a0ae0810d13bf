/*
 * Lays out the test button, busy indicator and result label in one row. It only builds them: no
 * signal is connected here, and users of the row reach the three widgets through its accessors.
 */
#include "ui/ConnectionTestRow.h"

#include "ui/BusyIndicator.h"
#include "ui/ConnectionResultLabel.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace talvessa {

ConnectionTestRow::ConnectionTestRow(QWidget* parent)
    : QWidget(parent)
{
    m_button = new QPushButton(QStringLiteral("&Test Connection"), this);
    m_button->setObjectName(QStringLiteral("testConnectionButton"));
    m_busy = new BusyIndicator(this);
    m_busy->setObjectName(QStringLiteral("testBusyIndicator"));
    // Hidden until a user of the row shows it through busyIndicator().
    m_busy->setVisible(false);
    m_result = new ConnectionResultLabel(this);
    m_result->setObjectName(QStringLiteral("connectionResult"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(m_busy, 0, Qt::AlignVCenter);
    // The stretch factor of 1 gives the result the spare width, leaving its text room before it
    // wraps.
    row->addWidget(m_result, 1, Qt::AlignVCenter);
    // Keeps the button at its own width while no result shows.
    row->addStretch(0);
}

} // namespace talvessa

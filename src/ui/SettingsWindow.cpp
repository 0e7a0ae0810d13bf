#include "ui/SettingsWindow.h"

#include "ui/Icons.h"
#include "ui/OllamaSettingsView.h"
#include "ui/SettingsView.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace talvessa {

SettingsWindow::SettingsWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                               QWidget* parent)
    : QDialog(parent)
    , m_tabs(new QTabWidget(this))
    , m_mySQLPage(new SettingsView(mySQLSettings, m_tabs))
    , m_ollamaPage(new OllamaSettingsView(ollamaSettings, m_tabs))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Close, this))
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setSizeGripEnabled(true);
    m_tabs->setObjectName(QStringLiteral("settingsTabs"));
    m_tabs->setMinimumSize(450, 400);
    m_tabs->addTab(m_mySQLPage, Icons::databaseServer(), QStringLiteral("MySQL"));
    m_tabs->addTab(m_ollamaPage, Icons::embeddingServer(), QStringLiteral("Ollama"));

    QPushButton* close = m_buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setText(QStringLiteral("&Close"));
    // Enter in a field should never close the window, only a focused Close.
    close->setDefault(false);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    // Escape closes a dialog already; the close shortcut (Ctrl+W on most
    // desktops, Ctrl+F4 on some) does too.
    auto* closeAction = new QAction(this);
    closeAction->setObjectName(QStringLiteral("closeSettingsAction"));
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W);
    if (!keys.contains(ctrlW))
        keys.append(ctrlW);
    closeAction->setShortcuts(keys);
    connect(closeAction, &QAction::triggered, this, &QDialog::close);
    addAction(closeAction);

    // Enter on the MySQL page presses its Test Connection (it is the page's
    // default button, which a dialog presses for keys its fields leave).
    m_mySQLPage->testButton()->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_buttons);

    if (auto* host = m_mySQLPage->findChild<QLineEdit*>(QStringLiteral("hostField")))
        host->setFocus();
}

int SettingsWindow::count() const
{
    return m_tabs->count();
}

QString SettingsWindow::tabText(int index) const
{
    return m_tabs->tabText(index);
}

} // namespace talvessa

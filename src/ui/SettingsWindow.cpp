#include "ui/SettingsWindow.h"

#include "ui/Icons.h"
#include "ui/OllamaSettingsView.h"
#include "ui/SettingsView.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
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
    // A page taller than the screen (a small one, or a large scale) scrolls.
    const auto scrolling = [this](QWidget* page) {
        auto* area = new QScrollArea(m_tabs);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(page);
        area->setFocusPolicy(Qt::NoFocus); // the page's fields take the focus
        return area;
    };
    m_tabs->addTab(scrolling(m_mySQLPage), Icons::databaseServer(), QStringLiteral("MySQL"));
    m_tabs->addTab(scrolling(m_ollamaPage), Icons::embeddingServer(), QStringLiteral("Ollama"));
    // Turning the tab does not move the fields sideways.
    SettingsPage::alignTogether({m_mySQLPage, m_ollamaPage});

    QPushButton* close = m_buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setText(QStringLiteral("&Close"));
    // Enter in a field should never close the window: Close is pressed only
    // with Space, its mnemonic or a click. Each page decides what Enter does.
    close->setAutoDefault(false);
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

    // The usual keys for the next and previous tab work from any field. As
    // shortcuts of the window they come before the focused control: a combo
    // box would take Ctrl+PgUp and Ctrl+PgDn as a choice of its own.
    const auto turnPage = [this](const char* name, int step, const QList<QKeySequence>& keys) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, [this, step] {
            const int pages = m_tabs->count();
            m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + pages) % pages);
        });
        addAction(action);
    };
    turnPage("nextTabAction", 1, {Qt::CTRL | Qt::Key_PageDown, Qt::CTRL | Qt::Key_Tab});
    turnPage("previousTabAction", -1,
             {Qt::CTRL | Qt::Key_PageUp, Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab,
              Qt::CTRL | Qt::SHIFT | Qt::Key_Tab});

    // Shown as the button Enter presses on the MySQL page (the page itself
    // handles the key); otherwise the dialog would pick Browse... for that.
    m_mySQLPage->testButton()->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_buttons);

    if (auto* host = m_mySQLPage->findChild<QLineEdit*>(QStringLiteral("hostField")))
        host->setFocus();
}

void SettingsWindow::setVisible(bool visible)
{
    // Sized before the dialog centres itself on its parent, which happens
    // as it is first shown.
    if (visible && !m_fitted) {
        m_fitted = true;
        fitToPages();
    }
    QDialog::setVisible(visible);
}

void SettingsWindow::fitToPages()
{
    // A scroll area asks for little room of its own; the pages say what
    // they need, the rest of the window keeps what it asks for.
    const QWidget* area = m_tabs->currentWidget();
    const QSize chrome = sizeHint() - area->sizeHint();
    const QSize pages = m_mySQLPage->sizeHint().expandedTo(m_ollamaPage->sizeHint());
    QSize wanted = (pages + chrome).expandedTo(minimumSizeHint());
    const QScreen* where = parentWidget() ? parentWidget()->screen() : screen();
    if (where) {
        const QSize room = where->availableGeometry().size() * 9 / 10;
        wanted = wanted.boundedTo(room);
    }
    resize(wanted.expandedTo(minimumSize()));
}

void SettingsWindow::setServicesFixed(const QString& note)
{
    m_mySQLPage->setServicesFixed(note);
    m_ollamaPage->setServicesFixed(note);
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

/*
 * Builds the welcome page as one centred column of icon, title, text, buttons and a note that is
 * hidden while empty. The view starts nothing itself: button clicks go out as its own signals, and
 * the owner reports progress back through setNote and setDemoStarting.
 */
#include "ui/WelcomeView.h"

#include "ui/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvessa {

namespace {

constexpr int iconExtent = 64;
// Lines of text read best at about this width, however wide the window.
constexpr int textWidth = 460;

} // namespace

// The labels and buttons are created without a parent; the layouts hand them to `inner`, which
// belongs to this view, so they are deleted with it.
WelcomeView::WelcomeView(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel)
    , m_title(new QLabel(QStringLiteral("Welcome to Talvessa")))
    , m_text(new QLabel)
    , m_demoButton(new QPushButton(QStringLiteral("Try the &Demo")))
    , m_settingsButton(new QPushButton(QStringLiteral("&Open Settings")))
    , m_note(new ToneLabel)
{
    setObjectName(QStringLiteral("welcomeView"));

    // One centred column, its lines no longer than read well. The wrapped
    // labels take the column's whole width: a wrapped label aligned in its
    // layout gets a narrower width than its height was measured for.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(40, 40, 40, 40);
    auto* inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("welcomeColumn"));
    inner->setMaximumWidth(textWidth);
    row->addStretch(1);
    // The large stretch factor gives the column nearly all the width until its maximum stops it,
    // and the side stretches share the rest. In a 600 pixel window 520 remain inside the margins:
    // the column takes 460 and each side about 30.
    row->addWidget(inner, 100);
    row->addStretch(1);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addStretch(1);

    m_icon->setObjectName(QStringLiteral("welcomeIcon"));
    m_icon->setFixedSize(iconExtent, iconExtent);
    m_icon->setPixmap(Icons::application().pixmap(iconExtent, iconExtent));
    column->addWidget(m_icon, 0, Qt::AlignHCenter);

    m_title->setObjectName(QStringLiteral("welcomeTitle"));
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.7);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_text->setObjectName(QStringLiteral("welcomeText"));
    m_text->setText(QStringLiteral(
        "Talvessa fills the tables of a vector-search database with the records of three demo "
        "data sets and their embedding vectors. It needs a MySQL-protocol database and an "
        "Ollama server: try it first on a demo that brings both, or enter your own in the "
        "settings."));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_text);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch(1);
    m_demoButton->setObjectName(QStringLiteral("tryDemoButton"));
    m_demoButton->setDefault(true);
    m_demoButton->setIcon(Icons::demoType(DemoType::quora));
    m_settingsButton->setObjectName(QStringLiteral("openSettingsButton"));
    // A theme without this icon yields an empty one, and the button then shows its text alone.
    m_settingsButton->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system")));
    buttons->addWidget(m_demoButton);
    buttons->addWidget(m_settingsButton);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_note->setObjectName(QStringLiteral("welcomeNote"));
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignHCenter);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden explicitly, so showing the view does not show it too; it takes no room in the column
    // until setNote gives it text.
    m_note->setVisible(false);
    column->addWidget(m_note);
    column->addStretch(1);

    connect(m_demoButton, &QPushButton::clicked, this, &WelcomeView::demoRequested);
    connect(m_settingsButton, &QPushButton::clicked, this, &WelcomeView::settingsRequested);
}

// The tone is set on every call, so a plain note after an error loses the error's colour.
void WelcomeView::setNote(const QString& text, ToneLabel::Tone tone)
{
    m_note->setTone(tone);
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}

// Only the demo button is affected; the settings stay within reach. The caller must pass false
// after a failed start, as TalvessaApp::tryTheDemo does, or the demo cannot be tried again.
void WelcomeView::setDemoStarting(bool starting)
{
    m_demoButton->setEnabled(!starting);
}

} // namespace talvessa

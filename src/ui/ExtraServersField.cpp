/*
 * Keeps a multi-line editor and the stored server list in step, in both directions. An edit goes
 * to take(), which joins the entries with spaces, has the setting's own parser judge them, and
 * either stores the list or shows the refusal below the field. A change of the setting comes back
 * through showStored(), which rewrites the editor when its entries differ. That comparison and a
 * signal blocker keep the two from answering each other in a loop.
 */
#include "ui/ExtraServersField.h"

#include "embedding/EmbeddingServerList.h"
#include "settings/OllamaSettings.h"
#include "settings/SettingKeys.h"
#include "ui/FormLabels.h"
#include "ui/ToneLabel.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace talvessa {

ExtraServersField::ExtraServersField(OllamaSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("extraServersField"));
    m_editor->setPlaceholderText(QStringLiteral("host:port, one a line"));
    m_editor->setTabChangesFocus(true);
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setAccessibleName(QStringLiteral("Extra servers"));
    // Room for three servers; more scroll.
    const QFontMetrics metrics(m_editor->font());
    m_editor->setFixedHeight(metrics.lineSpacing() * 3 + 2 * m_editor->frameWidth()
                             + int(m_editor->document()->documentMargin() * 2));
    layout->addWidget(m_editor);

    auto* note = new ToneLabel(this);
    note->setObjectName(QStringLiteral("extraServersNote"));
    note->setWordWrap(true);
    useCaptionFont(note);
    note->setText(QStringLiteral("Fast uploads send batches to these servers too; each needs the "
                                 "same model. Write host:port*2 for a server that takes two "
                                 "requests at once."));
    layout->addWidget(note);

    m_problem = new ToneLabel(ToneLabel::Tone::error, this);
    m_problem->setObjectName(QStringLiteral("extraServersProblem"));
    m_problem->setWordWrap(true);
    useCaptionFont(m_problem);
    m_problem->setVisible(false);
    layout->addWidget(m_problem);

    // With nothing stored, the empty editor already matches and is left alone, so the placeholder
    // shows.
    showStored();
    connect(m_editor, &QPlainTextEdit::textChanged, this, &ExtraServersField::take);
    connect(&m_settings, &OllamaSettings::extraServersChanged, this,
            &ExtraServersField::showStored);
}

// Runs at every change of the text, so a half-typed entry may be refused until it is complete. The
// lines "a:1" and "b:2" are judged and stored as "a:1 b:2".
void ExtraServersField::take()
{
    const QString text = embeddingServerEntries(m_editor->toPlainText()).join(u' ');
    const auto parsed =
        settingkeys::parse(settingkeys::definition(SettingKey::ollamaExtraServers), text);
    // The parse result holds a string when it is a refusal; otherwise get_if gives null, which
    // hides the label.
    const QString* refusal = std::get_if<QString>(&parsed);
    m_problem->setText(refusal ? *refusal : QString());
    m_problem->setVisible(refusal != nullptr);
    if (!refusal)
        m_settings.setExtraServers(text);
}

void ExtraServersField::showStored()
{
    // What is typed stays as typed while it says the same.
    if (embeddingServerEntries(m_editor->toPlainText())
        == embeddingServerEntries(m_settings.extraServers()))
        return;
    // Without the blocker, setPlainText would run take() and store again what was just read. As
    // take() does not run, an old refusal is hidden by hand below.
    const QSignalBlocker quiet(m_editor);
    m_editor->setPlainText(embeddingServerEntries(m_settings.extraServers()).join(u'\n'));
    m_problem->setVisible(false);
}

} // namespace talvessa

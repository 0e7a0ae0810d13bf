#include "ui/ToneLabel.h"

#include "ui/BackgroundColour.h"
#include "ui/ContrastColor.h"

#include <QEvent>

namespace talvessa {

ToneLabel::ToneLabel(QWidget* parent)
    : ToneLabel(Tone::plain, parent)
{}

ToneLabel::ToneLabel(Tone tone, QWidget* parent)
    : QLabel(parent)
    , m_tone(tone)
{
    applyTone();
}

void ToneLabel::setTone(Tone tone)
{
    if (tone == m_tone)
        return;
    m_tone = tone;
    applyTone();
}

QColor ToneLabel::colour(Tone tone, const QColor& background)
{
    switch (tone) {
    case Tone::plain:
        break;
    case Tone::success:
        return readableOn(QColor(0x26, 0xa2, 0x69), background);
    case Tone::warning:
        return readableOn(QColor(0xe6, 0x61, 0x00), background);
    case Tone::error:
        return readableOn(QColor(0xe0, 0x1b, 0x24), background);
    }
    return {};
}

void ToneLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A new palette (a theme switched to dark, say) may need another shade.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyTone();
}

void ToneLabel::applyTone()
{
    const bool ownColour = palette().isBrushSet(QPalette::Active, QPalette::WindowText);
    if (m_tone == Tone::plain) {
        // Back to whatever the parent passes down.
        if (ownColour)
            setPalette(QPalette());
        return;
    }
    const QColor wanted = colour(m_tone, backgroundBehind(this));
    if (ownColour && palette().color(QPalette::WindowText) == wanted)
        return; // also ends the palette change that setting it causes
    // Only the text colour is ours; everything else still comes from above.
    QPalette own;
    own.setResolveMask(0);
    own.setColor(QPalette::WindowText, wanted);
    setPalette(own);
}

} // namespace talvessa

#pragma once

#include <QLabel>

namespace talvessa {

// A label whose text speaks in a tone: green for success, orange for a
// warning, red for an error, or the palette's own text colour. The colour is
// made readable on the window background (contrast 4.5:1 at least) and
// follows palette changes, light and dark.
class ToneLabel : public QLabel {
    Q_OBJECT

public:
    enum class Tone { plain, success, warning, error };

    explicit ToneLabel(QWidget* parent = nullptr);
    explicit ToneLabel(Tone tone, QWidget* parent = nullptr);

    Tone tone() const { return m_tone; }
    void setTone(Tone tone);

    // The colour a tone's text takes on `background`.
    static QColor colour(Tone tone, const QColor& background);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();

    Tone m_tone = Tone::plain;
};

} // namespace talvessa

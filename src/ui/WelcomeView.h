#pragma once

#include "ui/ToneLabel.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace talvessa {

// What the main window shows while the user's own settings are incomplete:
// what Talvessa does and needs, and the two ways on, "Try the Demo" and
// "Open Settings".
class WelcomeView : public QWidget {
    Q_OBJECT

public:
    explicit WelcomeView(QWidget* parent = nullptr);

    QPushButton* demoButton() const { return m_demoButton; }
    QPushButton* settingsButton() const { return m_settingsButton; }
    QLabel* note() const { return m_note; }

    // A line under the buttons (the demo starting, or why it did not); an
    // empty text hides it.
    void setNote(const QString& text, ToneLabel::Tone tone = ToneLabel::Tone::plain);
    // While the demo starts, it cannot be asked for again.
    void setDemoStarting(bool starting);

Q_SIGNALS:
    void demoRequested();
    void settingsRequested();

private:
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_text;
    QPushButton* m_demoButton;
    QPushButton* m_settingsButton;
    ToneLabel* m_note;
};

} // namespace talvessa

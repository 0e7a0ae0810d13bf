#pragma once

#include <QList>
#include <QString>

class QKeyEvent;
class QLabel;
class QWidget;

namespace talvessa {

// Gives the row labels of every form under `pages` the width of the widest,
// so that the fields of all their sections start at one x position. Call
// again when the font or style changes.
void alignFormLabels(const QList<QWidget*>& pages);

// The large bold title at the top of a settings page.
QLabel* pageTitle(const QString& text, QWidget* parent);

// Return or the keypad's Enter, without Shift, Ctrl, Alt or Meta held: a
// page's main action.
bool isEnterKey(const QKeyEvent* event);

// A smaller font for the one-line notes under a field.
void useCaptionFont(QWidget* widget);

} // namespace talvessa

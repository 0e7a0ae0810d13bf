/*
 * Sets up a compact progress bar whose range of 0 to 0 makes Qt show it as busy instead of as a
 * percentage.
 */
#include "ui/BusyIndicator.h"

namespace talvessa {

BusyIndicator::BusyIndicator(QWidget* parent)
    : QProgressBar(parent)
{
    setRange(0, 0);
    setTextVisible(false);
    setFixedWidth(48);
    setMaximumHeight(12);
}

} // namespace talvessa

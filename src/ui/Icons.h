#pragma once

#include "records/DemoType.h"

#include <QIcon>

namespace talvessa {

// The application's own icons (SVG, compiled in) for the data sets, the
// upload and the main window's outcome; the rest from the freedesktop theme,
// falling back to the style's own pictures where the theme does not have
// them (or there is no theme at all).
namespace Icons {

QIcon application();
QIcon demoType(DemoType type);
QIcon upload();
QIcon uploadFailed();
QIcon uploadSucceeded();
QIcon success();
QIcon warning();
QIcon failure();
QIcon refresh();
QIcon databaseServer();
QIcon embeddingServer();

} // namespace Icons

} // namespace talvessa

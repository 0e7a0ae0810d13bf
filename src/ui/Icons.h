#pragma once

#include "records/DemoType.h"

#include <QIcon>

namespace talvessa {

// Icons from the freedesktop theme, falling back to the style's own pictures
// where the theme does not have them (or there is no theme at all).
namespace Icons {

QIcon demoType(DemoType type);
QIcon success();
QIcon warning();
QIcon failure();
QIcon refresh();
QIcon databaseServer();
QIcon embeddingServer();

} // namespace Icons

} // namespace talvessa

#pragma once

#include <QLoggingCategory>

// The shared desktop layer's own messages (QML errors of a window it made,
// the symbol font); each program logs under its own category too.
Q_DECLARE_LOGGING_CATEGORY(desktopLog)

#pragma once

#include <QLoggingCategory>

// The application's messages; QT_LOGGING_RULES="lanternfig.app.debug=true"
// turns on its debug lines.
Q_DECLARE_LOGGING_CATEGORY(appLog)

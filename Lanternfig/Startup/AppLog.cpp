/*
 * Defines the one logging category that the application's messages share.
 */
#include "Startup/AppLog.h"

Q_LOGGING_CATEGORY(appLog, "lanternfig.app")

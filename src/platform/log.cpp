/*
 * Defines the reduction log category, enabling info, warning and more severe messages by default.
 */
#include "platform/log.h"

namespace tasmira::platform {
Q_LOGGING_CATEGORY(reductionLog, "tasmira.reduction", QtInfoMsg)
}  // namespace tasmira::platform

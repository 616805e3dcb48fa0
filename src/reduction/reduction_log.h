// A reduction that wrote nothing leaves one line in the program's log
// (platform/log.h), for a bug report: its number, the step that failed,
// the system error's name and text, the file or folder concerned and the
// converter's code with the converter's own words. Nothing is logged for a
// reduction that was written, nor for a photo of a pass stopped first.
#pragma once

#include "reduction/outcome.h"

#include <QString>

#include <cstdint>

namespace tasmira {

// The step's name in the log: "conversion", "placing"...
QString stepName(ReductionStep step);
// The line for reduction number n, without the category's prefix:
// "reduction 3 failed at placing: EIO (Input/output error), path
// \"/media/card/Tasmira/Tasmira 3.jpg\", converter 0 (the JPEG file was
// written)". Empty for an outcome that is not a failure to report.
QString failureLogLine(int16_t n, const ReductionOutcome& outcome);
// Writes that line as a warning of the category "tasmira.reduction".
void logFailure(int16_t n, const ReductionOutcome& outcome);

}  // namespace tasmira

#pragma once

#include <QString>

#include "link/serial_link.h"

namespace dc {

// Why the port could not be opened, in the caption file's words ([built_in] keys
// open_serial_no_device, open_serial_permission, open_serial_no_permission,
// open_serial_denied_to_root, open_serial_stale_lock, open_serial_no_lock_folder, open_serial_in_use;
// the tool's own Chinese texts when a key is missing), with a leading space so that it follows
// the open_serial_error text on the same line. Empty when the outcome names no reason.
QString OpenFailureReasonText(const SerialLink::OpenOutcome& outcome);

}  // namespace dc

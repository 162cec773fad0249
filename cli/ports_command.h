#pragma once

namespace dc::cli {

// dualcom ports: the serial ports with description, manufacturer, USB VID:PID and serial number,
// as a table or as JSON. Nothing is opened.
int RunPorts(bool json);

}  // namespace dc::cli

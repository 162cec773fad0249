// Firmware upgrade: choosing the firmware file and serving the terminal's download.
#include "ui/main_window.h"

namespace dc {

// Lets the operator choose a firmware file and shows its name, version, length and checksum.
void TForm1::SpeedButton3Click() {}

// Starts the download loop that answers the terminal's chunk requests.
void TForm1::Button2Click() {}

}  // namespace dc

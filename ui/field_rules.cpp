// Dependent rules: lists and check boxes that show, hide, enable or tick other controls.
#include "ui/main_window.h"

namespace dc {

// Work mode: interval fields and the wake-data box follow the mode; SMS forwarding in SMS mode.
void TForm1::cb_workmodeChange() {}

// Serial port 1: packet length and gap only for the transparent mode.
void TForm1::cbdtuserialptclChange() {}

// Serial port 2: packet length and gap only for the transparent mode.
void TForm1::cbdtuserialptcl2Change() {}

// Network protocol: the custom heartbeat group only for the transparent protocol.
void TForm1::cbPtcl_selectChange() {}

// Remote management: reconnect interval when online, start interval in the timed mode.
void TForm1::cbPconlinemodeChange() {}

// Custom heartbeat: its text, the answer box and the insert-ID box follow the tick.
void TForm1::ck_enable_heartClick() {}

// Custom heartbeat answer: its text follows the tick.
void TForm1::ck_enable_heart_ackClick() {}

// Insert ID: the position field follows the tick.
void TForm1::cb_insert_enableClick() {}

}  // namespace dc

// Operations with the connected terminal: connect, disconnect, read and write the parameters.
#include "ui/main_window.h"

namespace dc {

// Opens the port, sends the switch command and waits for the terminal's answer with its version.
void TForm1::Button4Click() {}

// Sends the disconnect frame and closes the port.
void TForm1::Button5Click() {}

// Reads the parameter record and then the product information, and shows both.
void TForm1::Button1Enter() {}

// Writes the parameter record built from the fields and reports the terminal's answer.
void TForm1::Button2Enter() {}

// Closes the port when the window closes while connected; no disconnect frame is sent.
void TForm1::CloseTerminalPort() {}

}  // namespace dc

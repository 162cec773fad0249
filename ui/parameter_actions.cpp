// Parameter files and factory values.
#include "ui/main_window.h"

namespace dc {

// Writes the parameter record built from the fields to a file the operator chooses.
void TForm1::SpeedButton1Click() {}

// Reads a parameter file the operator chooses and shows it in the fields.
void TForm1::SpeedButton2Click() {}

// Sets every field to its factory value.
void TForm1::Button3Click() {}

}  // namespace dc

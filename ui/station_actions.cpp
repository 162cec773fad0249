// The Station button: the production station in a dialog of its own.
#include "ui/connection_dialog.h"
#include "ui/main_window.h"
#include "ui/station_dialog.h"

namespace dc {

// The station opens the ports it watches itself, so it never runs beside a terminal the window
// holds: the button is off while the window is connected, and the dialog keeps the window's
// controls (Connect among them) out of reach while it is shown. It stays shown until the station
// has stopped.
void TForm1::btStationClick() {
    if (State() != ConnectionState::NotConnected) {
        return;
    }
    auto* dialog = findChild<StationDialog*>(QStringLiteral("StationDialog"), Qt::FindDirectChildrenOnly);
    if (dialog == nullptr) {
        dialog = new StationDialog(this);
    }
    dialog->SetLineSettings(ConnectionDialog()->Settings());
    dialog->open();
}

}  // namespace dc

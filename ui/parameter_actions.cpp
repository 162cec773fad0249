// The window's handlers of the parameter set in the pages: export, import, factory values and
// Compare. The work is the parameter editor's (ParameterEditor), the parameter files'
// (ParameterFiles) and Compare's (CompareVerify).
#include "ui/compare_verify.h"
#include "ui/main_window.h"
#include "ui/parameter_editor.h"
#include "ui/parameter_files.h"

namespace dc {

void TForm1::ShowParameters(const std::uint8_t* r, int n) {
    editor_->Show(r, n);
}

std::optional<ParameterRecord> TForm1::CollectParameters() {
    return editor_->Collect();
}

ChangedFields* TForm1::Changes() const {
    return editor_->Changes();
}

void TForm1::SpeedButton1Click() {
    files_->Export();
}

void TForm1::SpeedButton2Click() {
    files_->Import();
}

void TForm1::Button3Click() {
    editor_->ResetToFactoryValues();
}

void TForm1::btCompareClick() {
    compare_->Compare();
}

}  // namespace dc

/*
 * Each setter replaces its stored value and emits changed even when the new value equals the old,
 * so the window shows the whole model again.
 */
#include "ui/terminal_model.h"

namespace dc {

void TerminalModel::SetVersion(const QString& version) {
    version_ = version;
    emit changed();
}

void TerminalModel::SetProduct(const ProductInfo& product) {
    product_ = product;
    emit changed();
}

void TerminalModel::SetChosenFirmware(const FirmwareFileInfo& file) {
    firmware_ = file;
    emit changed();
}

}  // namespace dc

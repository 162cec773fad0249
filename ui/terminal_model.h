#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "firmware/firmware_file.h"
#include "params/product_info.h"

namespace dc {

// What the window knows of the terminal and of the firmware file chosen for it: the firmware
// version the terminal answered the connect with, the product information of the last read, and
// the firmware file chosen on the firmware page (its name, version, length, checksum and image).
// The window presents it (the product page, the connection panel, the firmware page's versions);
// nothing reads it back from the widgets.
class TerminalModel : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Empty until the first connect; kept after a disconnect until the next connect.
    const QString& Version() const { return version_; }
    // Empty fields until the first read that brought it.
    const ProductInfo& Product() const { return product_; }
    // None until a file has been chosen.
    const std::optional<FirmwareFileInfo>& ChosenFirmware() const { return firmware_; }

    void SetVersion(const QString& version);
    void SetProduct(const ProductInfo& product);
    void SetChosenFirmware(const FirmwareFileInfo& file);

  signals:
    // Something of the model changed; the window shows it again.
    void changed();

  private:
    QString version_;
    ProductInfo product_;
    std::optional<FirmwareFileInfo> firmware_;
};

}  // namespace dc

// The IDs table a station reads: any bytes are read without a crash, and every row it takes
// applies to the profile with the same checks again, the device ID exactly as given.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "station/unit_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dc;
    const ParameterRecord profile;
    const QByteArrayView content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const station::IdsTable table = station::ParseIdsTable(content, QStringLiteral("ids.csv"), profile);
    if (!table.Ok()) {
        return 0;
    }
    for (auto it = table.bySerial.cbegin(); it != table.bySerial.cend(); ++it) {
        QString error;
        const std::optional<ParameterRecord> record = station::ApplyUnitValues(profile, it.value(), &error);
        if (!record) {
            std::abort();
        }
        for (const auto& [key, value] : it.value()) {
            if (key == QStringLiteral("device_id") && record->device_id() != value) {
                std::abort();
            }
        }
    }
    return 0;
}

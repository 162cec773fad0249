// Arbitrary records of any length through the editor: show, collect, show again, collect again,
// and the factory reset, on the in-memory editor state.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "params/editor_model.h"
#include "params/factory_values.h"
#include "params/parameter_record.h"

using namespace dc;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// What every record built by the editor keeps to.
void CheckInvariants(const ParameterRecord& r) {
    for (RecordField flag :
         {RecordField::insert_id, RecordField::heartbeat_enable, RecordField::heartbeat_ack_enable,
          RecordField::drop_wake_data, RecordField::sms_forward}) {
        Check(r.Number(flag) <= 1);
    }
    const struct {
        RecordField enable, length, bytes;
    } heartbeats[] = {
        {RecordField::heartbeat_enable, RecordField::heartbeat_len, RecordField::heartbeat_bytes},
        {RecordField::heartbeat_ack_enable, RecordField::heartbeat_ack_len, RecordField::heartbeat_ack_bytes},
    };
    for (const auto& h : heartbeats) {
        const std::uint32_t len = r.Number(h.length);
        Check(len <= kHeartbeatCapacity);
        const QByteArray bytes = r.RawBytes(h.bytes);
        for (qsizetype i = len; i < bytes.size(); ++i) {
            Check(bytes[i] == 0);
        }
        if (r.Number(h.enable) == 0) {
            Check(len == 0);
        }
    }
    if (r.net_protocol() == 1) {
        Check(r.center1_type() == 1 && r.center2_type() == 1);
        Check(r.uart1_packet_len() <= 992 && r.uart2_packet_len() <= 992);
    }
    // Texts end inside their arrays: what is read back fits when written again.
    for (const FieldLayout& f : kRecordLayout) {
        if (f.type == FieldType::Text) {
            ParameterRecord copy = r;
            copy.SetText(f.id, r.Text(f.id));
            Check(copy == r);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the editor's starting point; the rest is the record as received,
    // in a buffer of exactly its length so that reading past it is caught.
    const std::uint8_t options = data[0];
    const std::size_t n = size - 1;
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[n > 0 ? n : 1]);
    if (n > 0) {
        std::memcpy(bytes.get(), data + 1, n);
    }

    // The window as it ships, or with [lang] lang = 1 (the report list without "AT").
    EditorState view((options & 1) != 0 ? WindowTexts::Design : WindowTexts::Captions);
    const FactoryHostNames names = BuiltInFactoryHostNames();
    if (options & 2) {
        ApplyFactoryValues(view, names);
    }
    ShowParameters(view, n > 0 ? bytes.get() : nullptr, static_cast<int>(n));
    const CollectedParameters first = CollectParameters(view);
    if (first.record) {
        CheckInvariants(*first.record);
        // Showing what was collected and collecting again gives the same record.
        ShowParameters(view, first.record->Data().data(), kParameterRecordSize);
        const CollectedParameters second = CollectParameters(view);
        Check(second.record.has_value());
        Check(*second.record == *first.record);
    } else {
        // A refused record names each field that refused, each with its reason.
        Check(!first.refusals.empty());
        for (const FieldRefusal& r : first.refusals) {
            Check(r.row != nullptr && !r.check.Ok() && !r.check.reason.isEmpty());
        }
    }

    // The factory reset always gives the factory record, the device ID aside: it keeps the shown
    // one, so a device ID that does not fit its field is the one value refused.
    ApplyFactoryValues(view, names);
    CollectedParameters reset = CollectParameters(view);
    if (!reset.record) {
        Check(reset.refusals.size() == 1 && reset.refusals[0].row->name == QLatin1String("ed_dtuid"));
        return 0;
    }
    ParameterRecord expected = FactoryRecord(names);
    expected.set_device_id(reset.record->device_id());
    Check(*reset.record == expected);
    return 0;
}

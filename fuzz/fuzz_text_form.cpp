// The readable text form: every record converts to text and back to the same 706 bytes, and any
// text is read without a crash; a text that is taken writes out and reads back to the same record;
// the text printed with the secrets hidden is refused whenever a secret is set.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "params/text_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dc;
    // The input's first 706 bytes (zeros after a shorter one) as a record.
    const ParameterRecord record(data, size);
    const ParameterRecord whole = ParameterRecord::FromBytes(record.ToByteArray());
    const TextFormResult back =
        ParseTextForm(FormatTextForm(whole), QStringLiteral("fuzz.ini"), ParameterRecord());
    if (!back.Ok() || back.Partial() || !(back.record == whole)) {
        std::abort();
    }

    // Printed with the PPP password and the SIM PIN hidden: read back only when neither is set,
    // and then as the same record; a hidden secret is never taken for a value.
    bool secretSet = false;
    for (const RecordField secret : {RecordField::ppp_password, RecordField::sim_pin}) {
        const FieldLayout& l = LayoutOf(secret);
        secretSet = secretSet || whole.ToByteArray().mid(l.offset, l.width).count('\0') != l.width;
    }
    const TextFormResult printed = ParseTextForm(FormatTextForm(whole, SecretValues::Hidden),
                                                 QStringLiteral("fuzz.ini"), ParameterRecord());
    if (printed.Ok() == secretSet || (printed.Ok() && !(printed.record == whole))) {
        std::abort();
    }

    // The input as a text form over that record.
    const QByteArrayView text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TextFormResult parsed = ParseTextForm(text, QStringLiteral("fuzz.ini"), whole);
    if (parsed.Ok()) {
        const TextFormResult again =
            ParseTextForm(FormatTextForm(parsed.record), QStringLiteral("fuzz.ini"), ParameterRecord());
        if (!again.Ok() || !(again.record == parsed.record)) {
            std::abort();
        }
    } else if (!(parsed.record == whole) || !parsed.named.empty()) {
        std::abort();  // a refused text applies nothing
    }
    return 0;
}

// Arbitrary bytes through the parameter record and the editor's text conversions.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "params/hex_text.h"
#include "params/ipv4.h"
#include "params/parameter_record.h"
#include "params/product_info.h"
#include "terminal/terminal_operations.h"

using namespace dc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ParameterRecord record(data, size);
    for (const FieldLayout& f : kRecordLayout) {
        (void)record.Covers(f.id);
        switch (f.type) {
            case FieldType::U8:
            case FieldType::U16:
            case FieldType::U32:
                record.SetNumber(f.id, record.Number(f.id));
                break;
            case FieldType::Ipv4: {
                // A dotted text always reads back to the same value.
                const std::uint32_t v = record.Number(f.id);
                if (ParseIpv4(Ipv4TextFromField(v)) != v) {
                    std::abort();
                }
                break;
            }
            case FieldType::Text: {
                const QString text = record.Text(f.id);
                ParameterRecord copy = record;
                copy.SetText(f.id, text);
                if (copy.Text(f.id).size() > f.width) {
                    std::abort();
                }
                break;
            }
            case FieldType::Bytes:
                record.SetRawBytes(f.id, record.RawBytes(f.id));
                break;
        }
    }
    for (const QByteArray& packet : {record.heartbeat_packet(), record.heartbeat_ack_packet()}) {
        const QString hex = BytesToHexText(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                                           static_cast<std::size_t>(packet.size()), 130);
        if (HexTextToBytes(hex) != packet) {
            std::abort();
        }
        ParameterRecord copy = record;
        copy.set_heartbeat_packet(HexTextToBytes(hex + hex + hex).value_or(QByteArray()));
        if (copy.heartbeat_len() > kHeartbeatCapacity) {
            std::abort();
        }
    }
    (void)ProductInfo::Decode(data, size);

    // The same bytes as a parameter reply: a field the window's Read takes comes from the reply
    // unchanged, and a whole reply is taken byte for byte.
    const ParameterReply reply{QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))};
    const ParameterRecord read = reply.AsRead();
    const QStringList notRead = reply.FieldsNotRead();
    if (reply.Complete() && (read != record || !notRead.isEmpty())) {
        std::abort();
    }
    for (const FieldLayout& f : kRecordLayout) {
        if (!notRead.contains(QLatin1String(f.name)) &&
            read.RawBytes(f.id) != ParameterRecord(data, size).RawBytes(f.id)) {
            std::abort();
        }
    }

    // The same bytes as editor texts: Latin-1 reaches every character class the parsers test.
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A hex text has at least one character per byte, and an accepted one shows back the same.
    if (const std::optional<QByteArray> bytes = HexTextToBytes(text)) {
        if (bytes->size() > text.size() ||
            HexTextToBytes(BytesToHexText(reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                                          static_cast<std::size_t>(bytes->size()), 3 * bytes->size() + 1)) !=
                bytes) {
            std::abort();
        }
    }
    (void)StrToIntStrict(text);
    (void)InvalidIntegerMessage(text);
    if (const auto v = ParseIpv4(text)) {
        if (ParseIpv4(Ipv4TextFromField(*v)) != v) {
            std::abort();
        }
    }
    (void)ParseIpv4(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}

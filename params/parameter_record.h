#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace dc {

// The terminal's whole parameter set: one packed image of 706 bytes. It is the payload of the
// read reply and of the write request, and the whole content of a parameter file. Multi-byte
// numbers are little-endian; every field is read and written byte-wise at its offset, so the
// host's structure layout and byte order never matter.

inline constexpr int kParameterRecordSize = 706;
inline constexpr int kHeartbeatCapacity = 24;  // bytes of each custom heartbeat packet

enum class FieldType {
    U8,
    U16,
    U32,
    Ipv4,   // u32 whose most significant byte is the first octet of the dotted text
    Text,   // GBK text from the array's start, zero bytes after it, no terminator when full
    Bytes,  // raw bytes; the number of valid ones is kept in a separate length field
};

// The layout, in record order: name, offset, width, type. This list is the one source of the
// field ids, the public layout table and the accessors below.
#define DC_PARAMETER_RECORD_FIELDS(X)          \
    X(uart1_baudrate, 0, 4, U32)               \
    X(uart1_databits, 4, 1, U8)                \
    X(uart1_stopbits, 5, 1, U8)                \
    X(uart1_parity, 6, 1, U8)                  \
    X(uart1_packet_len, 7, 2, U16)             \
    X(uart1_packet_gap, 9, 2, U16)             \
    X(uart1_mode, 11, 1, U8)                   \
    X(uart2_baudrate, 12, 4, U32)              \
    X(uart2_databits, 16, 1, U8)               \
    X(uart2_stopbits, 17, 1, U8)               \
    X(uart2_parity, 18, 1, U8)                 \
    X(uart2_packet_len, 19, 2, U16)            \
    X(uart2_packet_gap, 21, 2, U16)            \
    X(uart2_mode, 23, 1, U8)                   \
    X(report_mode, 24, 1, U8)                  \
    X(access_point, 25, 64, Text)              \
    X(ppp_user, 89, 64, Text)                  \
    X(ppp_password, 153, 64, Text)             \
    X(dns_primary, 217, 4, Ipv4)               \
    X(dns_secondary, 221, 4, Ipv4)             \
    X(ping_address, 225, 4, Ipv4)              \
    X(ping_hostname, 229, 64, Text)            \
    X(ping_period, 293, 1, U8)                 \
    X(center1_ip, 294, 4, Ipv4)                \
    X(center1_hostname, 298, 64, Text)         \
    X(center1_port, 362, 2, U16)               \
    X(center1_type, 364, 1, U8)                \
    X(center2_ip, 365, 4, Ipv4)                \
    X(center2_hostname, 369, 64, Text)         \
    X(center2_port, 433, 2, U16)               \
    X(center2_type, 435, 1, U8)                \
    X(heartbeat_interval, 436, 2, U16)         \
    X(device_id, 438, 16, Text)                \
    X(net_protocol, 454, 1, U8)                \
    X(insert_id, 455, 1, U8)                   \
    X(insert_id_pos, 456, 1, U8)               \
    X(heartbeat_enable, 457, 1, U8)            \
    X(heartbeat_len, 458, 1, U8)               \
    X(heartbeat_bytes, 459, 24, Bytes)         \
    X(heartbeat_ack_enable, 483, 1, U8)        \
    X(heartbeat_ack_len, 484, 1, U8)           \
    X(heartbeat_ack_bytes, 485, 24, Bytes)     \
    X(operating_mode, 509, 1, U8)              \
    X(idle_time, 510, 2, U16)                  \
    X(reconnect_time, 512, 2, U16)             \
    X(drop_wake_data, 514, 1, U8)              \
    X(sms_number, 515, 32, Text)               \
    X(sms_forward, 547, 1, U8)                 \
    X(sms_forward_uart, 548, 1, U8)            \
    X(switch_command, 549, 6, Text)            \
    X(auto_connect_interval, 555, 2, U16)      \
    X(manager_ip, 557, 4, Ipv4)                \
    X(manager_hostname, 561, 64, Text)         \
    X(manager_port, 625, 2, U16)               \
    X(sim_pin, 627, 5, Text)                   \
    X(manager_online_mode, 632, 1, U8)         \
    X(manager_reconnect_interval, 633, 2, U16) \
    X(di1_alarm, 635, 1, U8)                   \
    X(di1_action, 636, 1, U8)                  \
    X(di2_alarm, 637, 1, U8)                   \
    X(di2_action, 638, 1, U8)                  \
    X(alarm_text, 639, 64, Text)               \
    X(net_mode, 703, 1, U8)                    \
    X(uart_to_center, 704, 1, U8)              \
    X(center_to_uart, 705, 1, U8)

enum class RecordField : int {
#define DC_FIELD_ID(name, offset, width, kind) name,
    DC_PARAMETER_RECORD_FIELDS(DC_FIELD_ID)
#undef DC_FIELD_ID
};

struct FieldLayout {
    RecordField id;
    const char* name;
    int offset;
    int width;
    FieldType type;
};

inline constexpr FieldLayout kRecordLayout[] = {
#define DC_FIELD_LAYOUT(name, offset, width, kind) {RecordField::name, #name, offset, width, FieldType::kind},
    DC_PARAMETER_RECORD_FIELDS(DC_FIELD_LAYOUT)
#undef DC_FIELD_LAYOUT
};
inline constexpr int kRecordFieldCount = static_cast<int>(std::size(kRecordLayout));

constexpr const FieldLayout& LayoutOf(RecordField field) {
    return kRecordLayout[static_cast<int>(field)];
}

// The value type an accessor of each field type works with.
template <FieldType T>
struct FieldValue {
    using type = std::uint32_t;
};
template <>
struct FieldValue<FieldType::U8> {
    using type = std::uint8_t;
};
template <>
struct FieldValue<FieldType::U16> {
    using type = std::uint16_t;
};
template <>
struct FieldValue<FieldType::Text> {
    using type = QString;
};
template <>
struct FieldValue<FieldType::Bytes> {
    using type = QByteArray;
};

class ParameterRecord {
  public:
    using Bytes = std::array<std::uint8_t, kParameterRecordSize>;

    // 706 zero bytes, counted as a complete record.
    ParameterRecord() = default;

    // Copies at most 706 of the n bytes (zeros after them) and remembers n, so that a caller can
    // tell which fields actually came with a short payload. data may be null when n is 0.
    ParameterRecord(const std::uint8_t* data, std::size_t n);
    static ParameterRecord FromBytes(QByteArrayView bytes);

    // The number of bytes this record was built from (706 for a record built here).
    std::size_t ReceivedLength() const { return received_; }
    // True when the field lies wholly within the received bytes.
    bool Covers(RecordField field) const;

    const Bytes& Data() const { return bytes_; }
    QByteArray ToByteArray() const;

    // Table-driven access. Numbers: u8/u16/u32/ipv4 fields; a setter keeps the low bits that fit.
    std::uint32_t Number(RecordField field) const;
    void SetNumber(RecordField field, std::uint32_t value);
    // Texts: read up to the first zero byte or the array's end; written as GBK, cut at a character
    // boundary so they never pass the array, and zero-filled after.
    QString Text(RecordField field) const;
    void SetText(RecordField field, const QString& value);
    // Raw bytes fields: all of the array; setting copies at most the array and zero-fills the rest.
    // Setting also takes a text field's bytes as they are (GBK already, checked by the caller).
    QByteArray RawBytes(RecordField field) const;
    void SetRawBytes(RecordField field, QByteArrayView value);

    // The valid bytes of the custom heartbeat packets: as many as the length byte says, but
    // never more than the 24 the array holds.
    QByteArray heartbeat_packet() const;
    QByteArray heartbeat_ack_packet() const;
    // Stores at most 24 bytes and sets the length byte to the number stored.
    void set_heartbeat_packet(QByteArrayView packet);
    void set_heartbeat_ack_packet(QByteArrayView packet);

    template <FieldType T>
    typename FieldValue<T>::type get(RecordField field) const {
        if constexpr (T == FieldType::Text) {
            return Text(field);
        } else if constexpr (T == FieldType::Bytes) {
            return RawBytes(field);
        } else {
            return static_cast<typename FieldValue<T>::type>(Number(field));
        }
    }

    template <typename V>
    void put(RecordField field, const V& value) {
        if constexpr (std::is_same_v<V, QString>) {
            SetText(field, value);
        } else if constexpr (std::is_same_v<V, QByteArray>) {
            SetRawBytes(field, value);
        } else {
            SetNumber(field, static_cast<std::uint32_t>(value));
        }
    }

#define DC_FIELD_ACCESSORS(name, offset, width, kind)                 \
    FieldValue<FieldType::kind>::type name() const {                  \
        return get<FieldType::kind>(RecordField::name);               \
    }                                                                 \
    void set_##name(const FieldValue<FieldType::kind>::type& value) { \
        put(RecordField::name, value);                                \
    }
    DC_PARAMETER_RECORD_FIELDS(DC_FIELD_ACCESSORS)
#undef DC_FIELD_ACCESSORS

    friend bool operator==(const ParameterRecord& a, const ParameterRecord& b) {
        return a.bytes_ == b.bytes_;
    }

  private:
    Bytes bytes_{};
    std::size_t received_ = kParameterRecordSize;
};

}  // namespace dc

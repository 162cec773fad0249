// Any editor state through collection: a state that collection accepts shows back the same field
// texts (up to their canonical forms: leading zeros, hex case, spacing), and a state it refuses
// produces no record and names exactly the fields whose values fail their check.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "params/editor_model.h"
#include "params/field_checks.h"
#include "params/glxp_rule.h"
#include "params/hex_text.h"
#include "params/ipv4.h"

using namespace dc;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Reads the fuzzer's bytes one value at a time.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // A text of up to 31 characters from the input's bytes as UTF-8.
    QString Text() {
        const std::size_t n = std::min<std::size_t>(Byte() & 0x1F, size_ - pos_);
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char*>(data_ + pos_), static_cast<qsizetype>(n));
        pos_ += n;
        return text;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// The text a field's value shows as once it went through its record field.
QString Canonical(const EditorField& row, const QString& text) {
    const FieldCheck c = CheckField(row.field, text);
    switch (row.conversion) {
        case Conversion::EditDecimal:
            return QString::number(c.number);
        case Conversion::EditDotted:
            return Ipv4TextFromField(c.number);
        case Conversion::HeartbeatMemo:
            return BytesToHexText(reinterpret_cast<const std::uint8_t*>(c.bytes.constData()),
                                  static_cast<std::size_t>(c.bytes.size()), 130);
        default:
            return text;
    }
}

bool TouchedByGlxp(const ParameterRecord& r, RecordField field) {
    for (const RecordField f : kGlxpFields) {
        if (f == field && r.net_protocol() == kGlxpProtocol) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    EditorState view;
    for (const EditorField& row : EditorFields()) {
        if (row.conversion == Conversion::None) {
            continue;
        }
        switch (row.kind) {
            case FieldKind::List: {
                // Lists that keep their selection for a value beyond them always have one.
                const int lowest = row.showWhen == ShowWhen::ValidPosition ? 0 : -1;
                view.SetPosition(row.name, lowest + in.Byte() % (view.ItemCount(row.name) - lowest));
                break;
            }
            case FieldKind::Check:
                view.SetChecked(row.name, (in.Byte() & 1) != 0);
                break;
            default:
                if (in.Byte() & 1) {
                    view.SetText(row.name, in.Text());
                }
                break;
        }
    }

    const CollectedParameters collected = CollectParameters(view);
    // Collection refuses exactly the fields whose values fail their check.
    for (const FieldRefusal& r : collected.refusals) {
        Check(!r.check.Ok() && !CheckField(r.row->field, r.text).Ok());
    }
    if (!collected.record) {
        Check(!collected.refusals.empty());
        return 0;
    }
    Check(collected.refusals.empty());

    EditorState shown;
    ShowParameters(shown, collected.record->Data().data(), kParameterRecordSize);
    for (const EditorField& row : EditorFields()) {
        if (row.conversion == Conversion::None || TouchedByGlxp(*collected.record, row.field)) {
            continue;
        }
        switch (row.kind) {
            case FieldKind::List:
                Check(shown.Position(row.name) == view.Position(row.name));
                break;
            case FieldKind::Check:
                Check(shown.Checked(row.name) == view.Checked(row.name));
                break;
            default: {
                const bool taken = row.gate.isEmpty() || view.Checked(row.gate);
                Check(shown.Text(row.name) == (taken ? Canonical(row, view.Text(row.name)) : QString()));
                break;
            }
        }
    }
    return 0;
}

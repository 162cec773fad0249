#include "params/field_checks.h"

#include <cstdint>
#include <optional>

#include "config/ansi_text.h"
#include "params/hex_text.h"
#include "params/ipv4.h"

namespace dc {

bool KeyFilterPasses(KeyFilter filter, QChar c) {
    const char16_t u = c.unicode();
    const bool digit = u >= u'0' && u <= u'9';
    if (filter == KeyFilter::None || u == u'\b') {
        return true;
    }
    switch (filter) {
        case KeyFilter::None:
            return true;
        case KeyFilter::Digits:
            return digit;
        case KeyFilter::Address:
            return digit || u == u'.';
        case KeyFilter::Phone:
            return digit || u == u'+';
        case KeyFilter::HexBytes:
            return digit || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f') || u == u' ';
    }
    return false;
}

namespace {

// A numeric check: the text converted strictly, then the check's own refusal condition.
template <class Refused>
LeaveVerdict Numeric(const QString& text, Refused refused) {
    const std::optional<std::int32_t> v = StrToIntStrict(text);
    if (!v) {
        return LeaveVerdict::NotANumber;
    }
    return refused(*v) ? LeaveVerdict::Refused : LeaveVerdict::Pass;
}

LeaveVerdict Verdict(bool refused) {
    return refused ? LeaveVerdict::Refused : LeaveVerdict::Pass;
}

}  // namespace

LeaveVerdict CheckLeave(LeaveCheck check, const QString& text, const QString& primaryDns) {
    switch (check) {
        case LeaveCheck::None:
            return LeaveVerdict::Pass;
        case LeaveCheck::ed_port1Exit:
        case LeaveCheck::ePcreconnectintervalExit:
        case LeaveCheck::ed_insert_posExit:
        case LeaveCheck::edPingIvlExit: {
            const std::int64_t max = RangeOf(check)->max;
            return Numeric(text, [max](std::int32_t v) { return v > max; });
        }
        case LeaveCheck::ed_packet_lengthExit: {
            // Only 0 lies below this range as the check sees it; negative numbers pass.
            const std::int64_t max = RangeOf(check)->max;
            return Numeric(text, [max](std::int32_t v) { return v == 0 || v > max; });
        }
        case LeaveCheck::ed_delayExit:
        case LeaveCheck::ed_idletimeExit: {
            const NumberRange r = *RangeOf(check);
            return Numeric(text, [r](std::int32_t v) { return v < r.min || v > r.max; });
        }
        case LeaveCheck::edAuto_cnt_intervalExit: {
            // 0 switches the start off; no upper bound is checked.
            const std::int64_t min = RangeOf(check)->min;
            return Numeric(text, [min](std::int32_t v) { return v >= 1 && v < min; });
        }
        case LeaveCheck::edConfExit:
            return Verdict(ToAnsi(text).size() != 6);
        case LeaveCheck::ed_ip1Exit:
        case LeaveCheck::edprimaryDNSExit:
            return Verdict(!IsIpv4Address(text));
        case LeaveCheck::edSecondaryDNSExit:
            // Texts are compared, not addresses: a primary of "0" is not "0.0.0.0".
            return Verdict(!IsIpv4Address(text) ||
                           (primaryDns == QLatin1String("0.0.0.0") && text != QLatin1String("0.0.0.0")));
    }
    return LeaveVerdict::Pass;
}

}  // namespace dc

/*
 * Builds, once, the table of editor pages, groups and field rows that describes each control of
 * the parameter editor and how it maps onto a record field. TableBuilder appends groups and
 * fields, and each field takes the page, group and row of the latest Group and Row calls. The Row
 * wrapper then chains record mapping, conversion, factory value, filters, ranges, caption keys and
 * visibility rules onto the field just added. Table keeps the result in a function-local static,
 * so pointers from the lookups stay valid. StepsInRecordOrder sorts the mapped rows by record
 * offset to give the show and factory-reset step sequences.
 */
#include "params/field_registry.h"

#include <QHash>
#include <algorithm>

namespace dc {

namespace {

// kDataBits and kStopBits feed ListNumber fields, whose value is the item text itself. The other
// lists feed ListPosition fields, whose value is the index, so reordering their items changes what
// is recorded.
const QStringList kDataBits = {"7", "8"};
const QStringList kStopBits = {"1", "2"};
const QStringList kParity = {"无", "奇", "偶"};
const QStringList kSerialMode = {"透明", "命令模式"};
const QStringList kConnectType = {"TCP", "UDP"};
const QStringList kAlarmMode = {"禁用", "下降沿报警", "上升沿报警"};
const QStringList kAlarmAction = {"发送短信", "DO1输出低电平", "DO1输出高电平", "DO2输出低电平",
                                  "DO2输出高电平"};

// The section of caption.ini that holds the captions of a page's groups and fields.
QString CaptionSectionOf(const QString& page) {
    // A page name without an entry gives an empty section, since QHash::value returns a default
    // QString.
    static const QHash<QString, QString> sections = {
        {"sbDial", "dial"},    {"pSerial", "serial"}, {"pConnection", "connection"},
        {"sbptcl", "ptcl"},    {"pIoctrl", "ioctrl"}, {"sbworkmode", "work_mode"},
        {"pRemote", "remote"}, {"pUpdate", "update"}, {"pVersion", "info"},
    };
    return sections.value(page);
}

// Fills the table group by group; fields take the page and group of the last Group() call.
class TableBuilder {
  public:
    // These vectors are filled in table order. The lookups hand out pointers into them, which stay
    // valid because the table is built once and never changed afterwards.
    std::vector<EditorGroup> groups;
    std::vector<EditorField> fields;

    // A group; its heading's caption key is its name after "head_" unless given.
    void Group(const QString& page, const QString& heading, const QString& text, const QString& panel = {},
               const QString& captionKey = {}) {
        // Each group resets the row counter to -1, so the group's first Row() gives row 0. For
        // heading head_group_dial the name is group_dial, the panel is panel_group_dial and the
        // caption key is group_dial in section dial.
        page_ = page;
        heading_ = heading;
        row_ = -1;
        const QString name = heading.startsWith("head_") ? heading.mid(5) : heading;
        QString panelName = panel;
        if (panelName.isEmpty()) {
            panelName = "panel_" + name;
        }
        groups.push_back({page,
                          heading,
                          text,
                          panelName,
                          {},
                          CaptionSectionOf(page),
                          captionKey.isEmpty() ? name : captionKey});
    }

    // Starts the next row of the current group.
    void Row() { ++row_; }

    // Edit, List, Check, Memo and Display all go through Add and then set what their control kind
    // needs; Display rows start disabled.
    EditorField& Edit(const QString& name, int maxLength, const QString& text, const QString& labelText,
                      const QString& noteText = {}) {
        EditorField& f = Add(name, FieldKind::Edit, labelText, noteText);
        f.maxLength = maxLength;
        f.text = text;
        return f;
    }

    EditorField& List(const QString& name, const QStringList& items, int index, const QString& labelText) {
        EditorField& f = Add(name, FieldKind::List, labelText, {});
        f.items = items;
        f.index = index;
        return f;
    }

    EditorField& Check(const QString& name, const QString& caption) {
        EditorField& f = Add(name, FieldKind::Check, {}, {});
        f.text = caption;
        return f;
    }

    EditorField& Memo(const QString& name, int maxLength, const QString& labelText) {
        EditorField& f = Add(name, FieldKind::Memo, labelText, {});
        f.maxLength = maxLength;
        return f;
    }

    EditorField& Display(const QString& name, int maxLength, const QString& labelText) {
        EditorField& f = Add(name, FieldKind::Display, labelText, {});
        f.maxLength = maxLength;
        f.enabled = false;
        return f;
    }

  private:
    // A field added before any Row() call in its group still lands on row 0. Label and note names
    // derive from the field name only when their texts are given: ed_apn gets lbl_ed_apn, and
    // Row::Label can replace it later. The returned reference is valid only until the next field
    // is pushed, and each chain in BuildTable ends before the next control is added.
    EditorField& Add(const QString& name, FieldKind kind, const QString& labelText, const QString& noteText) {
        if (row_ < 0) {
            row_ = 0;
        }
        EditorField f;
        f.page = page_;
        f.group = heading_;
        f.row = row_;
        f.name = name;
        f.kind = kind;
        if (!labelText.isEmpty()) {
            f.label = "lbl_" + name;
            f.labelText = labelText;
        }
        if (!noteText.isEmpty()) {
            f.note = "note_" + name;
            f.noteText = noteText;
        }
        fields.push_back(f);
        return fields.back();
    }

    QString page_;
    QString heading_;
    int row_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Parameter facts of a row, set in a chain after the control: record mapping, factory value,
// input rules, caption keys and dependent rules.

FactoryValue Txt(const char* text) {
    // These build factory values: Txt carries a text, Pos a list position, and Clear and Host
    // carry only their kind, with no text or position.
    return {FactoryValue::Text, QString::fromUtf8(text), 0};
}
FactoryValue Pos(int position) {
    return {FactoryValue::Position, {}, position};
}
FactoryValue Clear() {
    return {FactoryValue::Clear, {}, 0};
}
FactoryValue Host(FactoryValue::Kind kind) {
    return {kind, {}, 0};
}
// kUntouched is the default-constructed value. The factory steps skip rows whose factory kind is
// None.
const FactoryValue kUntouched{};
const FactoryValue kZeroAddress = Txt("0.0.0.0");
const FactoryValue kEmpty = Txt("");

// Wraps a reference to the field just added so its facts can be set in one chain; each setter
// returns *this.
class Row {
  public:
    explicit Row(EditorField& f) : f_(f) {}
    // The record field, its conversion and its factory value.
    Row& Maps(RecordField field, Conversion conversion, FactoryValue factory) {
        f_.field = field;
        f_.conversion = conversion;
        f_.factory = factory;
        // Each dotted-address row refuses the all-ones address on leave, and this flag is derived
        // here from the conversion alone.
        f_.leaveRefusesAllOnes = conversion == Conversion::EditDotted;
        // The remote online mode, IO alarms and alarm text come only with a complete record; the
        // network mode and routing lists only when their value is one of the list's positions.
        const int offset = LayoutOf(field).offset;
        // The class depends only on record offsets. Fields at or after net_mode's offset take
        // ValidPosition, fields from manager_online_mode's offset up to net_mode's take
        // CompleteRecord, and earlier ones keep the default. Moving a field in the record layout
        // moves it between these classes.
        if (offset >= LayoutOf(RecordField::net_mode).offset) {
            f_.showWhen = ShowWhen::ValidPosition;
        } else if (offset >= LayoutOf(RecordField::manager_online_mode).offset) {
            f_.showWhen = ShowWhen::CompleteRecord;
        }
        return *this;
    }
    Row& Filter(KeyFilter filter) {
        f_.keyFilter = filter;
        return *this;
    }
    Row& Leave(LeaveCheck check) {
        f_.leaveCheck = check;
        return *this;
    }
    // The numbers the field takes: min~max, and 0 below min when zeroToo.
    Row& Range(std::int64_t min, std::int64_t max, bool zeroToo = false) {
        // Range(10, 65535, true) accepts 0 and 10~65535, and its Text reads 0,10~65535.
        f_.range = NumberRange{min, max, zeroToo};
        return *this;
    }
    Row& ExactBytes() {
        f_.exactBytes = true;
        return *this;
    }
    Row& ListName(const char* name) {
        f_.listName = QString::fromLatin1(name);
        return *this;
    }
    // Caption keys: the label's, then those of a list's items in order.
    Row& Caption(const char* section, const char* key, QStringList itemKeys = {}) {
        f_.captionSection = QString::fromLatin1(section);
        f_.captionKey = QString::fromLatin1(key);
        f_.itemKeys = std::move(itemKeys);
        return *this;
    }
    // The note's caption key, and its text when caption.ini lacks the key if that is not the
    // design text.
    Row& NoteCaption(const char* key, const char* text = "") {
        f_.noteKey = QString::fromLatin1(key);
        f_.noteCaption = QString::fromUtf8(text);
        return *this;
    }
    // The list's item texts when caption.ini lacks their keys, where they are not the design's.
    Row& ItemCaptions(QStringList items) {
        f_.itemCaptions = std::move(items);
        return *this;
    }
    Row& Rule(EditorRule rule) {
        f_.rule = rule;
        return *this;
    }
    // The row's visibility is tied by name to a list's position. For example, the packet rows
    // follow position 0 of their port's mode list.
    Row& ShownAt(const char* list, int position) {
        f_.shownWhen = {QString::fromLatin1(list), position};
        return *this;
    }
    Row& EnabledBy(const char* box) {
        f_.enabledBy = QString::fromLatin1(box);
        return *this;
    }
    Row& Gate(const char* box) {
        f_.gate = QString::fromLatin1(box);
        return *this;
    }
    // Replaces the derived lbl_/note_ names with the form's own names; the note name stays derived
    // when none is given.
    Row& Label(const char* label, const char* note = nullptr) {
        f_.label = QString::fromLatin1(label);
        if (note != nullptr) {
            f_.note = QString::fromLatin1(note);
        }
        return *this;
    }
    Row& Disabled() {
        f_.enabled = false;
        return *this;
    }
    Row& Hidden() {
        f_.visible = false;
        return *this;
    }
    Row& Masked() {
        f_.masked = true;
        return *this;
    }
    Row& Wide() {
        f_.wide = true;
        return *this;
    }

  private:
    EditorField& f_;
};

// Keys "<prefix>1" .. "<prefix>n".
QStringList Keys(const char* prefix, int n) {
    // Keys("s1_paritybit", 3) gives s1_paritybit1, s1_paritybit2 and s1_paritybit3.
    QStringList keys;
    for (int i = 1; i <= n; ++i) {
        keys.append(QString::fromLatin1(prefix) + QString::number(i));
    }
    return keys;
}

// Builds the pages in the order EditorPages lists them. The lambdas wrap each new control in a Row
// so that its chain can follow directly.
TableBuilder BuildTable() {
    using C = Conversion;
    using F = RecordField;
    using K = KeyFilter;
    using L = LeaveCheck;
    using R = EditorRule;
    TableBuilder t;
    // The char* texts are UTF-8 and are converted here, so callers pass string literals directly.
    auto edit = [&t](const QString& name, int maxLength, const char* text, const char* labelText,
                     const char* noteText = "") {
        return Row(t.Edit(name, maxLength, QString::fromUtf8(text), QString::fromUtf8(labelText),
                          QString::fromUtf8(noteText)));
    };
    auto list = [&t](const QString& name, const QStringList& items, int index, const char* labelText) {
        return Row(t.List(name, items, index, QString::fromUtf8(labelText)));
    };
    auto check = [&t](const QString& name, const char* caption) {
        return Row(t.Check(name, QString::fromUtf8(caption)));
    };

    // Dial network.
    t.Group("sbDial", "head_group_dial", "拨号参数");
    t.Row();
    edit("ed_apn", 63, "cmnet", "接入点")
        .Maps(F::access_point, C::RecordText, Txt("cmnet"))
        .Caption("dial", "apn");
    t.Row();
    edit("ed_pppname", 63, "", "用户名")
        .Maps(F::ppp_user, C::RecordText, kEmpty)
        .Caption("dial", "ppp_username");
    t.Row();
    edit("ed_pw", 63, "", "密码")
        .Masked()
        .Maps(F::ppp_password, C::RecordText, kEmpty)
        .Caption("dial", "ppp_pw");

    t.Group("sbDial", "head_group_ping", "PING设置");
    t.Row();
    edit("edPingIP", 15, "0.0.0.0", "地址")
        .Maps(F::ping_address, C::EditDotted, kZeroAddress)
        .Filter(K::Address)
        .Leave(L::edprimaryDNSExit)
        .Caption("dial", "ping_ip");
    t.Row();
    edit("edPinghost", 63, "", "域名")
        .Maps(F::ping_hostname, C::RecordText, kEmpty)
        .Caption("dial", "ping_host");
    t.Row();
    edit("edPingIvl", 3, "0", "间隔", "0~255分钟")
        .Maps(F::ping_period, C::EditDecimal, Txt("0"))
        .Filter(K::Digits)
        .Leave(L::edPingIvlExit)
        .Range(0, 255)
        .Caption("dial", "ping_interval")
        .NoteCaption("ping_interval_range");

    t.Group("sbDial", "head_group_dns", "DNS设置");
    t.Row();
    edit("edprimaryDNS", 15, "0.0.0.0", "主DNS")
        .Maps(F::dns_primary, C::EditDotted, kZeroAddress)
        .Filter(K::Address)
        .Leave(L::edprimaryDNSExit)
        .Caption("dial", "main_dns");
    // No Row() precedes this, so the secondary DNS shares the primary's row. Its leave check also
    // takes the primary's text.
    edit("edSecondaryDNS", 15, "0.0.0.0", "备DNS")
        .Maps(F::dns_secondary, C::EditDotted, kZeroAddress)
        .Filter(K::Address)
        .Leave(L::edSecondaryDNSExit)
        .Caption("dial", "second_dns");

    t.Group("sbDial", "head_group_pin", "PIN设置");
    t.Row();
    edit("edPincode", 4, "", "SIM PIN")
        .Masked()
        .Maps(F::sim_pin, C::RecordText, kEmpty)
        .Filter(K::Phone)
        .Caption("dial", "pin_code");

    t.Group("sbDial", "head_group_network_mode", "网络模式设置");
    t.Row();
    // net_mode's offset is the threshold at which Maps starts giving ShowWhen::ValidPosition, so
    // this seven-item list is the first row of that class.
    list("cbNetworkMode",
         {"AUTO", "4G (TDD/FDD)", "3G (WCDMA/UMTS/HSPA)", "2G/3G (CDMA1X/EVDO)", "2G (GSM)", "CAT M", "NB"},
         0, "选择网络模式")
        .Maps(F::net_mode, C::ListPosition, Pos(0))
        .Caption("dial", "network_mode");

    // Serial ports: port 2 repeats port 1 with the suffix 2, its own label names and fields.
    struct Port {
        const char* suffix;
        const char* heading;
        const char* headingText;
        const char* lenLabel;
        const char* lenNote;
        const char* delayLabel;
        const char* delayNote;
        const char* keyPrefix;
        EditorRule rule;
        F baud, data, stop, parity, mode, len, gap;
    };
    const Port ports[] = {
        {"", "head_s1_group_com_setup", "串口1设置", "Label105", "Label108", "Label106", "Label107", "s1_",
         R::cbdtuserialptclChange, F::uart1_baudrate, F::uart1_databits, F::uart1_stopbits, F::uart1_parity,
         F::uart1_mode, F::uart1_packet_len, F::uart1_packet_gap},
        {"2", "head_s2_group_com_setup", "串口2设置", "Label51", "Label58", "Label56", "Label57", "s2_",
         R::cbdtuserialptcl2Change, F::uart2_baudrate, F::uart2_databits, F::uart2_stopbits, F::uart2_parity,
         F::uart2_mode, F::uart2_packet_len, F::uart2_packet_gap},
    };
    // Port 1's suffix is empty, so its names stay cb_baudrate and its keys read s1_baudrate. Port
    // 2 gets cb_baudrate2 and s2_baudrate.
    for (const Port& p : ports) {
        const QString s = QString::fromLatin1(p.suffix);
        const std::string k = p.keyPrefix;
        auto key = [&k](const char* name) { return k + name; };
        const std::string baudKey = key("baudrate"), dataKey = key("databit"), stopKey = key("stopbit"),
                          parityKey = key("paritybit"), modeKey = key("com_ptcl"), lenKey = key("packet_len"),
                          delayKey = key("delay");
        // This is the name of this port's mode list, which the packet length and gap rows follow
        // through ShownAt.
        const QByteArray modeList = ("cbdtuserialptcl" + s).toLatin1();
        t.Group("pSerial", p.heading, QString::fromUtf8(p.headingText));
        t.Row();
        // Baud rate, data bits and stop bits record the item text as a number (ListNumber). Their
        // ListName feeds the not-in-list phrase, for example why_list_baud_rate.
        list("cb_baudrate" + s, BaudRateTexts(), 1, "波特率")
            .Maps(p.baud, C::ListNumber, Pos(1))
            .ListName("baud-rate")
            .Caption("serial", baudKey.c_str());
        list("cb_databit" + s, kDataBits, 1, "数据位")
            .Maps(p.data, C::ListNumber, Pos(1))
            .ListName("data-bit")
            .Caption("serial", dataKey.c_str());
        list("cb_stopbit" + s, kStopBits, 0, "停止位")
            .Maps(p.stop, C::ListNumber, Pos(0))
            .ListName("stop-bit")
            .Caption("serial", stopKey.c_str());
        // Parity records the position. Its item captions come from s1_paritybit1..3, or s2_ for
        // port 2.
        list("cb_paritybit" + s, kParity, 0, "校验位")
            .Maps(p.parity, C::ListPosition, Pos(0))
            .Caption("serial", parityKey.c_str(), Keys(parityKey.c_str(), 3));
        t.Row();
        list("cbdtuserialptcl" + s, kSerialMode, 0, "通讯协议")
            .Maps(p.mode, C::ListPosition, Pos(0))
            .Caption("serial", modeKey.c_str(), Keys(modeKey.c_str(), 2))
            .Rule(p.rule);
        t.Row();
        // Packet length and gap show only at position 0 of the mode list. Label replaces their
        // derived label and note names with each port's own.
        edit("ed_packet_length" + s, 4, "1024", "最大包长", "1~1024字节")
            .Label(p.lenLabel, p.lenNote)
            .Maps(p.len, C::EditDecimal, Txt("1024"))
            .Filter(K::Digits)
            .Leave(L::ed_packet_lengthExit)
            .Range(1, 1024)
            .Caption("serial", lenKey.c_str())
            .NoteCaption((lenKey + "_range").c_str())
            .ShownAt(modeList.constData(), 0);
        edit("ed_delay" + s, 4, "300", "数据包间隔", "100~1000毫秒")
            .Label(p.delayLabel, p.delayNote)
            .Maps(p.gap, C::EditDecimal, Txt("300"))
            .Filter(K::Digits)
            .Leave(L::ed_delayExit)
            .Range(100, 1000)
            .Caption("serial", delayKey.c_str())
            .NoteCaption((delayKey + "_range").c_str())
            .ShownAt(modeList.constData(), 0);
    }

    // Data centres.
    struct Centre {
        const char* n;
        F ip, port, type, host;
        FactoryValue portFactory, typeFactory, hostFactory;
    };
    // Centre 1's factory values are port 51001, UDP (position 1 of kConnectType) and the centre 1
    // host name kind. Centre 2's are port 40002, TCP and an empty host.
    const Centre centres[] = {
        {"1", F::center1_ip, F::center1_port, F::center1_type, F::center1_hostname, Txt("51001"), Pos(1),
         Host(FactoryValue::Center1HostName)},
        {"2", F::center2_ip, F::center2_port, F::center2_type, F::center2_hostname, Txt("40002"), Pos(0),
         kEmpty},
    };
    for (const Centre& c : centres) {
        const QString n = QString::fromLatin1(c.n);
        const std::string k = std::string("c") + c.n + "_";
        const std::string ipKey = k + "ip", portKey = k + "port", typeKey = k + "connection_type",
                          hostKey = k + "hostname";
        // For centre 1 the heading is head_c1_group_center1, so its panel is
        // panel_c1_group_center1 and its caption keys read c1_ip, c1_port and so on.
        t.Group("pConnection", "head_c" + n + "_group_center" + n, "数据中心" + n + "设置");
        t.Row();
        edit("ed_ip" + n, 15, "0.0.0.0", "IP")
            .Maps(c.ip, C::EditDotted, kZeroAddress)
            .Filter(K::Address)
            .Leave(L::ed_ip1Exit)
            .Caption("connection", ipKey.c_str());
        // Both centres share this design text; only the factory value differs, taken from the
        // Centre entry.
        edit("ed_port" + n, 5, "40009", "端口")
            .Maps(c.port, C::EditDecimal, c.portFactory)
            .Filter(K::Digits)
            .Leave(L::ed_port1Exit)
            .Range(0, 65535)
            .Caption("connection", portKey.c_str());
        list("cb_connecttype" + n, kConnectType, 0, "连接类型")
            .Maps(c.type, C::ListPosition, c.typeFactory)
            .Caption("connection", typeKey.c_str());
        t.Row();
        edit("ed_hostname" + n, 63, "", "域名")
            .Wide()
            .Maps(c.host, C::RecordText, c.hostFactory)
            .Caption("connection", hostKey.c_str());
    }
    t.Group("pConnection", "head_group_transmit", "数据转发设置");
    t.Row();
    list("cbCenterSelect", {"一对一", "数据中心一", "数据中心二", "群发"}, 0, "串口转发数据中心")
        .Maps(F::uart_to_center, C::ListPosition, Pos(0))
        .Caption("connection", "center_select", Keys("center_select", 4));
    t.Row();
    list("cbUartSelect", {"一对一", "串口一", "串口二", "群发"}, 0, "数据中心转发串口")
        .Maps(F::center_to_uart, C::ListPosition, Pos(0))
        .Caption("connection", "uart_select", Keys("uart_select", 4));

    // Network protocol; the device ID keeps its text on a factory reset.
    t.Group("sbptcl", "head_group_dtu_id", "自定义设备ID");
    t.Row();
    // kUntouched keeps the device ID out of the factory steps, but it still appears in the show
    // steps.
    edit("ed_dtuid", 15, "", "设备 ID")
        .Maps(F::device_id, C::RecordText, kUntouched)
        .Caption("ptcl", "dtu_id");

    t.Group("sbptcl", "head_group_ptcl", "通讯协议");
    t.Row();
    list("cbPtcl_select", {"透明传输", "GLXP协议", "HD-DDP"}, 0, "选择协议")
        .Maps(F::net_protocol, C::ListPosition, Pos(0))
        .Caption("ptcl", "select_ptcl", Keys("select_ptcl", 3))
        .ItemCaptions({"透明传输", "GLXP", "HD-DDP"})
        .Rule(R::cbPtcl_selectChange);

    t.Group("sbptcl", "head_group_heart_beat", "心跳间隔设置");
    t.Row();
    edit("ed_heart", 5, "0", "心跳间隔", "0~65535秒")
        .Maps(F::heartbeat_interval, C::EditDecimal, Txt("0"))
        .Filter(K::Digits)
        .Leave(L::ed_port1Exit)
        .Range(0, 65535)
        .Caption("ptcl", "heart_interval")
        .NoteCaption("heart_interval_range");

    // The custom heartbeat group shows only for the transparent protocol; its controls are
    // disabled until their check boxes are ticked.
    t.Group("sbptcl", "Label137", "自定义心跳包设置", "Panel29", "group_custom_heart");
    t.groups.back().shownWhen = {"cbPtcl_select", 0};
    t.Row();
    check("ck_enable_heart", "启用自定义心跳包")
        .Maps(F::heartbeat_enable, C::CheckFlag, Clear())
        .Caption("ptcl", "custom_heart_packet_en");
    t.Row();
    // The memo takes up to 48 typed characters, which the HexBytes filter restricts to hex digits
    // and spaces. The record keeps the converted bytes.
    Row(t.Memo("m_heart", 48, QString::fromUtf8("自定义心跳包")))
        .Label("Label11")
        .Disabled()
        .Maps(F::heartbeat_bytes, C::HeartbeatMemo, kEmpty)
        .Gate("ck_enable_heart")
        .Filter(K::HexBytes)
        .Caption("ptcl", "custom_heart_packet")
        .EnabledBy("ck_enable_heart");
    t.Row();
    check("ck_enable_heart_ack", "启用自定义心跳应答包")
        .Disabled()
        .Maps(F::heartbeat_ack_enable, C::CheckFlag, Clear())
        .Caption("ptcl", "custom_heart_packet_ack_en")
        .EnabledBy("ck_enable_heart");
    t.Row();
    Row(t.Memo("m_heart_ack", 48, QString::fromUtf8("自定义心跳应答包")))
        .Label("Label12")
        .Disabled()
        .Maps(F::heartbeat_ack_bytes, C::HeartbeatMemo, kEmpty)
        .Gate("ck_enable_heart_ack")
        .Filter(K::HexBytes)
        .Caption("ptcl", "custom_heart_packet_ack")
        .EnabledBy("ck_enable_heart_ack");
    t.Row();
    check("cb_insert_enable", "插入ID")
        .Disabled()
        .Maps(F::insert_id, C::CheckFlag, Clear())
        .Caption("ptcl", "dtuinsertid")
        .EnabledBy("ck_enable_heart");
    // The insert position's 0~24 range matches its note. The edit is enabled by cb_insert_enable,
    // which is in turn enabled by ck_enable_heart.
    edit("ed_insert_pos", 2, "0", "ID插入位置", "0~24")
        .Label("Label96", "Label97")
        .Disabled()
        .Maps(F::insert_id_pos, C::EditDecimal, Txt("0"))
        .Filter(K::Digits)
        .Leave(L::ed_insert_posExit)
        .Range(0, 24)
        .Caption("ptcl", "dtuinsertid_pos")
        .EnabledBy("cb_insert_enable");

    // IO control.
    t.Group("pIoctrl", "head_group_ioctrl", "IO设置");
    t.Row();
    list("cbDIalarmmode1", kAlarmMode, 0, "DI1报警方式")
        .Maps(F::di1_alarm, C::ListPosition, Pos(0))
        .Caption("ioctrl", "DI1_alarm_mode", Keys("DI_alarm_mode", 3));
    list("cbOutputmode1", kAlarmAction, 0, "DI1触发动作")
        .Maps(F::di1_action, C::ListPosition, Pos(0))
        .Caption("ioctrl", "DI1_alarm_proc", Keys("DI_alarm_proc", 5));
    t.Row();
    list("cbDIalarmmode2", kAlarmMode, 0, "DI2报警方式")
        .Maps(F::di2_alarm, C::ListPosition, Pos(0))
        .Caption("ioctrl", "DI2_alarm_mode", Keys("DI_alarm_mode", 3));
    list("cbOutputmode2", kAlarmAction, 0, "DI2触发动作")
        .Maps(F::di2_action, C::ListPosition, Pos(0))
        .Caption("ioctrl", "DI2_alarm_proc", Keys("DI_alarm_proc", 5));

    t.Group("pIoctrl", "head_alarm_sms", "报警短信设置");
    t.Row();
    // The alarm text memo has no label text, so Add gives it no lbl_ name.
    Row(t.Memo("mAlarmsms", 64, {}))
        .Maps(F::alarm_text, C::RecordText, kEmpty)
        .Caption("ioctrl", "alarm_sms");

    // Work mode.
    t.Group("sbworkmode", "head_group_work_mode", "工作模式设置");
    t.Row();
    // Its rule step runs right after this list in both step lists. The ItemCaptions are the
    // fallback texts used when caption.ini lacks run_mode1..3.
    list("cb_workmode", {"在线模式", "唤醒模式", "纯短信"}, 0, "运行方式")
        .Maps(F::operating_mode, C::ListPosition, Pos(0))
        .Caption("work_mode", "run_mode", Keys("run_mode", 3))
        .ItemCaptions({"在线模式", "唤醒模式", "短信模式"})
        .Rule(R::cb_workmodeChange);
    t.Row();
    // Reconnect time shows at work mode 0 and idle time at work mode 1; both refuse values below
    // 5.
    edit("ed_reconnecttime", 5, "10", "重连接间隔", "5~65535秒")
        .Label("Label30", "Label38")
        .Maps(F::reconnect_time, C::EditDecimal, Txt("10"))
        .Filter(K::Digits)
        .Leave(L::ed_idletimeExit)
        .Range(5, 65535)
        .Caption("work_mode", "reconnect_interval")
        .NoteCaption("reconnect_interval_unit", "秒")
        .ShownAt("cb_workmode", 0);
    t.Row();
    edit("ed_idletime", 5, "300", "空闲间隔", "5~65535秒")
        .Label("Label28", "Label32")
        .Maps(F::idle_time, C::EditDecimal, Txt("300"))
        .Filter(K::Digits)
        .Leave(L::ed_idletimeExit)
        .Range(5, 65535)
        .Caption("work_mode", "idle_interval")
        .NoteCaption("idle_interval_unit", "秒")
        .ShownAt("cb_workmode", 1);
    t.Row();
    // This row starts with visible cleared and also carries the work-mode 1 rule.
    check("ckbDropWakedata", "丢弃唤醒数据包")
        .Hidden()
        .Maps(F::drop_wake_data, C::CheckFlag, Clear())
        .Caption("work_mode", "drop_wakeup_data")
        .ShownAt("cb_workmode", 1);

    t.Group("sbworkmode", "head_group_sms", "短信设置");
    t.Row();
    edit("ed_phone", 31, "", "短信号码")
        .Maps(F::sms_number, C::RecordText, kEmpty)
        .Filter(K::Phone)
        .Caption("work_mode", "phone_number");
    t.Row();
    // This row uses CheckNonZero rather than CheckFlag; CheckField accepts only 0 or 1 for both.
    check("ck_enable_recv_sms", "允许转发接收到的短信")
        .Maps(F::sms_forward, C::CheckNonZero, Clear())
        .Caption("work_mode", "recv_sms_en");
    list("cbSms_2_ux", {"串口1", "串口2"}, 0, "短信转发串口")
        .Maps(F::sms_forward_uart, C::ListPosition, Pos(0))
        .Caption("work_mode", "tran_sms_serial", Keys("tran_sms_serial", 2));

    t.Group("sbworkmode", "head_group_else", "其他设置");
    t.Row();
    // The design index and the factory position are both 2.
    list("cb_report", {"关闭", "状态报告", "调试信息"}, 2, "调试信息")
        .Maps(F::report_mode, C::ListPosition, Pos(2))
        .Caption("work_mode", "debug", Keys("debug", 4))
        .ItemCaptions({"无", "状态报告", "调试信息", "AT"});
    t.Row();
    // ExactBytes makes CheckTextBytes refuse any switch command that is not exactly 6 GBK bytes,
    // such as one of 5 characters.
    edit("edConf", 6, "++++++", "切换命令")
        .Maps(F::switch_command, C::RecordText, Txt("++++++"))
        .Leave(L::edConfExit)
        .ExactBytes()
        .Caption("work_mode", "switch_cmd");

    // Remote management.
    t.Group("pRemote", "head_group_remote", "远程管理中心设置");
    t.Row();
    // manager_online_mode's offset is where Maps starts giving ShowWhen::CompleteRecord.
    list("cbPconlinemode", {"在线模式", "唤醒模式"}, 0, "上线方式")
        .Maps(F::manager_online_mode, C::ListPosition, Pos(0))
        .Caption("remote", "run_type", Keys("run_type", 2))
        .ItemCaptions({"在线模式", "定时模式"})
        .Rule(R::cbPconlinemodeChange);
    t.Row();
    edit("ePcreconnectinterval", 5, "60", "重连间隔", "0~65535秒")
        .Label("Label44", "Label45")
        .Maps(F::manager_reconnect_interval, C::EditDecimal, Txt("60"))
        .Filter(K::Digits)
        .Leave(L::ePcreconnectintervalExit)
        .Range(0, 65535)
        .Caption("remote", "reconnect_interval")
        .NoteCaption("reconnect_interval_unit", "秒")
        .ShownAt("cbPconlinemode", 0);
    t.Row();
    // The zeroToo range lets 0 through as well as 10~65535, matching the note 0,10~65535.
    edit("edAuto_cnt_interval", 5, "1440", "启动间隔", "0,10~65535分钟")
        .Label("Label9", "Label23")
        .Hidden()
        .Maps(F::auto_connect_interval, C::EditDecimal, Txt("1440"))
        .Filter(K::Digits)
        .Leave(L::edAuto_cnt_intervalExit)
        .Range(10, 65535, true)
        .Caption("remote", "auto_interval")
        .NoteCaption("auto_cnt_interval_range")
        .ShownAt("cbPconlinemode", 1);
    t.Row();
    edit("edMasterIP", 15, "0.0.0.0", "IP")
        .Maps(F::manager_ip, C::EditDotted, kZeroAddress)
        .Filter(K::Address)
        .Leave(L::ed_ip1Exit)
        .Caption("remote", "master_ip");
    edit("edMasterPort", 5, "6000", "端口")
        .Maps(F::manager_port, C::EditDecimal, Txt("6000"))
        .Filter(K::Digits)
        .Leave(L::ed_port1Exit)
        .Range(0, 65535)
        .Caption("remote", "master_port");
    t.Row();
    // This row uses the manager host name kind, just as centre 1's host uses the centre 1 kind.
    edit("edMasterHostName", 63, "", "域名")
        .Wide()
        .Maps(F::manager_hostname, C::RecordText, Host(FactoryValue::ManagerHostName))
        .Caption("remote", "master_host");
    // Firmware upgrade: the browse button, progress bar and start button are added by the window.
    t.Group("pUpdate", "Label55", "固件升级", "Panel25", "group_update");
    // These are read-only displays with a fixed width and the form's label names. Apart from their
    // captions, they get no parameter facts.
    const struct {
        const char* name;
        int maxLength;
        int width;
        const char* label;
        const char* text;
        const char* key;
    } firmware[] = {
        {"edSelectfile", 63, 400, "Label66", "选择文件", "selectfile"},
        {"edDlFilename", 12, 200, "Label65", "文件名", "filename"},
        {"edDlversion", 8, 200, "Label63", "版本", "version"},
        {"edDllength", 63, 200, "Label64", "文件长度", "length"},
        {"edDlchecksum", 63, 200, "Label52", "文件校验", "checksum"},
    };
    // Each display gets its own row.
    for (const auto& fw : firmware) {
        t.Row();
        EditorField& f = t.Display(fw.name, fw.maxLength, QString::fromUtf8(fw.text));
        f.width = fw.width;
        f.label = fw.label;
        Row(f).Caption("update", fw.key);
    }

    // Product information; the sales channel and customer number are filled but stay hidden.
    t.Group("pVersion", "head_group_info", "产品信息");
    const struct {
        const char* name;
        const char* text;
        bool visible;
        const char* key;
    } info[] = {
        {"edProductType", "产品", true, "product_type"},
        {"edProductModel", "型号", true, "product_model"},
        {"edSerialType", "串口类型", true, "serial_type"},
        {"ed_ver", "软件版本", true, "version"},
        {"edsn", "序列号", true, "sn"},
        {"edSaleChannel", "销售渠道", false, "sale_channel"},
        {"edCustomerNo", "客户编号", false, "customer_no"},
    };
    // Hidden entries still get rows and captions; only visible is cleared.
    for (const auto& i : info) {
        t.Row();
        EditorField& f = t.Display(i.name, 63, QString::fromUtf8(i.text));
        f.width = 300;
        f.visible = i.visible;
        Row(f).Caption("info", i.key);
    }
    return t;
}

// Built on first use and never changed afterwards, so the references and pointers the lookups
// return stay valid.
const TableBuilder& Table() {
    static const TableBuilder table = BuildTable();
    return table;
}

// The steps of showing a record and of the factory reset: the parameter rows in the order of
// their record fields, each list's rule right after its list; the factory reset passes over the
// rows without a factory value (the device ID keeps its text). The order shows in one place: the
// work mode's rule ticks SMS forwarding in SMS mode, and forwarding, later in the record, then
// takes its own value. Whatever else a step does depends only on the values the fields end with.
std::vector<EditorStep> StepsInRecordOrder(bool factoryReset) {
    struct NamedRow {
        const EditorField* row;
        QByteArray name;  // the control's name as the steps carry it, kept for the program's life
    };
    // Built once from the rows mapped to a record field and sorted by their field's offset.
    // stable_sort keeps table order among equal offsets.
    static const std::vector<NamedRow> rows = [] {
        std::vector<NamedRow> v;
        for (const EditorField& f : EditorFields()) {
            if (f.conversion != Conversion::None) {
                // The Latin-1 copy lives in the static vector, so the constData pointers placed in
                // the steps stay valid.
                v.push_back({&f, f.name.toLatin1()});
            }
        }
        std::stable_sort(v.begin(), v.end(), [](const NamedRow& a, const NamedRow& b) {
            return LayoutOf(a.row->field).offset < LayoutOf(b.row->field).offset;
        });
        return v;
    }();
    std::vector<EditorStep> steps;
    for (const NamedRow& r : rows) {
        // The factory pass leaves out rows whose factory kind is None, such as the device ID.
        if (factoryReset && r.row->factory.kind == FactoryValue::None) {
            continue;
        }
        steps.push_back({r.name.constData()});
        // A list with a rule gets a second step right after its own, flagged true and carrying the
        // rule.
        if (r.row->rule != EditorRule::None) {
            steps.push_back({r.name.constData(), true, r.row->rule});
        }
    }
    return steps;
}

}  // namespace

// (0, 255) reads 0~255; (10, 65535, zeroToo) reads 0,10~65535.
QString NumberRange::Text() const {
    const QString span = QStringLiteral("%1~%2").arg(min).arg(max);
    return zeroToo ? QStringLiteral("0,") + span : span;
}

// Rows without a record mapping hold no bytes in the record.
int EditorField::Capacity() const {
    return conversion == Conversion::None ? 0 : LayoutOf(field).width;
}

// Both step lists are built once on the first call, and the spans view those static vectors.
std::span<const EditorStep> ShowSteps() {
    static const std::vector<EditorStep> steps = StepsInRecordOrder(false);
    return steps;
}

std::span<const EditorStep> FactorySteps() {
    static const std::vector<EditorStep> steps = StepsInRecordOrder(true);
    return steps;
}

const std::vector<EditorPage>& EditorPages() {
    static const std::vector<EditorPage> pages = {
        {"sbDial", PageKind::Scroll, "dial"},        {"pSerial", PageKind::Panel, "serial"},
        {"pConnection", PageKind::Panel, "centres"}, {"sbptcl", PageKind::Scroll, "protocol"},
        {"pIoctrl", PageKind::Panel, "io"},          {"sbworkmode", PageKind::Scroll, "work_mode"},
        {"pRemote", PageKind::Panel, "remote"},      {"pUpdate", PageKind::Panel, ""},
        {"pVersion", PageKind::Panel, ""},
    };
    return pages;
}

const EditorPage* FindEditorPage(const QString& name) {
    for (const EditorPage& p : EditorPages()) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

// The heartbeat length fields have no row of their own, so they take the page of their packet
// memo, which is sbptcl.
const EditorPage* PageOf(RecordField field) {
    const EditorField* row = FindEditorFieldFor(field);
    if (row == nullptr && field == RecordField::heartbeat_len) {
        row = FindEditorFieldFor(RecordField::heartbeat_bytes);
    } else if (row == nullptr && field == RecordField::heartbeat_ack_len) {
        row = FindEditorFieldFor(RecordField::heartbeat_ack_bytes);
    }
    return row != nullptr ? FindEditorPage(row->page) : nullptr;
}

const std::vector<EditorGroup>& EditorGroups() {
    return Table().groups;
}

const std::vector<EditorField>& EditorFields() {
    return Table().fields;
}

// On a duplicate name, QHash::insert keeps the later row.
const EditorField* FindEditorField(const QString& name) {
    static const QHash<QString, const EditorField*> index = [] {
        QHash<QString, const EditorField*> h;
        for (const EditorField& f : EditorFields()) {
            h.insert(f.name, &f);
        }
        return h;
    }();
    return index.value(name, nullptr);
}

const EditorField* FindEditorFieldFor(RecordField field) {
    // There is one slot per record field. Rows without a mapping are left out, and a later row for
    // the same field would replace an earlier one.
    static const std::vector<const EditorField*> byField = [] {
        std::vector<const EditorField*> v(kRecordFieldCount, nullptr);
        for (const EditorField& f : EditorFields()) {
            if (f.conversion != Conversion::None) {
                v[static_cast<size_t>(f.field)] = &f;
            }
        }
        return v;
    }();
    const auto i = static_cast<size_t>(field);
    // An index at or past the vector's size gives nullptr rather than reading past the table.
    return i < byField.size() ? byField[i] : nullptr;
}

// This is true for the masked rows, the PPP password and the SIM PIN.
bool IsSecretField(RecordField field) {
    const EditorField* row = FindEditorFieldFor(field);
    return row != nullptr && row->masked;
}

}  // namespace dc

/*
 * Builds, once per process, the static table of editor groups and fields for a parameter editor,
 * and serves lookups into it. TableBuilder collects groups and fields in call order. BuildTable
 * lays them out page by page, group by group and row by row. AddParameterBehaviour then finds each
 * field by name and attaches its record field, conversion, factory value, input rules and
 * visibility rule. Table() does both steps once inside a function-local static, and the public
 * accessors and both indexes point into that one table, which is never changed after it is built.
 */
#include "params/editor_fields.h"

#include <QHash>
#include <algorithm>

namespace dc {

namespace {

// Default positions given to List() and Pos() below index into these shared lists, so reordering
// an entry shifts those defaults. For example, position 1 here is "57600", the default baud rate
// of both serial ports.
const QStringList kBaudRates = {"115200", "57600", "38400", "19200", "9600",
                                "4800",   "2400",  "1200",  "600",   "300"};
// Position 1 is "8", the default data bits used by both ports.
const QStringList kDataBits = {"7", "8"};
const QStringList kStopBits = {"1", "2"};
const QStringList kParity = {"无", "奇", "偶"};
const QStringList kSerialMode = {"透明", "命令模式"};
const QStringList kConnectType = {"TCP", "UDP"};
const QStringList kAlarmMode = {"禁用", "下降沿报警", "上升沿报警"};
const QStringList kAlarmAction = {"发送短信", "DO1输出低电平", "DO1输出高电平", "DO2输出低电平",
                                  "DO2输出高电平"};

// Fills the table group by group; fields take the page and group of the last Group() call.
class TableBuilder {
  public:
    // Filled in call order. The window and the lookups below see groups and fields in the order
    // BuildTable adds them.
    std::vector<EditorGroup> groups;
    std::vector<EditorField> fields;

    // Resets the row to -1 so the next Row() makes it 0. When no panel is given, the name comes
    // from the heading without its "head_" prefix: "head_group_dial" gives "panel_group_dial",
    // while a heading without the prefix such as "Label137" would give "panel_Label137".
    void Group(const QString& page, const QString& heading, const QString& text, const QString& panel = {}) {
        page_ = page;
        heading_ = heading;
        row_ = -1;
        QString panelName = panel;
        if (panelName.isEmpty()) {
            panelName = "panel_" + (heading.startsWith("head_") ? heading.mid(5) : heading);
        }
        groups.push_back({page, heading, text, panelName});
    }

    // Starts the next row of the current group.
    void Row() { ++row_; }

    // Label and note names are derived in Add(). A caller may overwrite them, or any other member,
    // through the returned reference.
    EditorField& Edit(const QString& name, int maxLength, const QString& text, const QString& labelText,
                      const QString& noteText = {}) {
        EditorField& f = Add(name, FieldKind::Edit, labelText, noteText);
        f.maxLength = maxLength;
        f.text = text;
        return f;
    }

    // `index` is the initially selected position in `items`, not a value. For example, 1 in
    // kBaudRates selects "57600".
    EditorField& List(const QString& name, const QStringList& items, int index, const QString& labelText) {
        EditorField& f = Add(name, FieldKind::List, labelText, {});
        f.items = items;
        f.index = index;
        return f;
    }

    // A check box carries its caption in `text` and gets no separate label control.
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

    // Display fields start disabled, so they only show values set elsewhere.
    EditorField& Display(const QString& name, int maxLength, const QString& labelText) {
        EditorField& f = Add(name, FieldKind::Display, labelText, {});
        f.maxLength = maxLength;
        f.enabled = false;
        return f;
    }

  private:
    // Places the field in the page, group and row current at the call. A field added before any
    // Row() in a group lands in row 0. Label and note names are made only for non-empty texts:
    // "ed_apn" with a label gives "lbl_ed_apn". The returned reference points into `fields` and is
    // invalidated by the next push_back, so callers must finish adjusting a field before adding
    // another.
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

// Each Row() call starts a new line. Fields added without a Row() between them share that line, as
// the two DNS edits do.
TableBuilder BuildTable() {
    TableBuilder t;

    // Dial network.
    t.Group("sbDial", "head_group_dial", "拨号参数");
    t.Row();
    t.Edit("ed_apn", 63, "cmnet", "接入点");
    t.Row();
    t.Edit("ed_pppname", 63, "", "用户名");
    t.Row();
    // Only the password and the SIM PIN are created masked.
    t.Edit("ed_pw", 63, "", "密码").masked = true;

    t.Group("sbDial", "head_group_ping", "PING设置");
    t.Row();
    t.Edit("edPingIP", 15, "0.0.0.0", "地址");
    t.Row();
    t.Edit("edPinghost", 63, "", "域名");
    t.Row();
    t.Edit("edPingIvl", 3, "0", "间隔", "0~255分钟");

    t.Group("sbDial", "head_group_dns", "DNS设置");
    t.Row();
    t.Edit("edprimaryDNS", 15, "0.0.0.0", "主DNS");
    t.Edit("edSecondaryDNS", 15, "0.0.0.0", "备DNS");

    t.Group("sbDial", "head_group_pin", "PIN设置");
    t.Row();
    t.Edit("edPincode", 4, "", "SIM PIN").masked = true;

    t.Group("sbDial", "head_group_network_mode", "网络模式设置");
    t.Row();
    // The list entries are inline; index 0 ("AUTO") is selected at first.
    t.List("cbNetworkMode",
           {"AUTO", "4G (TDD/FDD)", "3G (WCDMA/UMTS/HSPA)", "2G/3G (CDMA1X/EVDO)", "2G (GSM)", "CAT M", "NB"},
           0, "选择网络模式");

    // Serial ports: port 2 repeats port 1 with the suffix 2 and its own label names.
    struct PortNames {
        const char* suffix;
        const char* heading;
        const char* headingText;
        const char* lenLabel;
        const char* lenNote;
        const char* delayLabel;
        const char* delayNote;
    };
    // Port 1 has an empty suffix, so its controls are "cb_baudrate" and the like, while port 2's
    // are "cb_baudrate2". The length and delay labels and notes get fixed names instead of the
    // derived "lbl_"/"note_" ones.
    const PortNames ports[] = {
        {"", "head_s1_group_com_setup", "串口1设置", "Label105", "Label108", "Label106", "Label107"},
        {"2", "head_s2_group_com_setup", "串口2设置", "Label51", "Label58", "Label56", "Label57"},
    };
    for (const PortNames& p : ports) {
        const QString s = p.suffix;
        t.Group("pSerial", p.heading, p.headingText);
        t.Row();
        // Positions 1, 1, 0, 0 select 57600 baud, 8 data bits, the first stop-bit entry and the
        // first parity entry.
        t.List("cb_baudrate" + s, kBaudRates, 1, "波特率");
        t.List("cb_databit" + s, kDataBits, 1, "数据位");
        t.List("cb_stopbit" + s, kStopBits, 0, "停止位");
        t.List("cb_paritybit" + s, kParity, 0, "校验位");
        t.Row();
        t.List("cbdtuserialptcl" + s, kSerialMode, 0, "通讯协议");
        t.Row();
        EditorField& len = t.Edit("ed_packet_length" + s, 4, "1024", "最大包长", "1~1024字节");
        len.label = p.lenLabel;
        len.note = p.lenNote;
        EditorField& delay = t.Edit("ed_delay" + s, 4, "300", "数据包间隔", "100~1000毫秒");
        delay.label = p.delayLabel;
        delay.note = p.delayNote;
    }

    // Data centres.
    for (const char* n : {"1", "2"}) {
        const QString c = n;
        // For "1" this gives the heading "head_c1_group_center1" and, through Group(), the panel
        // "panel_c1_group_center1".
        t.Group("pConnection", "head_c" + c + "_group_center" + c, "数据中心" + c + "设置");
        t.Row();
        t.Edit("ed_ip" + c, 15, "0.0.0.0", "IP");
        t.Edit("ed_port" + c, 5, "40009", "端口");
        t.List("cb_connecttype" + c, kConnectType, 0, "连接类型");
        t.Row();
        // Only the host name edits are created wide.
        t.Edit("ed_hostname" + c, 63, "", "域名").wide = true;
    }
    t.Group("pConnection", "head_group_transmit", "数据转发设置");
    t.Row();
    t.List("cbCenterSelect", {"一对一", "数据中心一", "数据中心二", "群发"}, 0, "串口转发数据中心");
    t.Row();
    t.List("cbUartSelect", {"一对一", "串口一", "串口二", "群发"}, 0, "数据中心转发串口");

    // Network protocol.
    t.Group("sbptcl", "head_group_dtu_id", "自定义设备ID");
    t.Row();
    t.Edit("ed_dtuid", 15, "", "设备 ID");

    t.Group("sbptcl", "head_group_ptcl", "通讯协议");
    t.Row();
    t.List("cbPtcl_select", {"透明传输", "GLXP协议", "HD-DDP"}, 0, "选择协议");

    t.Group("sbptcl", "head_group_heart_beat", "心跳间隔设置");
    t.Row();
    t.Edit("ed_heart", 5, "0", "心跳间隔", "0~65535秒");

    // The custom heartbeat controls are disabled until their check boxes are ticked.
    t.Group("sbptcl", "Label137", "自定义心跳包设置", "Panel29");
    t.Row();
    t.Check("ck_enable_heart", "启用自定义心跳包");
    t.Row();
    // Its label is renamed and it starts disabled. Its `gate` is set later in
    // AddParameterBehaviour.
    EditorField& heart = t.Memo("m_heart", 48, "自定义心跳包");
    heart.label = "Label11";
    heart.enabled = false;
    t.Row();
    t.Check("ck_enable_heart_ack", "启用自定义心跳应答包").enabled = false;
    t.Row();
    EditorField& heartAck = t.Memo("m_heart_ack", 48, "自定义心跳应答包");
    heartAck.label = "Label12";
    heartAck.enabled = false;
    t.Row();
    t.Check("cb_insert_enable", "插入ID").enabled = false;
    EditorField& insertPos = t.Edit("ed_insert_pos", 2, "0", "ID插入位置", "0~24");
    insertPos.label = "Label96";
    insertPos.note = "Label97";
    insertPos.enabled = false;

    // IO control.
    t.Group("pIoctrl", "head_group_ioctrl", "IO设置");
    t.Row();
    t.List("cbDIalarmmode1", kAlarmMode, 0, "DI1报警方式");
    t.List("cbOutputmode1", kAlarmAction, 0, "DI1触发动作");
    t.Row();
    t.List("cbDIalarmmode2", kAlarmMode, 0, "DI2报警方式");
    t.List("cbOutputmode2", kAlarmAction, 0, "DI2触发动作");

    t.Group("pIoctrl", "head_alarm_sms", "报警短信设置");
    t.Row();
    // The empty label text means no label control name is made for this memo.
    t.Memo("mAlarmsms", 64, "");

    // Work mode.
    t.Group("sbworkmode", "head_group_work_mode", "工作模式设置");
    t.Row();
    t.List("cb_workmode", {"在线模式", "唤醒模式", "纯短信"}, 0, "运行方式");
    t.Row();
    EditorField& reconnect = t.Edit("ed_reconnecttime", 5, "10", "重连接间隔", "5~65535秒");
    reconnect.label = "Label30";
    reconnect.note = "Label38";
    t.Row();
    EditorField& idle = t.Edit("ed_idletime", 5, "300", "空闲间隔", "5~65535秒");
    idle.label = "Label28";
    idle.note = "Label32";
    t.Row();
    // Created but hidden. It still gets a behaviour row and a record field below.
    t.Check("ckbDropWakedata", "丢弃唤醒数据包").visible = false;

    t.Group("sbworkmode", "head_group_sms", "短信设置");
    t.Row();
    t.Edit("ed_phone", 31, "", "短信号码");
    t.Row();
    t.Check("ck_enable_recv_sms", "允许转发接收到的短信");
    t.List("cbSms_2_ux", {"串口1", "串口2"}, 0, "短信转发串口");

    t.Group("sbworkmode", "head_group_else", "其他设置");
    t.Row();
    // Position 2 selects the third entry as the initial choice.
    t.List("cb_report", {"关闭", "状态报告", "调试信息"}, 2, "调试信息");
    t.Row();
    t.Edit("edConf", 6, "++++++", "切换命令");

    // Remote management.
    t.Group("pRemote", "head_group_remote", "远程管理中心设置");
    t.Row();
    t.List("cbPconlinemode", {"在线模式", "唤醒模式"}, 0, "上线方式");
    t.Row();
    EditorField& pcReconnect = t.Edit("ePcreconnectinterval", 5, "60", "重连间隔", "0~65535秒");
    pcReconnect.label = "Label44";
    pcReconnect.note = "Label45";
    t.Row();
    EditorField& autoInterval = t.Edit("edAuto_cnt_interval", 5, "1440", "启动间隔", "0,10~65535分钟");
    autoInterval.label = "Label9";
    autoInterval.note = "Label23";
    autoInterval.visible = false;
    t.Row();
    t.Edit("edMasterIP", 15, "0.0.0.0", "IP");
    t.Edit("edMasterPort", 5, "6000", "端口");
    t.Row();
    t.Edit("edMasterHostName", 63, "", "域名").wide = true;

    // Firmware upgrade: the browse button, progress bar and start button are added by the window.
    t.Group("pUpdate", "Label55", "固件升级", "Panel25");
    // Each entry sets a field's display width and a fixed label name that replaces the derived
    // "lbl_" one.
    const struct {
        const char* name;
        int maxLength;
        int width;
        const char* label;
        const char* text;
    } firmware[] = {
        {"edSelectfile", 63, 400, "Label66", "选择文件"}, {"edDlFilename", 12, 200, "Label65", "文件名"},
        {"edDlversion", 8, 200, "Label63", "版本"},       {"edDllength", 63, 200, "Label64", "文件长度"},
        {"edDlchecksum", 63, 200, "Label52", "文件校验"},
    };
    for (const auto& fw : firmware) {
        t.Row();
        EditorField& f = t.Display(fw.name, fw.maxLength, fw.text);
        f.width = fw.width;
        f.label = fw.label;
    }

    // Product information; the sales channel and customer number are filled but stay hidden.
    t.Group("pVersion", "head_group_info", "产品信息");
    const struct {
        const char* name;
        const char* text;
        bool visible;
    } info[] = {
        {"edProductType", "产品", true},
        {"edProductModel", "型号", true},
        {"edSerialType", "串口类型", true},
        {"ed_ver", "软件版本", true},
        {"edsn", "序列号", true},
        {"edSaleChannel", "销售渠道", false},
        {"edCustomerNo", "客户编号", false},
    };
    // Every info field is 63 characters and 300 wide. Only `visible` differs between entries.
    for (const auto& i : info) {
        t.Row();
        EditorField& f = t.Display(i.name, 63, i.text);
        f.width = 300;
        f.visible = i.visible;
    }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Parameter behaviour of the controls: record mapping, factory value and input rules.

FactoryValue Txt(const char* text) {
    // The text is taken as UTF-8, so non-ASCII defaults keep their characters.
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
// A default-constructed value. It is used for the one control whose text is kept on a factory
// reset.
const FactoryValue kUntouched{};

// keyFilter and leaveCheck default to None, so rows for lists, check boxes and plain texts may
// leave them out.
struct Behaviour {
    const char* control;
    RecordField field;
    Conversion conversion;
    FactoryValue factory;
    KeyFilter keyFilter = KeyFilter::None;
    LeaveCheck leaveCheck = LeaveCheck::None;
};

// Factory values here are separate from the initial texts set in BuildTable, and the two can
// differ. For example, ed_port1 starts as "40009" but its factory value is "51001", and
// cb_connecttype1 starts at position 0 but resets to position 1. Changing one does not change the
// other.
void AddParameterBehaviour(std::vector<EditorField>& fields) {
    using C = Conversion;
    using F = RecordField;
    using K = KeyFilter;
    using L = LeaveCheck;
    // The shared defaults for every dotted address and for every text that resets to empty.
    const FactoryValue kZeroAddress = Txt("0.0.0.0");
    const FactoryValue kEmpty = Txt("");
    // clang-format off
    const Behaviour rows[] = {
        // Dial network.
        {"ed_apn", F::access_point, C::RecordText, Txt("cmnet")},
        {"ed_pppname", F::ppp_user, C::RecordText, kEmpty},
        {"ed_pw", F::ppp_password, C::RecordText, kEmpty},
        {"edPingIP", F::ping_address, C::EditDotted, kZeroAddress, K::Address, L::edprimaryDNSExit},
        {"edPinghost", F::ping_hostname, C::RecordText, kEmpty},
        {"edPingIvl", F::ping_period, C::EditDecimal, Txt("0"), K::Digits, L::edPingIvlExit},
        {"edprimaryDNS", F::dns_primary, C::EditDotted, kZeroAddress, K::Address, L::edprimaryDNSExit},
        {"edSecondaryDNS", F::dns_secondary, C::EditDotted, kZeroAddress, K::Address, L::edSecondaryDNSExit},
        {"edPincode", F::sim_pin, C::RecordText, kEmpty, K::Phone},
        {"cbNetworkMode", F::net_mode, C::ListPosition, Pos(0)},
        // Serial ports.
        {"cb_baudrate", F::uart1_baudrate, C::ListNumber, Pos(1)},
        {"cb_databit", F::uart1_databits, C::ListNumber, Pos(1)},
        {"cb_stopbit", F::uart1_stopbits, C::ListNumber, Pos(0)},
        {"cb_paritybit", F::uart1_parity, C::ListPosition, Pos(0)},
        {"cbdtuserialptcl", F::uart1_mode, C::ListPosition, Pos(0)},
        {"ed_packet_length", F::uart1_packet_len, C::EditDecimal, Txt("1024"), K::Digits, L::ed_packet_lengthExit},
        {"ed_delay", F::uart1_packet_gap, C::EditDecimal, Txt("300"), K::Digits, L::ed_delayExit},
        {"cb_baudrate2", F::uart2_baudrate, C::ListNumber, Pos(1)},
        {"cb_databit2", F::uart2_databits, C::ListNumber, Pos(1)},
        {"cb_stopbit2", F::uart2_stopbits, C::ListNumber, Pos(0)},
        {"cb_paritybit2", F::uart2_parity, C::ListPosition, Pos(0)},
        {"cbdtuserialptcl2", F::uart2_mode, C::ListPosition, Pos(0)},
        {"ed_packet_length2", F::uart2_packet_len, C::EditDecimal, Txt("1024"), K::Digits, L::ed_packet_lengthExit},
        {"ed_delay2", F::uart2_packet_gap, C::EditDecimal, Txt("300"), K::Digits, L::ed_delayExit},
        // Data centres.
        {"ed_ip1", F::center1_ip, C::EditDotted, kZeroAddress, K::Address, L::ed_ip1Exit},
        {"ed_port1", F::center1_port, C::EditDecimal, Txt("51001"), K::Digits, L::ed_port1Exit},
        {"cb_connecttype1", F::center1_type, C::ListPosition, Pos(1)},
        {"ed_hostname1", F::center1_hostname, C::RecordText, Host(FactoryValue::Center1HostName)},
        {"ed_ip2", F::center2_ip, C::EditDotted, kZeroAddress, K::Address, L::ed_ip1Exit},
        {"ed_port2", F::center2_port, C::EditDecimal, Txt("40002"), K::Digits, L::ed_port1Exit},
        {"cb_connecttype2", F::center2_type, C::ListPosition, Pos(0)},
        {"ed_hostname2", F::center2_hostname, C::RecordText, kEmpty},
        {"cbCenterSelect", F::uart_to_center, C::ListPosition, Pos(0)},
        {"cbUartSelect", F::center_to_uart, C::ListPosition, Pos(0)},
        // Network protocol; the device ID keeps its text on a factory reset.
        {"ed_dtuid", F::device_id, C::RecordText, kUntouched},
        {"cbPtcl_select", F::net_protocol, C::ListPosition, Pos(0)},
        {"ed_heart", F::heartbeat_interval, C::EditDecimal, Txt("0"), K::Digits, L::ed_port1Exit},
        {"ck_enable_heart", F::heartbeat_enable, C::CheckFlag, Clear()},
        {"m_heart", F::heartbeat_bytes, C::HeartbeatMemo, kEmpty, K::HexBytes},
        {"ck_enable_heart_ack", F::heartbeat_ack_enable, C::CheckFlag, Clear()},
        {"m_heart_ack", F::heartbeat_ack_bytes, C::HeartbeatMemo, kEmpty, K::HexBytes},
        {"cb_insert_enable", F::insert_id, C::CheckFlag, Clear()},
        {"ed_insert_pos", F::insert_id_pos, C::EditDecimal, Txt("0"), K::Digits, L::ed_insert_posExit},
        // IO control.
        {"cbDIalarmmode1", F::di1_alarm, C::ListPosition, Pos(0)},
        {"cbOutputmode1", F::di1_action, C::ListPosition, Pos(0)},
        {"cbDIalarmmode2", F::di2_alarm, C::ListPosition, Pos(0)},
        {"cbOutputmode2", F::di2_action, C::ListPosition, Pos(0)},
        {"mAlarmsms", F::alarm_text, C::RecordText, kEmpty},
        // Work mode.
        {"cb_workmode", F::operating_mode, C::ListPosition, Pos(0)},
        {"ed_reconnecttime", F::reconnect_time, C::EditDecimal, Txt("10"), K::Digits, L::ed_idletimeExit},
        {"ed_idletime", F::idle_time, C::EditDecimal, Txt("300"), K::Digits, L::ed_idletimeExit},
        {"ckbDropWakedata", F::drop_wake_data, C::CheckFlag, Clear()},
        {"ed_phone", F::sms_number, C::RecordText, kEmpty, K::Phone},
        {"ck_enable_recv_sms", F::sms_forward, C::CheckNonZero, Clear()},
        {"cbSms_2_ux", F::sms_forward_uart, C::ListPosition, Pos(0)},
        {"cb_report", F::report_mode, C::ListPosition, Pos(2)},
        {"edConf", F::switch_command, C::RecordText, Txt("++++++"), K::None, L::edConfExit},
        // Remote management.
        {"cbPconlinemode", F::manager_online_mode, C::ListPosition, Pos(0)},
        {"ePcreconnectinterval", F::manager_reconnect_interval, C::EditDecimal, Txt("60"), K::Digits,
         L::ePcreconnectintervalExit},
        {"edAuto_cnt_interval", F::auto_connect_interval, C::EditDecimal, Txt("1440"), K::Digits,
         L::edAuto_cnt_intervalExit},
        {"edMasterIP", F::manager_ip, C::EditDotted, kZeroAddress, K::Address, L::ed_ip1Exit},
        {"edMasterPort", F::manager_port, C::EditDecimal, Txt("6000"), K::Digits, L::ed_port1Exit},
        {"edMasterHostName", F::manager_hostname, C::RecordText, Host(FactoryValue::ManagerHostName)},
    };
    // clang-format on
    for (const Behaviour& b : rows) {
        // Linear search by control name. Every row must name a control created by BuildTable. A
        // debug build asserts on a missing one, and a release build skips the row.
        auto row = std::find_if(fields.begin(), fields.end(),
                                [&](const EditorField& f) { return f.name == b.control; });
        Q_ASSERT(row != fields.end());
        if (row == fields.end()) {
            continue;
        }
        // Overwrites these members wholesale, so BuildTable must not set them itself.
        row->conversion = b.conversion;
        row->field = b.field;
        row->factory = b.factory;
        row->keyFilter = b.keyFilter;
        row->leaveCheck = b.leaveCheck;
        // The remote online mode, IO alarms and alarm text come only with a complete record; the
        // network mode and routing lists only when their value is one of the list's positions.
        const int offset = LayoutOf(b.field).offset;
        if (offset >= LayoutOf(RecordField::net_mode).offset) {
            row->showWhen = ShowWhen::ValidPosition;
        } else if (offset >= LayoutOf(RecordField::manager_online_mode).offset) {
            row->showWhen = ShowWhen::CompleteRecord;
        }
        // Each heartbeat memo is tied to the check box that enables it: the bytes to
        // ck_enable_heart, and the acknowledgement to ck_enable_heart_ack.
        if (b.conversion == Conversion::HeartbeatMemo) {
            row->gate = b.field == RecordField::heartbeat_bytes ? "ck_enable_heart" : "ck_enable_heart_ack";
        }
    }
}

// The static is initialised once, on the first call, and thread-safely as C++ guarantees.
// Behaviour is attached before the table is visible, so no caller sees fields without their record
// mapping.
const TableBuilder& Table() {
    static const TableBuilder table = [] {
        TableBuilder t = BuildTable();
        AddParameterBehaviour(t.fields);
        return t;
    }();
    return table;
}

}  // namespace

// A separate fixed list whose page names must match those passed to Group() in BuildTable. It also
// gives the order of the pages.
const std::vector<EditorPage>& EditorPages() {
    static const std::vector<EditorPage> pages = {
        {"sbDial", PageKind::Scroll}, {"pSerial", PageKind::Panel}, {"pConnection", PageKind::Panel},
        {"sbptcl", PageKind::Scroll}, {"pIoctrl", PageKind::Panel}, {"sbworkmode", PageKind::Scroll},
        {"pRemote", PageKind::Panel}, {"pUpdate", PageKind::Panel}, {"pVersion", PageKind::Panel},
    };
    return pages;
}

const std::vector<EditorGroup>& EditorGroups() {
    return Table().groups;
}

const std::vector<EditorField>& EditorFields() {
    return Table().fields;
}

// Built on the first call from pointers into the static table. The table's vector is never resized
// afterwards, so the pointers stay valid. For a duplicate name, QHash::insert keeps the later
// field. An unknown name returns nullptr.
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

// Indexes only fields whose conversion is not None, that is, those given a behaviour row. If two
// controls mapped to one record field, the later one in the table would win. Each mapped field
// must be below kRecordFieldCount for the assignment to stay inside the vector.
const EditorField* FindEditorFieldFor(RecordField field) {
    static const std::vector<const EditorField*> byField = [] {
        std::vector<const EditorField*> v(kRecordFieldCount, nullptr);
        for (const EditorField& f : EditorFields()) {
            if (f.conversion != Conversion::None) {
                v[static_cast<size_t>(f.field)] = &f;
            }
        }
        return v;
    }();
    // A value at or past the vector's size returns nullptr instead of reading out of range.
    const auto i = static_cast<size_t>(field);
    return i < byField.size() ? byField[i] : nullptr;
}

}  // namespace dc

#include "ui/captions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QWidget>
#include <functional>

#include "config/ini_file.h"

namespace dc {

namespace {

// Status-bar panels 2 and 3 when caption.ini names no maker.
constexpr const char* kDefaultCompany = "数据终端制造商";
constexpr const char* kDefaultWebAddress = "www.example.com";

// One row per text, in the order they are applied; the item rows of a list follow one another.
// clang-format off
const CaptionRow kRows[] = {
    // [banner]
    {"banner", "subtitle", "Image1Subtitle", CaptionKind::Text, 0, "双串口无线数据终端 配置工具"},
    // [menu]
    {"menu", "dial", "SpeedButton4", CaptionKind::Text, 0, "拨号网络"},
    {"menu", "serial", "SpeedButton28", CaptionKind::Text, 0, "串口设置"},
    {"menu", "connnection", "SpeedButton27", CaptionKind::Text, 0, "数据中心"},
    {"menu", "com_ptcl", "SpeedButton5", CaptionKind::Text, 0, "通讯协议"},
    {"menu", "ioctrl", "SpeedButton9", CaptionKind::Text, 0, "IO控制"},
    {"menu", "workmode", "SpeedButton20", CaptionKind::Text, 0, "工作模式"},
    {"menu", "remote", "SpeedButton6", CaptionKind::Text, 0, "远程管理"},
    {"menu", "update", "SpeedButton8", CaptionKind::Text, 0, "固件升级"},
    {"menu", "info", "SpeedButton7", CaptionKind::Text, 0, "产品信息"},
    // [button]
    {"button", "connect_setup", "SpeedButton30", CaptionKind::Text, 0, "连接设置"},
    {"button", "connect", "SpeedButton10", CaptionKind::Text, 0, "连接"},
    {"button", "disconnect", "SpeedButton11", CaptionKind::Text, 0, "断开"},
    {"button", "import", "SpeedButton12", CaptionKind::Text, 0, "导入"},
    {"button", "export", "SpeedButton13", CaptionKind::Text, 0, "导出"},
    {"button", "default", "SpeedButton16", CaptionKind::Text, 0, "恢复出厂默认"},
    {"button", "get", "SpeedButton14", CaptionKind::Text, 0, "读取"},
    {"button", "set", "SpeedButton15", CaptionKind::Text, 0, "设置"},
    {"button", "compare", "btCompare", CaptionKind::Text, 0, "对比"},
    {"button", "verify_write", "ckVerifyWrite", CaptionKind::Text, 0, "写入后校验"},
    // [status]
    {"status", "company", "StatusBar1Panel2", CaptionKind::StatusPanel, 0, kDefaultCompany},
    {"status", "websit", "StatusBar1Panel3", CaptionKind::StatusPanel, 0, kDefaultWebAddress},
    // [serial]
    {"serial", "s1_group_com_setup", "head_s1_group_com_setup", CaptionKind::Text, 0, "串口1设置"},
    {"serial", "s1_baudrate", "lbl_cb_baudrate", CaptionKind::Text, 0, "波特率"},
    {"serial", "s1_databit", "lbl_cb_databit", CaptionKind::Text, 0, "数据位"},
    {"serial", "s1_stopbit", "lbl_cb_stopbit", CaptionKind::Text, 0, "停止位"},
    {"serial", "s1_paritybit", "lbl_cb_paritybit", CaptionKind::Text, 0, "校验位"},
    {"serial", "s1_paritybit1", "cb_paritybit", CaptionKind::Item, 0, "无"},
    {"serial", "s1_paritybit2", "cb_paritybit", CaptionKind::Item, 1, "奇"},
    {"serial", "s1_paritybit3", "cb_paritybit", CaptionKind::Item, 2, "偶"},
    {"serial", "s1_com_ptcl", "lbl_cbdtuserialptcl", CaptionKind::Text, 0, "通讯协议"},
    {"serial", "s1_com_ptcl1", "cbdtuserialptcl", CaptionKind::Item, 0, "透明"},
    {"serial", "s1_com_ptcl2", "cbdtuserialptcl", CaptionKind::Item, 1, "命令模式"},
    {"serial", "s1_packet_len", "Label105", CaptionKind::Text, 0, "最大包长"},
    {"serial", "s1_packet_len_range", "Label108", CaptionKind::Text, 0, "1~1024字节"},
    {"serial", "s1_delay", "Label106", CaptionKind::Text, 0, "数据包间隔"},
    {"serial", "s1_delay_range", "Label107", CaptionKind::Text, 0, "100~1000毫秒"},
    {"serial", "s2_group_com_setup", "head_s2_group_com_setup", CaptionKind::Text, 0, "串口2设置"},
    {"serial", "s2_baudrate", "lbl_cb_baudrate2", CaptionKind::Text, 0, "波特率"},
    {"serial", "s2_databit", "lbl_cb_databit2", CaptionKind::Text, 0, "数据位"},
    {"serial", "s2_stopbit", "lbl_cb_stopbit2", CaptionKind::Text, 0, "停止位"},
    {"serial", "s2_paritybit", "lbl_cb_paritybit2", CaptionKind::Text, 0, "校验位"},
    {"serial", "s2_paritybit1", "cb_paritybit2", CaptionKind::Item, 0, "无"},
    {"serial", "s2_paritybit2", "cb_paritybit2", CaptionKind::Item, 1, "奇"},
    {"serial", "s2_paritybit3", "cb_paritybit2", CaptionKind::Item, 2, "偶"},
    {"serial", "s2_com_ptcl", "lbl_cbdtuserialptcl2", CaptionKind::Text, 0, "通讯协议"},
    {"serial", "s2_com_ptcl1", "cbdtuserialptcl2", CaptionKind::Item, 0, "透明"},
    {"serial", "s2_com_ptcl2", "cbdtuserialptcl2", CaptionKind::Item, 1, "命令模式"},
    {"serial", "s2_packet_len", "Label51", CaptionKind::Text, 0, "最大包长"},
    {"serial", "s2_packet_len_range", "Label58", CaptionKind::Text, 0, "1~1024字节"},
    {"serial", "s2_delay", "Label56", CaptionKind::Text, 0, "数据包间隔"},
    {"serial", "s2_delay_range", "Label57", CaptionKind::Text, 0, "100~1000毫秒"},
    // [connection]
    {"connection", "c1_group_center1", "head_c1_group_center1", CaptionKind::Text, 0, "数据中心1设置"},
    {"connection", "c1_ip", "lbl_ed_ip1", CaptionKind::Text, 0, "IP"},
    {"connection", "c1_port", "lbl_ed_port1", CaptionKind::Text, 0, "端口"},
    {"connection", "c1_connection_type", "lbl_cb_connecttype1", CaptionKind::Text, 0, "连接类型"},
    {"connection", "c1_hostname", "lbl_ed_hostname1", CaptionKind::Text, 0, "域名"},
    {"connection", "c2_group_center2", "head_c2_group_center2", CaptionKind::Text, 0, "数据中心2设置"},
    {"connection", "c2_ip", "lbl_ed_ip2", CaptionKind::Text, 0, "IP"},
    {"connection", "c2_port", "lbl_ed_port2", CaptionKind::Text, 0, "端口"},
    {"connection", "c2_connection_type", "lbl_cb_connecttype2", CaptionKind::Text, 0, "连接类型"},
    {"connection", "c2_hostname", "lbl_ed_hostname2", CaptionKind::Text, 0, "域名"},
    {"connection", "group_transmit", "head_group_transmit", CaptionKind::Text, 0, "数据转发设置"},
    {"connection", "center_select", "lbl_cbCenterSelect", CaptionKind::Text, 0, "串口转发数据中心"},
    {"connection", "center_select1", "cbCenterSelect", CaptionKind::Item, 0, "一对一"},
    {"connection", "center_select2", "cbCenterSelect", CaptionKind::Item, 1, "数据中心一"},
    {"connection", "center_select3", "cbCenterSelect", CaptionKind::Item, 2, "数据中心二"},
    {"connection", "center_select4", "cbCenterSelect", CaptionKind::Item, 3, "群发"},
    {"connection", "uart_select", "lbl_cbUartSelect", CaptionKind::Text, 0, "数据中心转发串口"},
    {"connection", "uart_select1", "cbUartSelect", CaptionKind::Item, 0, "一对一"},
    {"connection", "uart_select2", "cbUartSelect", CaptionKind::Item, 1, "串口一"},
    {"connection", "uart_select3", "cbUartSelect", CaptionKind::Item, 2, "串口二"},
    {"connection", "uart_select4", "cbUartSelect", CaptionKind::Item, 3, "群发"},
    // [dial]
    {"dial", "group_dial", "head_group_dial", CaptionKind::Text, 0, "拨号参数"},
    {"dial", "apn", "lbl_ed_apn", CaptionKind::Text, 0, "接入点"},
    {"dial", "ppp_username", "lbl_ed_pppname", CaptionKind::Text, 0, "用户名"},
    {"dial", "ppp_pw", "lbl_ed_pw", CaptionKind::Text, 0, "密码"},
    {"dial", "group_ping", "head_group_ping", CaptionKind::Text, 0, "PING设置"},
    {"dial", "ping_ip", "lbl_edPingIP", CaptionKind::Text, 0, "地址"},
    {"dial", "ping_host", "lbl_edPinghost", CaptionKind::Text, 0, "域名"},
    {"dial", "ping_interval", "lbl_edPingIvl", CaptionKind::Text, 0, "间隔"},
    {"dial", "ping_interval_range", "note_edPingIvl", CaptionKind::Text, 0, "0~255分钟"},
    {"dial", "group_dns", "head_group_dns", CaptionKind::Text, 0, "DNS设置"},
    {"dial", "main_dns", "lbl_edprimaryDNS", CaptionKind::Text, 0, "主DNS"},
    {"dial", "second_dns", "lbl_edSecondaryDNS", CaptionKind::Text, 0, "备DNS"},
    {"dial", "group_pin", "head_group_pin", CaptionKind::Text, 0, "PIN设置"},
    {"dial", "pin_code", "lbl_edPincode", CaptionKind::Text, 0, "SIM PIN"},
    {"dial", "group_network_mode", "head_group_network_mode", CaptionKind::Text, 0, "网络模式设置"},
    {"dial", "network_mode", "lbl_cbNetworkMode", CaptionKind::Text, 0, "选择网络模式"},
    // [work_mode]
    {"work_mode", "group_work_mode", "head_group_work_mode", CaptionKind::Text, 0, "工作模式设置"},
    {"work_mode", "run_mode", "lbl_cb_workmode", CaptionKind::Text, 0, "运行方式"},
    {"work_mode", "run_mode1", "cb_workmode", CaptionKind::Item, 0, "在线模式"},
    {"work_mode", "run_mode2", "cb_workmode", CaptionKind::Item, 1, "唤醒模式"},
    {"work_mode", "run_mode3", "cb_workmode", CaptionKind::Item, 2, "短信模式"},
    {"work_mode", "idle_interval", "Label28", CaptionKind::Text, 0, "空闲间隔"},
    {"work_mode", "idle_interval_unit", "Label32", CaptionKind::Text, 0, "秒"},
    {"work_mode", "reconnect_interval", "Label30", CaptionKind::Text, 0, "重连接间隔"},
    {"work_mode", "reconnect_interval_unit", "Label38", CaptionKind::Text, 0, "秒"},
    {"work_mode", "drop_wakeup_data", "ckbDropWakedata", CaptionKind::Text, 0, "丢弃唤醒数据包"},
    {"work_mode", "group_sms", "head_group_sms", CaptionKind::Text, 0, "短信设置"},
    {"work_mode", "phone_number", "lbl_ed_phone", CaptionKind::Text, 0, "短信号码"},
    {"work_mode", "recv_sms_en", "ck_enable_recv_sms", CaptionKind::Text, 0, "允许转发接收到的短信"},
    {"work_mode", "tran_sms_serial", "lbl_cbSms_2_ux", CaptionKind::Text, 0, "短信转发串口"},
    {"work_mode", "tran_sms_serial1", "cbSms_2_ux", CaptionKind::Item, 0, "串口1"},
    {"work_mode", "tran_sms_serial2", "cbSms_2_ux", CaptionKind::Item, 1, "串口2"},
    {"work_mode", "group_else", "head_group_else", CaptionKind::Text, 0, "其他设置"},
    {"work_mode", "debug", "lbl_cb_report", CaptionKind::Text, 0, "调试信息"},
    {"work_mode", "debug1", "cb_report", CaptionKind::Item, 0, "无"},
    {"work_mode", "debug2", "cb_report", CaptionKind::Item, 1, "状态报告"},
    {"work_mode", "debug3", "cb_report", CaptionKind::Item, 2, "调试信息"},
    {"work_mode", "debug4", "cb_report", CaptionKind::Item, 3, "AT"},
    {"work_mode", "switch_cmd", "lbl_edConf", CaptionKind::Text, 0, "切换命令"},
    // [ptcl]
    {"ptcl", "group_dtu_id", "head_group_dtu_id", CaptionKind::Text, 0, "自定义设备ID"},
    {"ptcl", "dtu_id", "lbl_ed_dtuid", CaptionKind::Text, 0, "设备 ID"},
    {"ptcl", "group_ptcl", "head_group_ptcl", CaptionKind::Text, 0, "通讯协议"},
    {"ptcl", "select_ptcl", "lbl_cbPtcl_select", CaptionKind::Text, 0, "选择协议"},
    {"ptcl", "select_ptcl1", "cbPtcl_select", CaptionKind::Item, 0, "透明传输"},
    {"ptcl", "select_ptcl2", "cbPtcl_select", CaptionKind::Item, 1, "GLXP"},
    {"ptcl", "select_ptcl3", "cbPtcl_select", CaptionKind::Item, 2, "HD-DDP"},
    {"ptcl", "group_heart_beat", "head_group_heart_beat", CaptionKind::Text, 0, "心跳间隔设置"},
    {"ptcl", "heart_interval", "lbl_ed_heart", CaptionKind::Text, 0, "心跳间隔"},
    {"ptcl", "heart_interval_range", "note_ed_heart", CaptionKind::Text, 0, "0~65535秒"},
    {"ptcl", "group_custom_heart", "Label137", CaptionKind::Text, 0, "自定义心跳包设置"},
    {"ptcl", "dtuinsertid", "cb_insert_enable", CaptionKind::Text, 0, "插入ID"},
    {"ptcl", "dtuinsertid_pos", "Label96", CaptionKind::Text, 0, "ID插入位置"},
    {"ptcl", "custom_heart_packet_en", "ck_enable_heart", CaptionKind::Text, 0, "启用自定义心跳包"},
    {"ptcl", "custom_heart_packet", "Label11", CaptionKind::Text, 0, "自定义心跳包"},
    {"ptcl", "custom_heart_packet_ack_en", "ck_enable_heart_ack", CaptionKind::Text, 0, "启用自定义心跳应答包"},
    {"ptcl", "custom_heart_packet_ack", "Label12", CaptionKind::Text, 0, "自定义心跳应答包"},
    // [ioctrl]
    {"ioctrl", "group_ioctrl", "head_group_ioctrl", CaptionKind::Text, 0, "IO设置"},
    {"ioctrl", "DI1_alarm_mode", "lbl_cbDIalarmmode1", CaptionKind::Text, 0, "DI1报警方式"},
    {"ioctrl", "DI2_alarm_mode", "lbl_cbDIalarmmode2", CaptionKind::Text, 0, "DI2报警方式"},
    {"ioctrl", "DI_alarm_mode1", "cbDIalarmmode1", CaptionKind::Item, 0, "禁用"},
    {"ioctrl", "DI_alarm_mode2", "cbDIalarmmode1", CaptionKind::Item, 1, "下降沿报警"},
    {"ioctrl", "DI_alarm_mode3", "cbDIalarmmode1", CaptionKind::Item, 2, "上升沿报警"},
    {"ioctrl", "DI_alarm_mode1", "cbDIalarmmode2", CaptionKind::Item, 0, "禁用"},
    {"ioctrl", "DI_alarm_mode2", "cbDIalarmmode2", CaptionKind::Item, 1, "下降沿报警"},
    {"ioctrl", "DI_alarm_mode3", "cbDIalarmmode2", CaptionKind::Item, 2, "上升沿报警"},
    {"ioctrl", "DI1_alarm_proc", "lbl_cbOutputmode1", CaptionKind::Text, 0, "DI1触发动作"},
    {"ioctrl", "DI2_alarm_proc", "lbl_cbOutputmode2", CaptionKind::Text, 0, "DI2触发动作"},
    {"ioctrl", "DI_alarm_proc1", "cbOutputmode1", CaptionKind::Item, 0, "发送短信"},
    {"ioctrl", "DI_alarm_proc2", "cbOutputmode1", CaptionKind::Item, 1, "DO1输出低电平"},
    {"ioctrl", "DI_alarm_proc3", "cbOutputmode1", CaptionKind::Item, 2, "DO1输出高电平"},
    {"ioctrl", "DI_alarm_proc4", "cbOutputmode1", CaptionKind::Item, 3, "DO2输出低电平"},
    {"ioctrl", "DI_alarm_proc5", "cbOutputmode1", CaptionKind::Item, 4, "DO2输出高电平"},
    {"ioctrl", "DI_alarm_proc1", "cbOutputmode2", CaptionKind::Item, 0, "发送短信"},
    {"ioctrl", "DI_alarm_proc2", "cbOutputmode2", CaptionKind::Item, 1, "DO1输出低电平"},
    {"ioctrl", "DI_alarm_proc3", "cbOutputmode2", CaptionKind::Item, 2, "DO1输出高电平"},
    {"ioctrl", "DI_alarm_proc4", "cbOutputmode2", CaptionKind::Item, 3, "DO2输出低电平"},
    {"ioctrl", "DI_alarm_proc5", "cbOutputmode2", CaptionKind::Item, 4, "DO2输出高电平"},
    {"ioctrl", "alarm_sms", "head_alarm_sms", CaptionKind::Text, 0, "报警短信设置"},
    // [remote]
    {"remote", "group_remote", "head_group_remote", CaptionKind::Text, 0, "远程管理中心设置"},
    {"remote", "run_type", "lbl_cbPconlinemode", CaptionKind::Text, 0, "上线方式"},
    {"remote", "run_type1", "cbPconlinemode", CaptionKind::Item, 0, "在线模式"},
    {"remote", "run_type2", "cbPconlinemode", CaptionKind::Item, 1, "定时模式"},
    {"remote", "reconnect_interval", "Label44", CaptionKind::Text, 0, "重连间隔"},
    {"remote", "reconnect_interval_unit", "Label45", CaptionKind::Text, 0, "秒"},
    {"remote", "auto_interval", "Label9", CaptionKind::Text, 0, "启动间隔"},
    {"remote", "auto_cnt_interval_range", "Label23", CaptionKind::Text, 0, "0,10~65535分钟"},
    {"remote", "master_ip", "lbl_edMasterIP", CaptionKind::Text, 0, "IP"},
    {"remote", "master_port", "lbl_edMasterPort", CaptionKind::Text, 0, "端口"},
    {"remote", "master_host", "lbl_edMasterHostName", CaptionKind::Text, 0, "域名"},
    // [update]
    {"update", "group_update", "Label55", CaptionKind::Text, 0, "固件升级"},
    {"update", "selectfile", "Label66", CaptionKind::Text, 0, "选择文件"},
    {"update", "filename", "Label65", CaptionKind::Text, 0, "文件名"},
    {"update", "version", "Label63", CaptionKind::Text, 0, "版本"},
    {"update", "length", "Label64", CaptionKind::Text, 0, "文件长度"},
    {"update", "checksum", "Label52", CaptionKind::Text, 0, "文件校验"},
    {"update", "start_update", "Button2", CaptionKind::Text, 0, "开始升级"},
    {"update", "cancel_update", "btCancelDownload", CaptionKind::Text, 0, "取消"},
    // [info]
    {"info", "group_info", "head_group_info", CaptionKind::Text, 0, "产品信息"},
    {"info", "product_type", "lbl_edProductType", CaptionKind::Text, 0, "产品"},
    {"info", "product_model", "lbl_edProductModel", CaptionKind::Text, 0, "型号"},
    {"info", "serial_type", "lbl_edSerialType", CaptionKind::Text, 0, "串口类型"},
    {"info", "version", "lbl_ed_ver", CaptionKind::Text, 0, "软件版本"},
    {"info", "sn", "lbl_edsn", CaptionKind::Text, 0, "序列号"},
    // [connect_setup]
    {"connect_setup", "title_cn", "TForm3", CaptionKind::WindowTitle, 0, "设置连接串口参数"},
    {"connect_setup", "serial_cn", "Label1", CaptionKind::Text, 0, "串口"},
    {"connect_setup", "baudrate_cn", "Label12", CaptionKind::Text, 0, "波特率"},
    {"connect_setup", "databit_cn", "Label2", CaptionKind::Text, 0, "数据位"},
    {"connect_setup", "paritybit_cn", "Label14", CaptionKind::Text, 0, "校验位"},
    {"connect_setup", "paritybit1_cn", "cbParitybit", CaptionKind::Item, 0, "无"},
    {"connect_setup", "paritybit2_cn", "cbParitybit", CaptionKind::Item, 1, "奇"},
    {"connect_setup", "paritybit3_cn", "cbParitybit", CaptionKind::Item, 2, "偶"},
    {"connect_setup", "stopbit_cn", "Label13", CaptionKind::Text, 0, "停止位"},
    {"connect_setup", "switchchr_cn", "Label16", CaptionKind::Text, 0, "切换命令"},
    {"connect_setup", "ok_cn", "BitBtn1", CaptionKind::Text, 0, "确定"},
    {"connect_setup", "cancel_cn", "BitBtn2", CaptionKind::Text, 0, "取消"},
};
// clang-format on

void SetCaption(QWidget* target, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(target)) {
        // Captions are plain words; a text that looks like markup is shown as it stands.
        if (Qt::mightBeRichText(text)) {
            label->setTextFormat(Qt::PlainText);
        }
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(target)) {
        group->setTitle(text);
    }
}

bool HasKindOfTarget(QWidget* target, CaptionKind kind) {
    switch (kind) {
        case CaptionKind::Item:
            return qobject_cast<QComboBox*>(target) != nullptr;
        case CaptionKind::WindowTitle:
            return target->isWindow();
        case CaptionKind::Text:
        case CaptionKind::StatusPanel:
            return qobject_cast<QLabel*>(target) || qobject_cast<QAbstractButton*>(target) ||
                   qobject_cast<QGroupBox*>(target);
    }
    return false;
}

// Visits the window and then its controls breadth first, without entering other windows that it
// owns (the dialog is owned by the main window and has controls with the same names, such as
// Label12), until visit returns false.
void VisitWindow(QWidget* window, const std::function<bool(QWidget*)>& visit) {
    if (window == nullptr || !visit(window)) {
        return;
    }
    QList<QWidget*> level{window};
    while (!level.isEmpty()) {
        QList<QWidget*> next;
        for (QWidget* parent : level) {
            for (QObject* child : parent->children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                if (widget == nullptr || widget->isWindow()) {
                    continue;
                }
                if (!visit(widget)) {
                    return;
                }
                next.append(widget);
            }
        }
        level = next;
    }
}

// The controls of a window by name, each name taken by the control FindInWindow finds; made
// once, so that applying the captions does not search the window for every text.
class WindowIndex {
  public:
    explicit WindowIndex(QWidget* window) {
        VisitWindow(window, [this](QWidget* w) {
            if (!names_.contains(w->objectName())) {
                names_.insert(w->objectName(), w);
            }
            return true;
        });
    }
    QWidget* Find(const QString& name) const { return names_.value(name, nullptr); }

  private:
    QHash<QString, QWidget*> names_;
};

}  // namespace

std::span<const CaptionRow> CaptionRows() {
    return kRows;
}

bool IsDialogRow(const CaptionRow& row) {
    return qstrcmp(row.section, "connect_setup") == 0;
}

QWidget* FindInWindow(QWidget* window, const QString& name) {
    QWidget* found = nullptr;
    VisitWindow(window, [&](QWidget* w) {
        if (w->objectName() == name) {
            found = w;
            return false;
        }
        return true;
    });
    return found;
}

QStringList MissingCaptionTargets(QWidget* mainWindow, QWidget* connectionDialog) {
    QStringList missing;
    for (const CaptionRow& row : kRows) {
        QWidget* target = FindInWindow(IsDialogRow(row) ? connectionDialog : mainWindow, row.target);
        if (target == nullptr || !HasKindOfTarget(target, row.kind)) {
            missing.append(QStringLiteral("%1/%2 -> %3").arg(row.section, row.key, row.target));
        }
    }
    return missing;
}

void ApplyCaptions(QWidget* mainWindow, QWidget* connectionDialog) {
    // One reader on the working folder's caption.ini serves every text.
    const IniFile ini(QDir::current().absoluteFilePath(QStringLiteral("caption.ini")));
    const int languageCode =
        ini.ReadInteger(QStringLiteral("lang"), QStringLiteral("lang"), 0, IniFile::Integer::DecimalOrHex) &
        0xFF;
    if (languageCode != 0) {
        return;  // the windows keep the texts they were designed with
    }

    const WindowIndex mainControls(mainWindow);
    const WindowIndex dialogControls(connectionDialog);
    const qsizetype count = std::size(kRows);
    for (qsizetype i = 0; i < count; ++i) {
        const CaptionRow& row = kRows[i];
        QWidget* target = (IsDialogRow(row) ? dialogControls : mainControls).Find(QLatin1String(row.target));
        auto text = [&ini](const CaptionRow& r) {
            return ini.ReadString(QLatin1String(r.section), QLatin1String(r.key),
                                  QString::fromUtf8(r.defaultText));
        };

        if (row.kind != CaptionKind::Item) {
            if (target == nullptr) {
                continue;
            }
            if (row.kind == CaptionKind::WindowTitle) {
                target->setWindowTitle(text(row));
            } else {
                SetCaption(target, text(row));
            }
            continue;
        }

        // A list: its item rows follow one another. Refill it with exactly that many items.
        qsizetype end = i + 1;
        while (end < count && kRows[end].kind == CaptionKind::Item &&
               qstrcmp(kRows[end].target, row.target) == 0) {
            ++end;
        }
        auto* list = qobject_cast<QComboBox*>(target);
        if (list != nullptr) {
            // Setting the items is the program's doing: no change rule runs from it.
            const QSignalBlocker quiet(list);
            // The dialog's parity list keeps the parity the settings file restored.
            const int selection = qstrcmp(row.target, "cbParitybit") == 0 ? list->currentIndex() : 0;
            list->clear();
            for (qsizetype j = i; j < end; ++j) {
                list->addItem(text(kRows[j]));
            }
            list->setCurrentIndex(selection < list->count() ? selection : -1);
        }
        i = end - 1;
    }
}

}  // namespace dc

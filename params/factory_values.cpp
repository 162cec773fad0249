#include "params/factory_values.h"

#include <QDir>
#include <array>

#include "link/ini_file.h"

namespace dc {

FactoryHostNames BuiltInFactoryHostNames() {
    return {QStringLiteral("center.example.com"), QStringLiteral("manage.example.com")};
}

FactoryHostNames LoadFactoryHostNames(const QString& exeDir) {
    const IniFile ini(QDir(exeDir).filePath(QStringLiteral("defaults.ini")));
    const FactoryHostNames builtIn = BuiltInFactoryHostNames();
    FactoryHostNames names;
    names.center1_hostname =
        ini.ReadString(QStringLiteral("factory"), QStringLiteral("center1_hostname"), QString());
    names.manager_hostname =
        ini.ReadString(QStringLiteral("factory"), QStringLiteral("manager_hostname"), QString());
    // A missing or empty key falls back to the built-in name.
    if (names.center1_hostname.isEmpty()) {
        names.center1_hostname = builtIn.center1_hostname;
    }
    if (names.manager_hostname.isEmpty()) {
        names.manager_hostname = builtIn.manager_hostname;
    }
    return names;
}

ParameterRecord FactoryRecord(const FactoryHostNames& names) {
    ParameterRecord r;
    for (auto [baud, data, stop, len, gap] :
         {std::array{RecordField::uart1_baudrate, RecordField::uart1_databits, RecordField::uart1_stopbits,
                     RecordField::uart1_packet_len, RecordField::uart1_packet_gap},
          std::array{RecordField::uart2_baudrate, RecordField::uart2_databits, RecordField::uart2_stopbits,
                     RecordField::uart2_packet_len, RecordField::uart2_packet_gap}}) {
        r.setNumber(baud, 57600);
        r.setNumber(data, 8);
        r.setNumber(stop, 1);
        r.setNumber(len, 1024);
        r.setNumber(gap, 300);
    }
    // Parity none and transparent mode are position 0 on both ports.
    r.set_report_mode(2);  // debug information
    r.set_access_point(QStringLiteral("cmnet"));
    // DNS servers, ping address and both centre addresses are 0.0.0.0; ping period 0.
    r.set_center1_port(51001);
    r.set_center1_hostname(names.center1_hostname);
    r.set_center1_type(1);  // UDP
    r.set_center2_port(40002);
    r.set_center2_type(0);  // TCP
    // Transparent network protocol, no ID insert, both custom heartbeats off and empty.
    r.set_operating_mode(0);  // online; the work-mode rule leaves SMS forwarding off
    r.set_idle_time(300);
    r.set_reconnect_time(10);
    r.set_switch_command(QStringLiteral("++++++"));
    r.set_auto_connect_interval(1440);
    r.set_manager_port(6000);
    r.set_manager_hostname(names.manager_hostname);
    r.set_manager_online_mode(0);
    r.set_manager_reconnect_interval(60);
    // Alarms disabled, actions "send SMS", no alarm text, network AUTO, one-to-one routing.
    return r;
}

}  // namespace dc

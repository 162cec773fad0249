/*
 * Builds one fully populated ParameterRecord through its setters for the editor tests. Each value
 * stays inside what the editor window can show and collect back, so a show-then-collect round trip
 * must reproduce the same bytes.
 */
#pragma once

#include "params/parameter_record.h"
#include "tests/support/test_util.h"

namespace dc::test {

// A record in which every field holds a value the editor can show and give back unchanged:
// positions within their lists, listed line values, flags 0/1, texts with terminators or filling
// their arrays, heartbeats enabled with fewer than 24 bytes.
inline ParameterRecord CraftedRecord() {
    ParameterRecord r;
    r.set_uart1_baudrate(9600);
    r.set_uart1_databits(7);
    r.set_uart1_stopbits(2);
    // Parity is held as a list position rather than a line value, so 2 is the third item.
    r.set_uart1_parity(2);
    r.set_uart1_packet_len(512);
    r.set_uart1_packet_gap(150);
    r.set_uart1_mode(1);
    r.set_uart2_baudrate(115200);
    r.set_uart2_databits(8);
    r.set_uart2_stopbits(1);
    r.set_uart2_parity(1);
    r.set_uart2_packet_len(1000);
    r.set_uart2_packet_gap(999);
    r.set_uart2_mode(0);
    // Report mode 3 is the fourth item, which only the shipped caption texts provide; the
    // round-trip test expects it shown as "AT".
    r.set_report_mode(3);
    r.set_access_point(QStringLiteral("internet.apn"));
    r.set_ppp_user(QStringLiteral("用户"));
    r.set_ppp_password(QStringLiteral("secret"));
    r.set_dns_primary(0x08080808);
    r.set_dns_secondary(0x08080404);
    r.set_ping_address(0xC0A80102);
    r.set_ping_hostname(QStringLiteral("ping.example.org"));
    r.set_ping_period(200);
    r.set_center1_ip(0x0A000001);
    r.set_center1_hostname(QStringLiteral("c1.example.org"));
    r.set_center1_port(65535);
    r.set_center1_type(1);
    r.set_center2_ip(0x0A000002);
    r.set_center2_hostname(QString(64, QLatin1Char('h')));  // fills the array
    r.set_center2_port(1);
    r.set_center2_type(0);
    r.set_heartbeat_interval(600);
    // Fifteen characters leave room for the terminator in the 16-byte device ID array.
    r.set_device_id(QStringLiteral("ID-0123456789AB"));
    r.set_net_protocol(2);
    r.set_insert_id(1);
    // 24 is the largest insert position the leave check accepts.
    r.set_insert_id_pos(24);
    r.set_heartbeat_enable(1);
    r.set_heartbeat_packet(Hex("12 AB 05"));
    r.set_heartbeat_ack_enable(1);
    // Twenty-three bytes, one short of the 24-byte packet array.
    r.set_heartbeat_ack_packet(Hex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01 02 03 04 05 06 07"));
    r.set_operating_mode(1);
    r.set_idle_time(5);
    r.set_reconnect_time(65535);
    r.set_drop_wake_data(1);
    r.set_sms_number(QStringLiteral("+8613800138000"));
    r.set_sms_forward(1);
    r.set_sms_forward_uart(1);
    // Six characters fill the six-byte switch command array with no terminator.
    r.set_switch_command(QStringLiteral("#*#*#*"));
    // 10 is the smallest non-zero interval the leave check accepts.
    r.set_auto_connect_interval(10);
    r.set_manager_ip(0xC0A80001);
    r.set_manager_hostname(QStringLiteral("mgr.example.org"));
    r.set_manager_port(7000);
    r.set_sim_pin(QStringLiteral("1234"));
    r.set_manager_online_mode(1);
    r.set_manager_reconnect_interval(120);
    r.set_di1_alarm(1);
    r.set_di1_action(4);
    r.set_di2_alarm(2);
    r.set_di2_action(3);
    r.set_alarm_text(QStringLiteral("报警：门被打开了"));
    // These last three fields are only taken from replies of 704, 705 and 706 bytes.
    r.set_net_mode(6);
    r.set_uart_to_center(3);
    r.set_center_to_uart(2);
    return r;
}

}  // namespace dc::test

#include "tests/e2e/terminal_fixture.h"

namespace dc::test {

void TerminalTest::SetUp() {
    WindowFixture::SetUp();
    OpenWindow();
    WriteProgramCaptions(KeysAsTexts({"open_serial",
                                      "open_serial_error",
                                      "open_serial_error_code",
                                      "serial_opened",
                                      "conneting",
                                      "connected",
                                      "connect_failed",
                                      "serial_closed",
                                      "serial_lost",
                                      "app_par_reading",
                                      "app_par_read_failed",
                                      "app_par_read_completed",
                                      "app_info_read_failed",
                                      "app_par_saving",
                                      "app_par_save_completed",
                                      "app_par_save_failed_with_checksum_error",
                                      "app_par_save_failed_with_timeout",
                                      "changed_fields",
                                      "compare_done",
                                      "verify_reading",
                                      "verify_ok",
                                      "verify_failed",
                                      "verify_read_failed",
                                      "par_error"},
                                     ":"));
}

}  // namespace dc::test

// The window's terminal controller: each step it is asked for has a cancel of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <optional>

#include "link/frame.h"
#include "link/pseudo_terminal.h"
#include "tests/support/line_8n1.h"
#include "ui/terminal_controller.h"

namespace dc::test {
namespace {

// A Cancel given while a step still waits in the worker's queue ends that step as soon as it
// runs (not after the 3 s a missing reply takes); a step asked for after the Cancel runs as usual.
TEST(TerminalControllerTest, ACancelBeforeTheStepStartsIsKept) {
    PseudoTerminal line;
    ASSERT_TRUE(line.Open());
    TerminalController terminal;
    // The first step opens the port, then holds the worker until the test lets it go.
    QSemaphore go;
    const auto release = qScopeGuard([&] { go.release(); });
    bool opened = false;
    terminal.Request(
        [&](TerminalSession& session) {
            const auto outcome = session.Open(line.Path(), Line8N1(), "++++++");
            go.acquire();
            return outcome.status == SerialLink::OpenStatus::Opened;
        },
        [&](bool ok) { opened = ok; });
    std::optional<ReadResult> queued;
    terminal.Request([](TerminalSession& session) { return session.ReadParameters(); },
                     [&](const ReadResult& result) { queued = result; });
    terminal.Cancel();
    go.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queued.has_value(); }, 10000));
    EXPECT_TRUE(opened);
    EXPECT_EQ(queued->status, TerminalStatus::Cancelled);

    // The terminal's reply waits on the line before the next step asks for it.
    const QByteArray record(706, '\x11');
    const QByteArray reply = BuildFrame(CMD_READ_PARAMS, record);
    ASSERT_EQ(::write(line.Master(), reply.constData(), reply.size()), reply.size());
    std::optional<ReadResult> later;
    terminal.Request([](TerminalSession& session) { return session.ReadParameters(); },
                     [&](const ReadResult& result) { later = result; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.has_value(); }, 10000));
    EXPECT_EQ(later->status, TerminalStatus::Ok);
    EXPECT_EQ(later->payload, record);
}

}  // namespace
}  // namespace dc::test

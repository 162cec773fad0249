#include "sim/sim_rack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "link/frame.h"
#include "tests/sim/sim_harness.h"

namespace dc::sim {
namespace {

TEST(SimRackTest, NextSerialNumberCountsUpTheTrailingDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"M30DC0001", "M30DC0002"}, {"SN0099", "SN0100"}, {"A99", "A100"}, {"SN", "SN1"}, {"7", "8"},
    };
    for (const auto& [serial, next] : cases) {
        EXPECT_EQ(NextSerialNumber(QLatin1String(serial)), QLatin1String(next)) << serial;
    }
}

// Plugged terminals answer under their links with fresh serial numbers; a pulled one leaves no link
// and its port hangs up.
TEST(SimRackTest, PlugsAndPullsTerminalsThroughLinks) {
    const QTemporaryDir dir;
    test::SimProcess rack({"--link-dir", dir.path(), "--count", "2", "--sn", "R0009"});
    QString out;
    const auto waitFor = [&](const QString& text) {
        out = rack.WaitForStdout(text);
        return out.contains(text);
    };
    ASSERT_TRUE(waitFor("plugged dtu-2 ")) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("plugged dtu-1 /dev/\\S+ R0009\n")));
    EXPECT_TRUE(out.contains(QRegularExpression("plugged dtu-2 /dev/\\S+ R0010\n")));
    // The tool's end of dtu-1, held open across the pull.
    const int fd =
        ::open(QFile::encodeName(dir.filePath("dtu-1")).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);

    rack.Write("pull dtu-1\nplug\n");
    ASSERT_TRUE(waitFor("plugged dtu-3 ")) << out.toStdString();
    EXPECT_TRUE(out.contains("pulled dtu-1\n"));
    EXPECT_TRUE(out.contains(QRegularExpression("plugged dtu-3 /dev/\\S+ R0011\n")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::System | QDir::Files), (QStringList{"dtu-2", "dtu-3"}));
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << errno;  // hung up
    ::close(fd);
}

// A terminal that vanishes (--vanish-on) is pulled like one the operator pulls: its link goes, its
// port hangs up, and the rest of the rack goes on. When the rack ends, its links go too, so no later
// pseudo-terminal is reached through a stale one.
TEST(SimRackTest, AVanishedTerminalLeavesNoLinkAndTheRackGoesOn) {
    const QTemporaryDir dir;
    test::SimProcess rack({"--link-dir", dir.path(), "--count", "2", "--sn", "V0001", "--vanish-on",
                           QString::number(CMD_READ_INFO)});
    ASSERT_TRUE(rack.WaitForStdout("plugged dtu-2 ").contains("plugged dtu-2 "))
        << rack.Error().toStdString();
    const auto links = [&] { return QDir(dir.path()).entryList(QDir::System | QDir::Files); };
    const auto connects = [](const QString& link) {
        test::PtyPeer peer(link);
        peer.Send("++++++");
        return peer.Read(4).startsWith(QByteArray("\xAA\x01", 2));
    };

    test::PtyPeer first(dir.filePath("dtu-1"));
    ASSERT_TRUE(first.IsOpen());
    first.Send("++++++");
    ASSERT_TRUE(first.Read(4).startsWith(QByteArray("\xAA\x01", 2)));
    first.Read(256, 300);  // the rest of the answer
    first.Send(BuildFrame(CMD_READ_INFO));
    const QString out = rack.WaitForStdout("pulled dtu-1");
    EXPECT_TRUE(out.contains("vanished dtu-1\npulled dtu-1\n")) << out.toStdString();
    EXPECT_EQ(first.Read(1, 500), QByteArray());  // not a word after the frame it vanished on
    EXPECT_EQ(links(), QStringList{"dtu-2"});
    EXPECT_TRUE(rack.Running());
    EXPECT_TRUE(connects(dir.filePath("dtu-2")));

    rack.Write("plug\n");
    ASSERT_TRUE(rack.WaitForStdout("plugged dtu-3 ").contains("plugged dtu-3 "));
    EXPECT_TRUE(connects(dir.filePath("dtu-3")));
    EXPECT_EQ(links(), (QStringList{"dtu-2", "dtu-3"}));

    rack.CloseStdin();  // the end of its commands ends the rack
    EXPECT_EQ(rack.WaitForExit(), 0);
    EXPECT_EQ(links(), QStringList());
}

}  // namespace
}  // namespace dc::sim

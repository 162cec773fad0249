#include "tests/support/test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <cerrno>

namespace dc::test {

QByteArray Pattern(int n, int seed) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) {
        b[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    }
    return b;
}

std::uint16_t Sum16(const QByteArray& bytes) {
    unsigned sum = 0;
    for (char c : bytes) {
        sum += static_cast<std::uint8_t>(c);
    }
    return static_cast<std::uint16_t>(sum);
}

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString UnopenableFile(const QTemporaryDir& dir, QString* why) {
    if (::geteuid() != 0) {
        const QString path = dir.filePath("no-access");
        WriteFile(path, "x");
        ::chmod(path.toLocal8Bit().constData(), 0);
        return path;
    }
    for (const char* candidate : {"/sys/kernel/notes", "/sys/kernel/vmcoreinfo"}) {
        const int fd = ::open(candidate, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno == EACCES) {
            return candidate;
        }
    }
    *why =
        "running as root and no kernel file here refuses root (/sys/kernel/notes is missing or "
        "opens): the permission case needs a normal user";
    return {};
}

ScopedWorkDir::ScopedWorkDir() : old_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

ScopedWorkDir::~ScopedWorkDir() {
    QDir::setCurrent(old_);
}

void ChooseInFileDialog(QFileDialog* dialog, const QString& path) {
    auto* view = dialog->findChild<QAbstractItemView*>("listView");
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    const QStringList wanted{QDir::fromNativeSeparators(path)};
    QDeadlineTimer deadline(10000);
    for (int steady = 0; steady < 5 && !deadline.hasExpired();) {
        if (dialog->selectedFiles() == wanted && name->text() == path) {
            ++steady;
        } else {
            steady = 0;
            view->clearSelection();
            name->setText(path);
        }
        QTest::qWait(20);
    }
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
}

}  // namespace dc::test

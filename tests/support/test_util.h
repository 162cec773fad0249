#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstdint>
#include <thread>

class QFileDialog;

namespace dc::test {

// Bytes from a hex text such as "AA 03 06 00 B3 BB" (spaces ignored).
QByteArray Hex(const char* text);

// n bytes that differ from their neighbours and do not repeat every 256, so a shifted or partial
// copy shows; seed makes one pattern differ from another.
QByteArray Pattern(int n, int seed);
// The 16-bit sum of all bytes, worked out here independently of the firmware code.
std::uint16_t Sum16(const QByteArray& bytes);

// Writes bytes to a file (replacing it); the test fails when the file cannot be written.
void WriteFile(const QString& path, const QByteArray& bytes);
// The bytes of a file, or empty when it cannot be read.
QByteArray ReadFile(const QString& path);

// A file the current user may not open for reading and writing: for a normal user a file of mode
// 000 made in dir; for root (who opens files of any mode) a read-only kernel file that refuses root
// too. Empty, with the reason in *why, when there is none.
QString UnopenableFile(const QTemporaryDir& dir, QString* why);

// A full disk without root: runs the current test again in a child process. There
// FileSizeLimitedFolder() returns `folder` and from then on limits the size of files the child
// writes to `limit` bytes (RLIMIT_FSIZE) with SIGXFSZ ignored, so a write past the limit fails
// with EFBIG as on a full disk; programs the child starts inherit both. In this process it returns
// an empty text. The current test fails when the child's run of it fails, with the child's output.
void RunInFileSizeLimitedChild(const QString& folder, qint64 limit);
QString FileSizeLimitedFolder();

// Reads a FIFO on a thread of its own until its writers are done.
class FifoReader {
  public:
    explicit FifoReader(const QString& fifo);
    ~FifoReader();
    // Everything written; when no writer came, the reader is let go and gets nothing.
    QByteArray Finish();

  private:
    QString fifo_;
    QByteArray received_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Runs a test body in a fresh temporary working directory and returns to the old one after.
class ScopedWorkDir {
  public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    QString Path() const { return dir_.path(); }
    QString File(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
    QString old_;
};

// Types a full path into a file dialog's name box and accepts it, as the operator does. The dialog
// lists its folder in the background and, once the list arrives, may select the remembered file
// again, so the typing is repeated until the choice has stood for a while.
void ChooseInFileDialog(QFileDialog* dialog, const QString& path);

}  // namespace dc::test

#include <ostream>

// Lets GoogleTest print QString values as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

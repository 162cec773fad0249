#pragma once

#include <QByteArrayView>
#include <QString>

namespace dc {

// The outcome of SaveFile: empty errorText when the bytes are in place.
struct [[nodiscard]] FileSaveResult {
    QString errorText;    // "Cannot write PATH: reason", naming the path as given
    int systemError = 0;  // errno of the step that failed
    // The same, in parts, for a sentence in another language: the path as given, what was being
    // done when it failed ("syncing"; empty for the write itself) and the system's reason.
    QString path;
    QString step;
    QString reason;
    bool Ok() const { return errorText.isEmpty(); }
};

// The one way this program writes a file.
//
// A regular file (or a name that does not exist yet) is replaced as a whole: the bytes go to a
// new file beside it, which is flushed and synced before it is renamed over the old one, and the
// folder is synced after. Any failure up to the rename (a full disk, a file size limit, no
// permission) leaves the old file byte for byte as it was and removes the new one. An existing
// file keeps its permissions (and its owner and group as far as the system allows); a new file
// gets the default ones (0666 less the umask). A file that is not writable is refused, as an
// editor refuses it.
//
// A symbolic link stays a link: the file it points to is replaced (or made, when it does not
// exist yet).
//
// A path that exists and is not a regular file (a device such as /dev/null, a FIFO) is written
// into directly and never replaced; a folder is refused.
FileSaveResult SaveFile(const QString& path, QByteArrayView bytes);

}  // namespace dc

/*
 * Watches for serial ports by polling. The constructor ties the timer to Poll. Each poll gathers
 * port names from the system's USB serial ports and the globs, resolves each to its canonical
 * device, and compares the result with present_, the only state kept between polls, emitting gone
 * and then appeared.
 */
#include "station/port_watcher.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "link/port_list.h"

namespace dc::station {

PortWatcher::PortWatcher(QStringList globs, bool systemPorts, QObject* parent)
    : QObject(parent), globs_(std::move(globs)), systemPorts_(systemPorts) {
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, &PortWatcher::Poll);
}

void PortWatcher::Start() {
    timer_.start();
    // The zero-delay shot runs the first poll from the event loop as soon as it runs, instead of a
    // full interval later.
    QTimer::singleShot(0, this, &PortWatcher::Poll);
}

void PortWatcher::Stop() {
    timer_.stop();
}

QStringList PortWatcher::Expand(const QString& glob) {
    // A bare "ttyUSB*" becomes "/dev/ttyUSB*", which QFileInfo splits into the folder /dev and the
    // name pattern ttyUSB*.
    const QString full = glob.contains(u'/') ? glob : QStringLiteral("/dev/") + glob;
    const QFileInfo info(full);
    const QDir dir(info.path());
    QStringList found;
    // QDir::System is needed to list device nodes, which are not regular files; sorting by name
    // keeps the order stable between polls.
    const QStringList names =
        dir.entryList({info.fileName()}, QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        found.append(dir.absoluteFilePath(name));  // a relative name would be taken as one in /dev
    }
    return found;
}

void PortWatcher::Poll() {
    // The ports now, in a stable order, each with the device it leads to.
    QStringList now;
    if (systemPorts_) {
        for (const PortDescription& p : ListSerialPorts()) {
            if (!p.usbId.isEmpty()) {
                now.append(p.location);
            }
        }
    }
    for (const QString& glob : globs_) {
        now.append(Expand(glob));
    }
    QHash<QString, QString> current;
    QSet<QString> devices;
    for (const QString& port : now) {
        const QString device = QFileInfo(port).canonicalFilePath();
        if (device.isEmpty()) {
            continue;  // a link whose device has gone
        }
        // A device already known under another name keeps that name.
        const bool knownElsewhere =
            std::any_of(present_.cbegin(), present_.cend(), [&](const QString& d) { return d == device; }) &&
            !(present_.contains(port) && present_.value(port) == device);
        if (devices.contains(device) || knownElsewhere) {
            continue;
        }
        devices.insert(device);
        current.insert(port, device);
    }
    const QHash<QString, QString> before = present_;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // A missing key gives an empty value, so a port that vanished or now leads to another
        // device is reported gone.
        if (current.value(it.key()) != it.value()) {
            present_.remove(it.key());
            emit gone(it.key());
        }
    }
    // Walking `now` rather than `current` emits appeared in list order; a port whose device
    // changed is reported gone, then appeared, in one poll.
    for (const QString& port : now) {
        if (current.contains(port) && !present_.contains(port)) {
            present_.insert(port, current.value(port));
            emit appeared(port);
        }
    }
}

}  // namespace dc::station

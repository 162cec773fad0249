/*
 * Runs one private PostgreSQL server per test program and hands out fresh databases on it. Shared
 * starts it once through Start, which checks the QPSQL driver, finds the binaries with FindBin,
 * switches to the postgres user when the process is root, runs initdb and then StartServer; every
 * later call gets the same outcome and reason. Run is the one place programs are launched, so the
 * choice between runuser and a direct start holds for initdb and every pg_ctl call alike. running_
 * records whether pg_ctl last started or stopped the server, so SetRunning and the destructor only
 * stop a running one.
 */
#include "tests/support/pg_cluster.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

namespace dc::test {

namespace {

// The folder holding initdb and pg_ctl: the PATH, else Debian's versioned folders.
QString FindBin() {
    // A hit on the PATH wins; canonicalPath resolves symlinks so bin_ names the folder that really
    // holds initdb and its sibling pg_ctl.
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    if (!onPath.isEmpty()) {
        return QFileInfo(onPath).canonicalPath();
    }
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    // Sorting by name in reverse tries the last-named version folder first.
    const QStringList found =
        versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& v : found) {
        const QString bin = versions.filePath(v + QStringLiteral("/bin"));
        if (QFileInfo::exists(bin + QStringLiteral("/initdb"))) {
            return bin;
        }
    }
    // Empty when no initdb is found anywhere; Start reports that as its failure.
    return {};
}

}  // namespace

namespace {

std::unique_ptr<PgCluster>& TheCluster() {
    // A function-local static gives Shared and StopTheCluster one owner; reset() runs the
    // destructor, which stops the server.
    static std::unique_ptr<PgCluster> cluster;
    return cluster;
}

// Stops the server while the application still runs, before the program ends.
void StopTheCluster() {
    TheCluster().reset();
}

}  // namespace

PgCluster* PgCluster::Shared(QString* why) {
    static QString reason;
    static bool tried = false;
    // Only the first call tries: a failed start is not retried, and every later call gets nullptr
    // with the same reason.
    if (!tried) {
        tried = true;
        std::unique_ptr<PgCluster> c(new PgCluster());
        if (c->Start(&reason)) {
            TheCluster() = std::move(c);
            // Registered only after a successful start; it runs as the QCoreApplication is
            // destroyed, so pg_ctl still runs while Qt is up.
            qAddPostRoutine(StopTheCluster);
        }
    }
    *why = reason;
    return TheCluster().get();
}

bool PgCluster::Run(const QString& program, const QStringList& arguments, QString* why) {
    QProcess p;
    // Merged so that readAll below returns standard output and error together as the failure
    // reason.
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = bin_ + u'/' + program;
    if (asPostgresUser_) {
        // As root, runuser -u postgres -- path arguments runs the program as the postgres user.
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), path} +
                    arguments);
    } else {
        p.start(path, arguments);
    }
    // Each program gets one minute; a timeout, a crash or a nonzero code all fail, with the output
    // squeezed to one line and cut to 300 characters.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("%1 failed: %2")
                   .arg(program, QString::fromLocal8Bit(p.readAll()).simplified().left(300));
        return false;
    }
    return true;
}

bool PgCluster::Start(QString* why) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *why = QStringLiteral("the Qt SQL driver QPSQL is not installed (libqt6sql6-psql)");
        return false;
    }
    bin_ = FindBin();
    if (bin_.isEmpty()) {
        *why = QStringLiteral("initdb not found (Debian package postgresql)");
        return false;
    }
    // The QTemporaryDir is made with the object; an invalid one means the folder could not be
    // created.
    if (!dir_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    if (::geteuid() == 0) {
        // The server refuses to run as root.
        const passwd* pw = ::getpwnam("postgres");
        if (pw == nullptr || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()) {
            *why = QStringLiteral(
                "running as root, and there is no postgres user (or runuser) to run the server as");
            return false;
        }
        asPostgresUser_ = true;
        // The postgres user must own the folder, because initdb creates data inside it and the
        // server puts its socket there.
        if (::chown(QFile::encodeName(dir_.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            *why = QStringLiteral("cannot hand the temporary folder to the postgres user");
            return false;
        }
    }
    const QString data = dir_.filePath(QStringLiteral("data"));
    // Trust authentication lets NewDatabase connect as postgres without a password; --no-sync
    // skips waiting for writes to reach the disk.
    if (!Run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--no-sync")},
             why)) {
        return false;
    }
    return StartServer(why);
}

bool PgCluster::StartServer(QString* why) {
    // -k puts the unix socket in the temporary folder, an empty listen_addresses turns TCP off,
    // and -F turns fsync off.
    const QString options =
        QStringLiteral("-k %1 -c listen_addresses= -F -c max_connections=100").arg(dir_.path());
    // -w makes pg_ctl wait until the server accepts connections, so a database can be created
    // right after.
    if (!Run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-o"), options,
              QStringLiteral("-l"), dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
              QStringLiteral("start")},
             why)) {
        return false;
    }
    running_ = true;
    return true;
}

bool PgCluster::SetRunning(bool running, QString* why) {
    // Asking for the state the server is already in does nothing and succeeds.
    if (running == running_) {
        return true;
    }
    if (running) {
        return StartServer(why);
    }
    // Immediate mode cuts clients off at once without a clean shutdown; running_ stays true when
    // the stop fails.
    if (!Run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
              QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
             why)) {
        return false;
    }
    running_ = false;
    return true;
}

PgCluster::~PgCluster() {
    // Only a running server is stopped, and its failure is ignored; the folder then goes with the
    // dir_ member.
    if (running_) {
        QString ignored;
        Run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            &ignored);
    }
}

QString PgCluster::NewDatabase() {
    // The counter gives journal1, journal2 and so on, so names never repeat within one cluster.
    const QString name = QStringLiteral("journal%1").arg(++databases_);
    {
        // The connection lives in its own scope so every QSqlDatabase handle is gone before
        // removeDatabase, which wants no copies left.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg_cluster_admin"));
        // A host name that is a folder path makes libpq connect through the unix socket in that
        // folder.
        db.setHostName(dir_.path());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE ") + name);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pg_cluster_admin"));
    // On the third call, for example, the URL names journal3, with the socket folder as host and
    // postgres as user.
    return QStringLiteral("postgresql:///%1?host=%2&user=postgres").arg(name, dir_.path());
}

}  // namespace dc::test

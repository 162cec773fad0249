#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace dc::test {

// A throwaway PostgreSQL cluster for the tests: initdb and pg_ctl run as an unprivileged user
// (the `postgres` system user when the tests run as root), the server listens only on a unix
// socket in a temporary folder, and is stopped and removed when the object goes.
class PgCluster {
  public:
    // The one cluster of this test program, started on first use; nullptr when PostgreSQL cannot
    // run here, with the reason in *why (one line).
    static PgCluster* Shared(QString* why);
    ~PgCluster();

    // A journal URL of a new, empty database of the cluster.
    QString NewDatabase();
    // Stops the server (its clients are cut off at once) or starts it again on the same data, as
    // a database outage does. False with the reason in *why.
    bool SetRunning(bool running, QString* why);

  private:
    PgCluster() = default;
    bool Start(QString* why);
    bool StartServer(QString* why);
    // Runs a PostgreSQL program as the cluster's user; false with its output in *why.
    bool Run(const QString& program, const QStringList& arguments, QString* why);

    QTemporaryDir dir_;
    QString bin_;
    bool asPostgresUser_ = false;
    bool running_ = false;
    int databases_ = 0;
};

}  // namespace dc::test

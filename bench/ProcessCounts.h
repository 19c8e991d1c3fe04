/*
 * Takes a snapshot by counting directory entries and parsing one status line, so two snapshots can
 * be compared.
 */
#pragma once
// What this process holds now: open descriptors, threads and resident
// memory, from /proc/self.

#include <QDir>
#include <QFile>
#include <QString>

struct TProcessCounts {
    int Descriptors = -1;
    int Threads = -1;
    // Stays -1 when the status file cannot be opened or has no VmRSS line.
    double RssMb = -1;

    static TProcessCounts Now() {
        TProcessCounts counts;
        counts.Descriptors = Entries(QStringLiteral("/proc/self/fd"));
        counts.Threads = Entries(QStringLiteral("/proc/self/task"));
        // The value is in kB: "VmRSS: 51200 kB" gives 50 MB.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    counts.RssMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        return counts;
    }

private:
    static int Entries(const QString& folder) {
        // Without System, descriptors linked to sockets or pipes would be left out, as their link
        // targets are not existing paths.
        return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    }
};

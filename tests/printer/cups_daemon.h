// A private CUPS scheduler for the printing tests: its own configuration,
// spool and socket in a temporary folder, so parallel runs never meet, and
// one queue with the "Generic PDF Printer" driver whose device is a port this
// test listens on: every job's PDF comes back here.
//
// The clients in this process (Qt's printer support, libcups) find it through
// CUPS_SERVER, set before anything asks for a printer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

class CupsDaemon {
public:
    static constexpr const char* kQueue = "timetable-pdf";

    // The tools the daemon needs that this machine lacks; empty when all are there.
    static QStringList missingTools();

    CupsDaemon();
    ~CupsDaemon();  // stops the daemon it started

    // Starts the scheduler with an A4 queue that is the default printer.
    // False with the reason in error() on failure.
    bool start();
    QString error() const { return error_; }

    // The queue as the default printer, or no default printer at all.
    bool setDefault(bool isDefault);
    // Whether the queue takes new jobs.
    bool setAccepting(bool accepting);

    // Jobs the scheduler has ever had, finished or not.
    int jobCount() const;
    // The title of the newest job.
    QString lastJobTitle() const;

    // The next document that reached the device (the PDF without the
    // driver's job-control wrapper); empty when none came within timeoutMs.
    QByteArray takeDocument(int timeoutMs);
    // Documents received so far and not yet taken.
    int receivedCount() const { return int(received_.size()); }

private:
    bool run(const QString& tool, const QStringList& arguments);
    bool addQueue(bool makeDefault);

    QTemporaryDir dir_;
    QProcess daemon_;
    QTcpServer device_;
    QList<QByteArray> received_;
    QString socket_;
    QString error_;
};

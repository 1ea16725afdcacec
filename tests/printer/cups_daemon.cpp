/*
 * Runs a throwaway print scheduler for the tests and collects the documents its queue sends out.
 * start() opens the TCP port first, because the queue's device address contains it, then writes
 * the configuration, points the environment at the private socket, launches cupsd, waits until it
 * answers and only then creates the queue. Jobs come back through the handlers the constructor
 * connects and gather in received_, which takeDocument() empties oldest first while it keeps the
 * event loop turning. Queue changes run command-line tools and leave their failure text in error_,
 * while job queries go through libcups.
 */
#include "cups_daemon.h"

#include <cups/cups.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <grp.h>
#include <pwd.h>

namespace {

const QString kDriver = QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");
// cupsd and lpadmin are often installed in folders that an ordinary user's PATH leaves out.
const QStringList kSystemBinaries{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};

// The PATH is tried first. An empty result means the tool is in neither place, which
// missingTools() reports by name.
QString findTool(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, kSystemBinaries);
    return path;
}

// Where the scheduler finds its backends and filters.
QString serverBin()
{
    for (const char* dir : {"/usr/lib/cups", "/usr/libexec/cups"})
        if (QFile::exists(QString::fromLatin1(dir) + QStringLiteral("/backend/socket")))
            return QString::fromLatin1(dir);
    return {};
}

// Compares byte counts after the UTF-8 conversion, since the QString's own length differs once a
// path has non-ASCII letters. An existing file is overwritten.
bool writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
}

}  // namespace

// The entries are meant for reading, as the tests join them into their skip message. The pdf tools
// are listed for the tests that read the received documents; nothing in this class runs them.
QStringList CupsDaemon::missingTools()
{
    QStringList missing;
    for (const char* tool : {"cupsd", "lpadmin", "cupsaccept", "cupsreject", "pdftotext", "pdftoppm", "pdfinfo"})
        if (findTool(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    if (!QFile::exists(kDriver))
        missing << QStringLiteral("the Generic PDF Printer driver (cups-filters)");
    if (serverBin().isEmpty())
        missing << QStringLiteral("the socket backend (cups-daemon)");
    return missing;
}

CupsDaemon::CupsDaemon()
{
    QObject::connect(&device_, &QTcpServer::newConnection, &device_, [this] {
        // One signal can stand for several waiting connections, so all of them are taken.
        while (QTcpSocket* job = device_.nextPendingConnection()) {
            // Each connection has its own buffer, shared by its two handlers and freed with them
            // when the socket is deleted.
            auto data = std::make_shared<QByteArray>();
            QObject::connect(job, &QTcpSocket::readyRead, job, [job, data] { *data += job->readAll(); });
            // The sender closing the connection marks the end of a document, so it is stored only
            // here, after a last read of whatever is still buffered.
            QObject::connect(job, &QTcpSocket::disconnected, job, [this, job, data] {
                *data += job->readAll();
                // The driver wraps the PDF in printer job-control commands.
                const qsizetype begin = data->indexOf("%PDF-");
                // The last marker counts, because a PDF that was updated in place holds more than
                // one.
                const qsizetype end = data->lastIndexOf("%%EOF");
                // The 5 is the length of "%%EOF": with begin 100 and end 900, 805 bytes are kept,
                // up to and including 904. Data without both markers in order is stored whole, so
                // a test sees what arrived and doesn't just time out.
                received_ << (begin >= 0 && end > begin ? data->mid(begin, end + 5 - begin) : *data);
                // Deletion is put off because this runs inside the socket's own signal.
                job->deleteLater();
            });
        }
    });
}

// The scheduler is stopped before the members are destroyed, so the temporary folder is still
// there while it shuts down. It gets ten seconds to end by itself before it is killed.
CupsDaemon::~CupsDaemon()
{
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000))
            daemon_.kill();
    }
}

// Blocks until the tool ends, for at most 30 seconds. A tool that can't be started, runs too long,
// crashes or returns a nonzero code counts as a failure, and its merged output goes into error_.
bool CupsDaemon::run(const QString& tool, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(findTool(tool), arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = tool + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") +
                 QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool CupsDaemon::start()
{
    // Port 0 lets the system pick a free one, so parallel runs don't collide; addQueue() reads the
    // chosen number back.
    if (!dir_.isValid() || !device_.listen(QHostAddress::LocalHost, 0)) {
        error_ = QStringLiteral("no temporary folder or no local port");
        return false;
    }
    const QString root = dir_.path();
    for (const char* sub : {"spool/tmp", "cache", "state", "log", "ppd", "ssl", "home"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    socket_ = root + QStringLiteral("/cups.sock");

    const bool asRoot = geteuid() == 0;
    // As root the scheduler runs filters and backends as its own user (lp),
    // who must reach the spool inside this folder.
    if (asRoot)
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // Stays empty as root, which leaves the scheduler its built-in user and groups.
    QString identity;
    if (!asRoot) {
        // Otherwise everything runs as this user, who is also its administrator.
        const passwd* user = getpwuid(geteuid());
        const group* grp = getgrgid(getegid());
        if (!user || !grp) {
            error_ = QStringLiteral("this user has no name");
            return false;
        }
        // The group is used twice: as the one filters run under and as the one whose members may
        // administer the scheduler.
        identity = QStringLiteral("User %1\nGroup %2\nSystemGroup %2\n")
                       .arg(QString::fromLocal8Bit(user->pw_name), QString::fromLocal8Bit(grp->gr_name));
    }
    const QString files = QStringLiteral(
                              "ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
                              "StateDir %1/state\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                              "PageLog %1/log/page_log\nPrintcap %1/printcap\n"
                              "ServerKeychain %1/ssl\nServerBin %2\nDataDir /usr/share/cups\nFileDevice No\n")
                              .arg(root, serverBin()) +
                          identity;
    // Anyone on the private socket may do anything: it is this test's alone.
    const QString conf = QStringLiteral(
                             "Listen %1\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                             "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                             "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n")
                             .arg(socket_);
    if (!writeFile(root + QStringLiteral("/cups-files.conf"), files) ||
        !writeFile(root + QStringLiteral("/cupsd.conf"), conf)) {
        error_ = QStringLiteral("cannot write the configuration");
        return false;
    }

    // This process's clients talk to this scheduler only, with no user's or
    // system's default printer of their own.
    qputenv("CUPS_SERVER", socket_.toLocal8Bit());
    // libcups reads its client settings from this folder, so the machine's own client.conf has no
    // say.
    qputenv("CUPS_SERVERROOT", root.toLocal8Bit());
    // Saved printer options, a default printer among them, are looked up under the home folder;
    // this one is empty.
    qputenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit());
    // Either variable names a default printer that would win over the scheduler's own, and
    // setDefault(false) would then have no effect.
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");

    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // A run that dies without cleaning up leaves no scheduler behind.
    daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Output goes to a file, so nothing has to drain a pipe while the scheduler runs.
    daemon_.setStandardOutputFile(root + QStringLiteral("/log/cupsd.out"));
    // -f keeps cupsd in the foreground. If it detached, the process watched here would end at
    // once, and neither terminate() nor the parent-death signal would reach the real scheduler.
    daemon_.start(findTool(QStringLiteral("cupsd")),
                  {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"), QStringLiteral("-s"),
                   root + QStringLiteral("/cups-files.conf")});
    if (!daemon_.waitForStarted(10000)) {
        error_ = QStringLiteral("cupsd did not start: ") + daemon_.errorString();
        return false;
    }
    const QDeadlineTimer ready(20000);
    // A started process isn't yet a listening one, and lpadmin would fail before the socket takes
    // connections, so a real connection is tried.
    auto accepting = [this] {
        QLocalSocket probe;
        probe.connectToServer(socket_);
        return probe.waitForConnected(1000);
    };
    while (!accepting()) {
        // A scheduler that has exited ends the wait at once and doesn't use up the 20 seconds. Its
        // error log becomes the message, because the folder is deleted with this object.
        if (ready.hasExpired() || daemon_.state() == QProcess::NotRunning) {
            QFile log(root + QStringLiteral("/log/error_log"));
            log.open(QIODevice::ReadOnly);
            error_ = QStringLiteral("cupsd did not come up: ") + QString::fromLocal8Bit(log.readAll());
            return false;
        }
        QTest::qWait(20);
    }
    return addQueue(true);
}

// Creates the queue, or changes it if it exists. -E after -p enables it and makes it accept jobs,
// so a queue made anew also loses an earlier setAccepting(false).
bool CupsDaemon::addQueue(bool makeDefault)
{
    const QString device = QStringLiteral("socket://127.0.0.1:%1").arg(device_.serverPort());
    if (!run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QString::fromLatin1(kQueue), QStringLiteral("-E"),
                                         QStringLiteral("-v"), device, QStringLiteral("-P"), kDriver,
                                         QStringLiteral("-o"), QStringLiteral("PageSize=A4")}))
        return false;
    return !makeDefault || run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QString::fromLatin1(kQueue)});
}

bool CupsDaemon::setDefault(bool isDefault)
{
    if (isDefault)
        return run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QString::fromLatin1(kQueue)});
    // A scheduler keeps a default once it has one; a queue made anew is none.
    return run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QString::fromLatin1(kQueue)}) && addQueue(false);
}

bool CupsDaemon::setAccepting(bool accepting)
{
    return run(accepting ? QStringLiteral("cupsaccept") : QStringLiteral("cupsreject"), {QString::fromLatin1(kQueue)});
}

// Counts the jobs of all queues and all users, finished ones included. A failed query gives -1,
// which is passed on.
int CupsDaemon::jobCount() const
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(count, jobs);
    return count;
}

// The newest job is the one with the highest id, whatever order the list comes in. With no jobs,
// or a job without a title, the result is empty.
QString CupsDaemon::lastJobTitle() const
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    const cups_job_t* last = nullptr;
    for (int i = 0; i < count; ++i)
        if (!last || jobs[i].id > last->id)
            last = &jobs[i];
    // The title is copied before cupsFreeJobs() releases the memory it points to.
    const QString title = last && last->title ? QString::fromUtf8(last->title) : QString();
    cupsFreeJobs(count, jobs);
    return title;
}

// Waiting has to run the event loop, since the handlers that fill received_ are called from it; a
// plain sleep would never see a document. One that has already arrived is returned at once, even
// with a timeout of 0.
QByteArray CupsDaemon::takeDocument(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (received_.isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    return received_.isEmpty() ? QByteArray() : received_.takeFirst();
}

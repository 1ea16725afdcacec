#include "print/default_printer.h"

#include <cups/cups.h>

#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include "print/printer_canvas.h"

namespace print {

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw PrintError(text.toStdString());
}

// Hands the spooled job to CUPS; the job is then the printer's.
void submit(const QString& printer, const QString& file, const QString& jobName, const QString& media)
{
    // A queue's instance ("queue/instance") prints on the queue itself.
    const QByteArray queue = printer.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray path = QFile::encodeName(file);
    const QByteArray title = jobName.toUtf8();
    cups_option_t* options = nullptr;
    int count = 0;
    if (!media.isEmpty())
        count = cupsAddOption("media", media.toUtf8().constData(), count, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.constData(), path.constData(), title.constData(),
                                   count, options);
    cupsFreeOptions(count, options);
    if (job == 0)
        fail(QStringLiteral("Принтер «%1» не принял задание: %2")
                 .arg(printer, QString::fromUtf8(cupsLastErrorString())));
}

}  // namespace

DefaultPrinter::DefaultPrinter() : info_(QPrinterInfo::defaultPrinter())
{
    if (info_.isNull())
        fail(QStringLiteral("Принтер по умолчанию не выбран. Установите принтер и сделайте его принтером по умолчанию"));
}

void DefaultPrinter::print(const QString& jobName, const std::function<void(Canvas&)>& draw) const
{
    QPrinter printer(info_, QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(jobName);

    const QTemporaryDir spool;
    if (!spool.isValid())
        fail(QStringLiteral("Не удалось создать файл задания печати: %1").arg(spool.errorString()));
    // Not a ".pdf" name: that would swap the printer's own engine for a
    // plain PDF writer without the printer's page and margins.
    const QString file = spool.filePath(QStringLiteral("job.spool"));
    printer.setOutputFileName(file);

    QPainter painter;
    if (!painter.begin(&printer))
        fail(QStringLiteral("Принтер «%1» не начал печать").arg(name()));
    try {
        PrinterCanvas canvas(printer, painter);
        draw(canvas);
    } catch (...) {
        painter.end();  // closes the spool file, which goes with its folder
        throw;
    }
    if (!painter.end())
        fail(QStringLiteral("Принтер «%1» не закончил задание").arg(name()));
    submit(name(), file, jobName, printer.pageLayout().pageSize().key());
}

}  // namespace print

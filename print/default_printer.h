// The system's default printer (CUPS) and one print job on it. A job's pages
// are spooled to a file and handed to the printer only once every page is
// drawn, so an error on the way prints nothing and leaves nothing open.
#pragma once

#include <QPrinterInfo>
#include <QString>
#include <functional>

namespace print {

class Canvas;

class DefaultPrinter {
public:
    // Throws PrintError when the system has no default printer.
    DefaultPrinter();

    QString name() const { return info_.printerName(); }

    // One portrait job named jobName. draw lays out its pages on the job's
    // canvas; when it throws, the job is dropped and the error goes on.
    // Throws PrintError when the job cannot begin or the printer refuses it.
    void print(const QString& jobName, const std::function<void(Canvas&)>& draw) const;

private:
    QPrinterInfo info_;
};

}  // namespace print

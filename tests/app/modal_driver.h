// Answers the modal boxes a window shows, one scripted step per box, from a
// timer inside the box's own event loop; records every box it saw.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

struct SeenBox {
    QString kind;     // "message box", "file dialog", "input box", other class names
    QString caption;
    QString text;
    QStringList buttons;  // object names, left to right
    QString defaultButton;
    QString escapeButton;
};

class ModalDriver : public QObject {
    Q_OBJECT
public:
    using Step = std::function<void(QWidget* box)>;

    // fallbackFile answers an unscripted file dialog so a start-up loop can end.
    explicit ModalDriver(QString fallbackFile = QString());
    ~ModalDriver() override;

    void then(Step step) { steps_.append(std::move(step)); }
    void thenPress(const QString& buttonName);  // a message box button by name ("OK", "Yes", ...)
    void thenChooseFile(const QString& path);   // names the file and presses Open
    void thenCancelFileDialog();                // presses Cancel

    const QList<SeenBox>& seen() const { return seen_; }
    void clearSeen() { seen_.clear(); }
    int pending() const { return int(steps_.size()); }
    QStringList unexpected() const { return unexpected_; }
    // "kind|caption|text" of every box seen, for compact comparisons.
    QStringList summary() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();

    QTimer timer_;
    QList<Step> steps_;
    QList<SeenBox> seen_;
    QStringList unexpected_;
    QPointer<QWidget> current_;
    QString fallbackFile_;
};

// Sends one key event per character (QTest::keyClicks refuses Cyrillic).
void typeText(QWidget* widget, const QString& text);
void pressKey(QWidget* widget, int key, const QString& text = QString());

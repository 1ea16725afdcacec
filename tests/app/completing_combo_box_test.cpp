// The drop-down lists' completion, key by key, as a user types.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "app/application.h"
#include "app/completing_combo_box.h"
#include "modal_driver.h"

namespace {

// The index column below counts positions in these lists from 0. No two names in kGroups share a
// first letter, so one key settles the match; kSorts has two that begin with Д, at 0 and 2, for
// the cases where a second key changes it.
const QStringList kGroups{"ИВТ-21", "ПМ-22", "ЭК-11", "ФИ-31", "Group A", "МО 41"};
const QStringList kSorts{"Дисциплина", "Преподователь", "День недели", "Время"};

// "\b" in a key string is Backspace.
void typeKeys(QWidget* w, const QString& keys)
{
    for (QChar c : keys) {
        // Backspace needs its own key code: typeText would send it as Qt::Key_unknown, since it is
        // neither a letter nor a digit.
        if (c == QLatin1Char('\b'))
            pressKey(w, Qt::Key_Backspace, QStringLiteral("\b"));
        else
            typeText(w, QString(c));
    }
}

}  // namespace

class CompletingComboBoxTest : public QObject {
    Q_OBJECT
private slots:
    void typing_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("startIndex");  // -1: empty text
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        // The completed tail, left selected so that the next key replaces it: after п the text is
        // ПМ-22 with М-22 selected.
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("changes");

        QTest::newRow("first letter completes") << kGroups << -1 << "п" << "ПМ-22" << "М-22" << 1 << 1;
        QTest::newRow("same item again fires nothing") << kGroups << -1 << "пм" << "ПМ-22" << "-22" << 1 << 1;
        QTest::newRow("whole name in lower case") << kGroups << -1 << "пм-22" << "ПМ-22" << "" << 1 << 1;
        QTest::newRow("latin, any case") << kGroups << -1 << "GROUP" << "Group A" << " A" << 4 << 1;
        QTest::newRow("no item: as typed, every key fires") << kGroups << -1 << "zq" << "zq" << "" << -1 << 2;
        // п fires as item 1 is picked, м keeps that item and stays silent, x matches nothing and
        // fires: two in all. The text keeps the completed item's capitals, ПМ, before the x.
        QTest::newRow("leaving the items") << kGroups << -1 << "пмx" << "ПМx" << "" << -1 << 2;
        // ПМ is still the start of ПМ-22, yet the index stays -1: deleting does not complete, or
        // the tail would come straight back.
        QTest::newRow("backspace fires too") << kGroups << -1 << "пмx\b" << "ПМ" << "" << -1 << 3;
        QTest::newRow("backspace on empty text") << kGroups << -1 << "\b" << "" << "" << -1 << 0;
        QTest::newRow("first of several matches") << kSorts << -1 << "д" << "Дисциплина" << "исциплина" << 0 << 1;
        // д picks item 0; е then replaces the selected tail, and Де fits only item 2, so both keys
        // fire.
        QTest::newRow("next key picks the next match") << kSorts << -1 << "де" << "День недели" << "нь недели" << 2
                                                       << 2;
        QTest::newRow("retyping the selected item") << kSorts << 0 << "д" << "Дисциплина" << "исциплина" << 0 << 0;
        QTest::newRow("typing over the selected item") << kSorts << 0 << "в" << "Время" << "ремя" << 3 << 1;
    }

    void typing()
    {
        QFETCH(QStringList, items);
        QFETCH(int, startIndex);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(int, index);
        QFETCH(int, changes);

        CompletingComboBox box;
        box.addItems(items);
        box.setCurrentIndex(startIndex);
        if (startIndex < 0)
            box.setEditText(QString());
        // With everything selected, the first key replaces the start text instead of adding to it;
        // this is how в turns Дисциплина into Время.
        box.lineEdit()->selectAll();
        // Attached after the setup, so it counts the keys' signals alone.
        QSignalSpy changed(&box, &CompletingComboBox::changed);

        typeKeys(&box, keys);

        QCOMPARE(box.currentText(), text);
        QCOMPARE(box.lineEdit()->selectedText(), selected);
        QCOMPARE(box.currentIndex(), index);
        QCOMPARE(changed.count(), changes);
    }

    void changesFromCodeFireNothing()
    {
        CompletingComboBox box;
        // Attached before the first change, unlike in typing, so that filling, selecting, setting
        // text and clearing are all covered.
        QSignalSpy changed(&box, &CompletingComboBox::changed);
        box.addItems(kGroups);
        box.setCurrentIndex(3);
        box.setEditText(QStringLiteral("Новая"));
        box.clear();
        QCOMPARE(changed.count(), 0);
    }

    void choiceFromTheListFires()
    {
        CompletingComboBox box;
        box.addItems(kSorts);
        box.setCurrentIndex(0);
        QSignalSpy changed(&box, &CompletingComboBox::changed);
        pressKey(&box, Qt::Key_Down);
        QCOMPARE(box.currentIndex(), 1);
        QCOMPARE(box.currentText(), kSorts[1]);
        QCOMPARE(changed.count(), 1);
    }

    void keyFilterSeesKeysFirst()
    {
        CompletingComboBox box;
        box.addItems(kSorts);
        box.setCurrentIndex(1);
        QString seen;
        // Returning true consumes the key. Here that is only carriage return, character 13, the
        // text sent with Return below.
        box.setKeyFilter([&](QChar key) {
            seen += key;
            return key == QChar(13);
        });
        QSignalSpy changed(&box, &CompletingComboBox::changed);
        pressKey(&box, Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(seen, QStringLiteral("\r"));
        QCOMPARE(box.currentText(), kSorts[1]);
        QCOMPARE(changed.count(), 0);
        box.lineEdit()->selectAll();
        typeText(&box, QStringLiteral("в"));
        QCOMPARE(seen, QStringLiteral("\rв"));
        QCOMPARE(box.currentText(), QStringLiteral("Время"));  // not consumed: completed as usual
    }

    void enterNeverAddsAnItem()
    {
        CompletingComboBox box;
        box.addItems(kGroups);
        box.setEditText(QString());
        typeText(&box, QStringLiteral("xyz"));
        // An editable QComboBox by default adds unknown text to its items on Return, so the count
        // has to be checked after this key.
        pressKey(&box, Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(box.count(), kGroups.size());
        QCOMPARE(box.currentText(), QStringLiteral("xyz"));
        QCOMPARE(box.currentIndex(), -1);
    }

    void fullBoxRefusesMore()
    {
        CompletingComboBox box;
        box.lineEdit()->setMaxLength(3);
        QSignalSpy changed(&box, &CompletingComboBox::changed);
        // The box has no items, so each accepted letter is a change; the fourth exceeds the limit
        // and must neither alter the text nor fire.
        typeText(&box, QStringLiteral("abcd"));
        QCOMPARE(box.currentText(), QStringLiteral("abc"));
        QCOMPARE(changed.count(), 3);
    }
};

int main(int argc, char** argv)
{
    timetable::Application app(argc, argv);
    CompletingComboBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "completing_combo_box_test.moc"

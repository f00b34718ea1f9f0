#pragma once
// What the setup window's tests do as a user: type into a grid's cell, and
// answer the next question box after noting what it showed.

#include "platform/ui/StringGrid.h"

#include <QApplication>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// Clicks the cell, types the text (the first key opens the cell's editor, the
// rest goes into it), then presses `end` in the editor (Key_unknown: none).
inline void TypeIntoCell(lv::StringGrid* g, int col, int row, const QString& text, Qt::Key end = Qt::Key_Return)
{
    const QModelIndex cell = g->model()->index(row - 1, col);
    g->scrollTo(cell);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(cell).center());
    QTest::keyClicks(g, text.left(1));
    QWidget* editor = g->indexWidget(cell);
    ASSERT_TRUE(editor) << "typing opens the cell's editor";
    QTest::keyClicks(editor, text.mid(1));
    if (end != Qt::Key_unknown)
        QTest::keyClick(editor, end);
    // Enter writes the cell once the event loop runs, as it does between a user's keys.
    QCoreApplication::processEvents();
}

// The first data row whose first cell reads `name`; -1 for none.
inline int RowNamed(const lv::StringGrid* g, const QString& name)
{
    for (int r = 1; r < g->rowCount(); ++r) {
        if (g->cells(0, r) == name)
            return r;
    }
    return -1;
}

// A double click on the cell as the system sends it: press, release, double click, release.
inline void DoubleClickCell(lv::StringGrid* g, const QModelIndex& cell)
{
    const QPoint at = g->visualRect(cell).center();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
}

// What a question box showed, and how it was answered.
struct TBoxSeen {
    QString Text;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
};

// The next question box: noted, then `answer` presses a key or clicks a button in it.
inline void AnswerNextBox(TBoxSeen* seen, std::function<void(QMessageBox*)> answer, int tries = 200)
{
    QTimer::singleShot(10, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (tries > 0)
                AnswerNextBox(seen, answer, tries - 1);
            return;
        }
        seen->Text = box->text();
        seen->Buttons = box->standardButtons();
        seen->Default = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        answer(box);
    });
}

inline void PressEnter(QMessageBox* box)
{
    QTest::keyClick(box, Qt::Key_Return);
}

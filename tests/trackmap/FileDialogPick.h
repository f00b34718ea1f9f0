#pragma once
// A user at the next open-file dialog: waits until the dialog lists the file
// `name` in the folder it shows, notes what the dialog offers, clicks the file
// and then "Open". It checks on a timer of its own, so it acts whichever event
// loop (the dialog's own, a test's wait) is running when the dialog comes up.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/WaitFor.h"

class TFileDialogPick : public QObject {
public:
    explicit TFileDialogPick(QString name) : m_name(std::move(name))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(20);
        m_since.start();
    }

    // What the dialog showed: its title, its file types and the names it listed
    // under the first type.
    QString Title;
    QStringList Types;
    QStringList Listed;
    // The file was clicked and "Open" pressed.
    bool Picked = false;

private:
    static QFileDialog* openDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // The view the dialog shows its files in (list or details).
    static QAbstractItemView* fileView(QFileDialog* dialog)
    {
        for (const char* name : {"treeView", "listView"}) {
            auto* view = dialog->findChild<QAbstractItemView*>(QString::fromLatin1(name));
            if (view && view->isVisible())
                return view;
        }
        return nullptr;
    }

    void look()
    {
        QFileDialog* dialog = openDialog();
        QAbstractItemView* view = dialog ? fileView(dialog) : nullptr;
        if (!view)
            return;
        Title = dialog->windowTitle();
        Types.clear();
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count(); ++i)
                Types << types->itemText(i);
        }
        // The folder is read on a thread of the dialog's: the names come in as they are found.
        const QModelIndex root = view->rootIndex();
        QStringList listed;
        QModelIndex file;
        for (int r = 0; r < view->model()->rowCount(root); ++r) {
            const QModelIndex at = view->model()->index(r, 0, root);
            listed << at.data().toString();
            if (listed.back() == m_name)
                file = at;
        }
        if (!file.isValid()) {
            // Never listed: the dialog is cancelled once the hang guard of a wait is reached.
            if (m_since.elapsed() > lvtest::kWaitLimitMs) {
                m_timer.stop();
                Listed = listed;
                dialog->reject();
            }
            return;
        }
        m_timer.stop();
        Listed = listed;
        view->scrollTo(file);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(file).center());
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!open || !open->isEnabled()) {
            dialog->reject();
            return;
        }
        Picked = true;
        QTest::mouseClick(open, Qt::LeftButton);
    }

    QString m_name;
    QTimer m_timer;
    QElapsedTimer m_since;
};

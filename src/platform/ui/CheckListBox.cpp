/*
 * Fills a list widget with checkable text rows and reads or sets their marks by row number; the
 * items themselves hold the text and the check state, so no second record has to be kept in step.
 */
#include "platform/ui/CheckListBox.h"

namespace lv {

CheckListBox::CheckListBox(QWidget* parent)
    : QListWidget(parent)
{
}

void CheckListBox::addCheckItem(const QString& text, bool checked)
{
    auto* item = new QListWidgetItem(text, this);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CheckListBox::setCheckItems(const QStringList& texts)
{
    clear();
    for (const QString& t : texts)
        addCheckItem(t);
}

QStringList CheckListBox::itemTexts() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << item(i)->text();
    return out;
}

bool CheckListBox::isChecked(int index) const
{
    // item() gives null for a row outside the list, which reads as unchecked.
    const QListWidgetItem* it = item(index);
    return it && it->checkState() == Qt::Checked;
}

void CheckListBox::setChecked(int index, bool checked)
{
    if (QListWidgetItem* it = item(index))
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

} // namespace lv

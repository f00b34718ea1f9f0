/*
 * Builds one radio button per item and uses the item's index as the button's id in an exclusive
 * button group. The group alone holds the selection, so reading and setting the index go through
 * it. A click and a call from code end in the same signal.
 */
#include "platform/ui/RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lv {

RadioGroup::RadioGroup(QWidget* parent)
    : QGroupBox(parent)
    , m_group(new QButtonGroup(this))
    , m_layout(new QVBoxLayout(this))
{
    m_group->setExclusive(true);
    // A change of selection toggles two buttons, the old one off and the new one on; passing on
    // just the second gives one signal per change.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            Q_EMIT itemIndexChanged(itemIndex());
    });
}

RadioGroup::RadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : RadioGroup(parent)
{
    setTitle(title);
    setItems(items);
}

void RadioGroup::setItems(const QStringList& items)
{
    // The selection goes with the old buttons, so the index is -1 afterwards.
    const auto old = m_group->buttons();
    for (QAbstractButton* b : old) {
        m_group->removeButton(b);
        delete b;
    }
    m_items = items;
    // The buttons stay unnamed: they belong to the group, not to the window.
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items.at(i), this);
        m_group->addButton(b, i);
        m_layout->addWidget(b);
    }
}

int RadioGroup::itemIndex() const
{
    // The group answers -1 when no button is checked, which is also the value for no selection
    // here.
    return m_group->checkedId();
}

bool RadioGroup::setItemIndex(int index)
{
    if (index < -1 || index >= m_items.size())
        return false;
    if (index == itemIndex())
        return true;
    if (index == -1) {
        // An exclusive group cannot uncheck its last button by itself.
        m_group->setExclusive(false);
        if (QAbstractButton* b = m_group->checkedButton())
            b->setChecked(false);
        m_group->setExclusive(true);
        // Sent by hand, because the handler in the constructor ignores buttons being switched off.
        Q_EMIT itemIndexChanged(-1);
        return true;
    }
    m_group->button(index)->setChecked(true);
    return true;
}

} // namespace lv

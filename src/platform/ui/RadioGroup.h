#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QVBoxLayout;

namespace lv {

// A titled group of radio buttons with one selected item index (−1 for none).
class RadioGroup : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex NOTIFY itemIndexChanged)

public:
    explicit RadioGroup(QWidget* parent = nullptr);
    RadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    QStringList items() const { return m_items; }
    int count() const { return m_items.size(); }

    int itemIndex() const;
    // Out of range is refused (false) and leaves the selection as it is.
    bool setItemIndex(int index);

Q_SIGNALS:
    void itemIndexChanged(int index);

private:
    QStringList m_items;
    QButtonGroup* m_group;
    QVBoxLayout* m_layout;
};

} // namespace lv

#pragma once

#include <QListWidget>

namespace lv {

// A list of texts, each with a check box.
class CheckListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit CheckListBox(QWidget* parent = nullptr);

    void addCheckItem(const QString& text, bool checked = false);
    void setCheckItems(const QStringList& texts);
    QStringList itemTexts() const;
    bool isChecked(int index) const;
    void setChecked(int index, bool checked);
};

} // namespace lv

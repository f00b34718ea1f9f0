#pragma once
// The graph window's menu logic as data: which items a chart type shows, and
// the window caption each chart type sets.

#include <QString>

#include <functional>
#include <span>

namespace graph {

// The items the chart types show or hide after a selection.
std::span<const char* const> TypeManagedItems();

// The chart type items, in menu order.
std::span<const char* const> ChartTypeItems();

// After a selection: for each managed item, whether it shows, or, for an item
// the type leaves alone, nothing. `checked` reads the menu; `sender` is the
// clicked item's name (empty for none).
struct TShownItem {
    const char* Name;
    bool Shown;
};
std::vector<TShownItem> ItemsShownForType(const std::function<bool(const char*)>& checked, const QString& sender);

// The window caption a chart type sets on selection; empty: the caption stays.
QString CaptionForType(const QString& typeItem);

} // namespace graph

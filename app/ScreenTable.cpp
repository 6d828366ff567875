/*
 * Answers two questions about the screen table: its sidebar order and the row of an id.
 */
#include "app/ScreenTable.h"

#include <algorithm>

const std::vector<const ScreenInfo*>& screensInSidebarOrder()
{
    static const std::vector<const ScreenInfo*> rows = []
    {
        std::vector<const ScreenInfo*> v;
        // Stores addresses, so the table must not grow or move afterwards.
        for (auto& row : screenTable())
            v.push_back (&row);
        // Equal positions keep their table order.
        std::stable_sort (v.begin(), v.end(),
                          [] (auto* a, auto* b) { return a->sidebarPosition < b->sidebarPosition; });
        return v;
    }();
    return rows;
}

const ScreenInfo* findScreen (const juce::String& id)
{
    for (auto& row : screenTable())
        if (id == row.id)
            return &row;
    return nullptr;
}

/*
 * Gives the selected item's text; an index outside the list, -1 included, gives empty text.
 */
#include "ControlState.h"

#include <cstddef>

String::String ComboBoxState::text() const
{
    if (itemIndex < 0 || itemIndex >= static_cast<int32_t>(items.size()))
        return String::String();
    return items[static_cast<std::size_t>(itemIndex)];
}

// A growable array of item pointers that may own its items.
#pragma once

#include <cstdint>
#include <cstring>

// Holds pointers to items, not the items themselves. While ownsItems is true, the destructor
// deletes every held item, so each one must come from new and be added once.
template <class Item>
class VectorTemplate {
public:
    VectorTemplate() : capacity(16), ownsItems(true), count(0), items(new Item*[16]) {}
    ~VectorTemplate()
    {
        if (ownsItems)
            for (int32_t i = 0; i < count; ++i)
                delete items[i];
        delete[] items;
        count = 0;
        capacity = 0;
    }
    VectorTemplate(const VectorTemplate&) = delete;
    VectorTemplate& operator=(const VectorTemplate&) = delete;

    VectorTemplate& add(Item* item)
    {
        // A full array doubles, 16 to 32 to 64. The pointers are moved with memcpy and the old
        // array is freed.
        if (count == capacity) {
            Item** grown = new Item*[capacity * 2];
            std::memcpy(grown, items, sizeof(Item*) * static_cast<size_t>(count));
            delete[] items;
            items = grown;
            capacity *= 2;
        }
        items[count++] = item;
        return *this;
    }

    int32_t capacity;
    bool ownsItems;
    int32_t count;
    Item** items;
};

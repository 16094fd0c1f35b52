/*
 * Tests VectorTemplate through its public fields (items, count, capacity, ownsItems) and its
 * chaining add. Growth is checked step by step, from the sixteen starting slots through each
 * doubling, with pointer identity and values compared after every step. Ownership is checked with
 * Tracked, which appends its id to a shared list when destroyed, so the list can be read after the
 * vector's scope ends. An owning vector must destroy its items in index order, and a non-owning
 * one must destroy none.
 */
#include "Vectortemplate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the order in which items are destroyed.
struct Tracked {
    // destroyed is held by reference, so the list must outlive every Tracked; each test declares
    // it before the vector and the items.
    Tracked(int id, std::vector<int>& destroyed) : id(id), destroyed(destroyed) {}
    ~Tracked() { destroyed.push_back(id); }
    int id;
    std::vector<int>& destroyed;
};

} // namespace

TEST(VectorTemplateTest, StartsEmptyWithSixteenSlotsAndOwnership)
{
    VectorTemplate<int> vector;
    EXPECT_EQ(vector.capacity, 16);
    EXPECT_EQ(vector.count, 0);
    EXPECT_TRUE(vector.ownsItems);
    EXPECT_NE(vector.items, nullptr);
}

TEST(VectorTemplateTest, AddAppendsAndReturnsTheVector)
{
    VectorTemplate<int> vector;
    int* first = new int(1);
    int* second = new int(2);
    // Comparing addresses shows that add returns the vector itself rather than a copy, so calls
    // can be chained.
    EXPECT_EQ(&vector.add(first).add(second), &vector);
    ASSERT_EQ(vector.count, 2);
    EXPECT_EQ(vector.items[0], first);
    EXPECT_EQ(vector.items[1], second);
}

TEST(VectorTemplateTest, CapacityDoublesWhenFullAndKeepsTheOrder)
{
    VectorTemplate<int> vector;
    std::vector<int*> added;
    const struct {
        int itemsAfter;
        int capacity;
    } steps[] = {{16, 16}, {17, 32}, {32, 32}, {33, 64}, {65, 128}, {200, 256}};
    for (const auto& step : steps) {
        while (vector.count < step.itemsAfter) {
            // Each int holds its own index, so the checks below cover both pointer identity and
            // the values across every reallocation.
            added.push_back(new int(vector.count));
            vector.add(added.back());
        }
        SCOPED_TRACE(step.itemsAfter);
        EXPECT_EQ(vector.capacity, step.capacity);
        ASSERT_EQ(vector.count, step.itemsAfter);
        for (int i = 0; i < vector.count; ++i) {
            ASSERT_EQ(vector.items[i], added[static_cast<size_t>(i)]);
            ASSERT_EQ(*vector.items[i], i);
        }
    }
}

TEST(VectorTemplateTest, DestroysItsItemsInIndexOrderWhenItOwnsThem)
{
    std::vector<int> destroyed;
    {
        VectorTemplate<Tracked> vector;
        for (int id = 0; id < 20; ++id)
            vector.add(new Tracked(id, destroyed));
        // The null entry at the end adds no id, so the expected list holds only the twenty real
        // items.
        vector.add(nullptr);
        EXPECT_TRUE(destroyed.empty());
    }
    std::vector<int> expected;
    for (int id = 0; id < 20; ++id)
        expected.push_back(id);
    EXPECT_EQ(destroyed, expected);
}

TEST(VectorTemplateTest, LeavesItsItemsAloneWhenItDoesNotOwnThem)
{
    std::vector<int> destroyed;
    Tracked first(1, destroyed);
    Tracked second(2, destroyed);
    {
        VectorTemplate<Tracked> vector;
        // Cleared before any add: these items live on the stack and were not made by new.
        vector.ownsItems = false;
        vector.add(&first).add(&second);
    }
    EXPECT_TRUE(destroyed.empty());
}

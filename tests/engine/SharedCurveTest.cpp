/*
 * Checks the copy-on-write behaviour of SharedCurve from two sides: a table of mutations applied
 * to a copy that shares its values, then reads and a sole holder's write, followed by address
 * comparisons.
 */
#include <gtest/gtest.h>

#include "engine/SharedCurve.h"

#include <functional>

// Every way of changing a curve changes only the holder that makes the change: the values another holder
// shares stay as they were.
TEST (SharedCurve, AChangeByOneHolderNeverReachesAnother)
{
    const std::vector<float> values{1.0f, 2.0f, 3.0f, 4.0f};
    struct Change
    {
        const char* name;
        std::function<void (SharedCurve&)> apply;
        std::vector<float> expected;
    };
    // Each row starts again from 1, 2, 3, 4 and lists the whole curve expected afterwards, so
    // resize (2) must leave 1, 2.
    const Change changes[] = {
        {"element", [] (SharedCurve& c) { c[1] = 9.0f; }, {1.0f, 9.0f, 3.0f, 4.0f}},
        {"data", [] (SharedCurve& c) { c.data()[0] = 9.0f; }, {9.0f, 2.0f, 3.0f, 4.0f}},
        {"edit", [] (SharedCurve& c) { c.edit().back() = 9.0f; }, {1.0f, 2.0f, 3.0f, 9.0f}},
        {"push_back", [] (SharedCurve& c) { c.push_back (5.0f); }, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}},
        {"resize", [] (SharedCurve& c) { c.resize (2); }, {1.0f, 2.0f}},
        {"assign", [] (SharedCurve& c) { c.assign (3, 0.5f); }, {0.5f, 0.5f, 0.5f}},
        {"clear", [] (SharedCurve& c) { c.clear(); }, {}},
        {"new values", [] (SharedCurve& c) { c = std::vector<float>{7.0f}; }, {7.0f}},
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        const SharedCurve original (values);
        SharedCurve copy = original;
        // Without sharing at the start, the checks below would pass even for a plain deep copy.
        ASSERT_TRUE (copy.sharesWith (original));
        change.apply (copy);
        EXPECT_EQ (copy, change.expected);
        EXPECT_EQ (original, values);
        // An emptied copy, as after "clear", passes whatever sharesWith reports.
        EXPECT_FALSE (copy.sharesWith (original) && !copy.empty());
    }
}

// Reading, copying and converting to a vector reference never copy the values; the only holder changes them
// in place.
TEST (SharedCurve, ReadingNeverCopiesAndTheOnlyHolderChangesInPlace)
{
    SharedCurve a (std::vector<float> (1000, 1.0f));
    const SharedCurve b = a;
    const std::vector<float>& viewOfA = a;
    const std::vector<float>& viewOfB = b;
    EXPECT_EQ (&viewOfA, &viewOfB);
    // std::as_const picks the read-only data(); the writable one would separate a from b.
    EXPECT_EQ (std::as_const (a).data(), b.data());
    float sum = 0.0f;
    for (float v : a)
        sum += v;
    EXPECT_EQ (sum, 1000.0f);
    // Checked after the loop, so iterating a non-const curve must not detach it either.
    EXPECT_TRUE (a.sharesWith (b));

    SharedCurve only (std::vector<float> (10, 0.0f));
    // Taken before the write, so a reallocation would show as a different address.
    const float* before = std::as_const (only).data();
    only[3] = 1.0f;
    EXPECT_EQ (std::as_const (only).data(), before);
    EXPECT_EQ (only[3], 1.0f);

    const SharedCurve none;
    EXPECT_TRUE (none.empty());
    EXPECT_EQ (none.size(), 0u);
    EXPECT_EQ (none, std::vector<float>{});
}

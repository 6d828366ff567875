#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

/** A curve of floats (a spectrum, a phase response, an impulse response) that any number of holders share.

    It behaves as a value: copying one copies a pointer, and every holder sees the same values until it
    changes its own, which first gives it a copy of its own (copy on write), so that a change never reaches
    another holder. Reading never copies. A curve a screen keeps for a long time costs its memory once,
    however many screens and records hold it.

    It converts to a const std::vector<float>& for the functions that read curves, and is made from a
    std::vector<float> (moved in, or copied).
*/
class SharedCurve
{
public:
    using value_type = float;
    using size_type = std::size_t;
    using const_iterator = std::vector<float>::const_iterator;

    SharedCurve() = default;
    SharedCurve (std::vector<float> values)
        : curve (values.empty() ? nullptr : std::make_shared<std::vector<float>> (std::move (values)))
    {
    }
    SharedCurve (std::initializer_list<float> values) : SharedCurve (std::vector<float> (values)) {}
    SharedCurve (size_type count, float value) : SharedCurve (std::vector<float> (count, value)) {}

    //==============================================================================
    const std::vector<float>& values() const noexcept { return curve != nullptr ? *curve : noValues(); }
    operator const std::vector<float>&() const noexcept { return values(); }

    size_type size() const noexcept { return values().size(); }
    bool empty() const noexcept { return curve == nullptr || curve->empty(); }
    const float* data() const noexcept { return values().data(); }
    const float& operator[] (size_type i) const noexcept { return values()[i]; }
    const float& front() const noexcept { return values().front(); }
    const float& back() const noexcept { return values().back(); }
    const_iterator begin() const noexcept { return values().begin(); }
    const_iterator end() const noexcept { return values().end(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    /** True when both hold the very same values in memory (not merely equal ones). */
    bool sharesWith (const SharedCurve& other) const noexcept { return curve == other.curve; }

    //==============================================================================
    // Changes: each first makes the values this holder's own when another holder shares them.

    /** The values, for changing them in place. */
    std::vector<float>& edit()
    {
        if (curve == nullptr || curve.use_count() > 1)
            curve = std::make_shared<std::vector<float>> (values());
        return *curve;
    }
    float& operator[] (size_type i) { return edit()[i]; }
    float* data() { return edit().data(); }
    void push_back (float value) { edit().push_back (value); }
    void resize (size_type count) { edit().resize (count); }
    void resize (size_type count, float value) { edit().resize (count, value); }
    void assign (size_type count, float value) { *this = SharedCurve (count, value); }
    template <typename Iterator> void assign (Iterator first, Iterator last)
    {
        *this = SharedCurve (std::vector<float> (first, last));
    }
    void reserve (size_type count) { edit().reserve (count); }
    void clear() noexcept { curve.reset(); }

    friend bool operator== (const SharedCurve& a, const SharedCurve& b) { return a.values() == b.values(); }
    friend bool operator== (const SharedCurve& a, const std::vector<float>& b) { return a.values() == b; }

private:
    static const std::vector<float>& noValues() noexcept
    {
        static const std::vector<float> none;
        return none;
    }

    /** Only edit() hands out the values for changing, and only to the one holder. */
    std::shared_ptr<std::vector<float>> curve; // null: no values
};

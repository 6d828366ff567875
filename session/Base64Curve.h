#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A list of floats held in a juce::var, which JsonWriter writes as the Base64 text of its bytes (what
    Base64Codec::encodeToString gives) straight into the file's text, without making the text first.

    It refers to the list, which must outlive the var: it is meant for a tree that is written at once. */
class Base64Curve : public juce::ReferenceCountedObject
{
public:
    explicit Base64Curve (const std::vector<float>& valuesToWrite) : values (valuesToWrite) {}

    /** A var holding the list; an empty list gives the empty text, as a var of that text. */
    static juce::var wrap (const std::vector<float>& values)
    {
        if (values.empty())
            return juce::String();
        return juce::var (new Base64Curve (values));
    }

    const void* data() const noexcept { return values.data(); }
    size_t numBytes() const noexcept { return values.size() * sizeof (float); }

private:
    const std::vector<float>& values;
};

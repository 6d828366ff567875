#pragma once

#include <juce_core/juce_core.h>

/** The one reader of numbers written as text in the program's files (settings, microphone calibration,
    session, scene), and the writer of the numbers the screens print.

    It reads what JUCE's String::getDoubleValue and getIntValue read (white space and a '+' skipped, the
    number at the start of the text, "inf" and "nan" included, 0 when none starts it), but never overflows:
   JUCE's readers keep the exponent in an int, so "1e4294967299" is undefined behaviour there. Here a number
    too large for its type reads as out of range, with a double value of plus or minus infinity (or plus
    or minus zero when it is too small), and an integer value of 0.
*/
struct NumberText
{
    enum class Status
    {
        noNumber,  ///< the text does not start with a number; the value is 0
        ok,        ///< the value is the number read
        outOfRange ///< a number that does not fit the type
    };

    template <typename Number> struct Reading
    {
        Number value{};
        Status status = Status::noNumber;

        bool found() const noexcept { return status != Status::noNumber; }
    };

    /** The decimal number at the start of a text (fraction and exponent allowed, or "inf" or "nan"). */
    static Reading<double> leadingDouble (const juce::String& text);

    /** The whole number at the start of a text (digits only, as JUCE's getIntValue reads it). */
    static Reading<long long> leadingInteger (const juce::String& text);

    /** The hexadecimal digits of a text as a 32-bit value (other characters skipped, the last eight digits
        kept), as JUCE's getHexValue32 reads it but without shifting a signed value. */
    static juce::uint32 hexValue32 (const juce::String& text) noexcept;

    /** A JSON value as a number: numbers and booleans as they are, a text through leadingDouble (0 when
        it holds none), anything else 0. */
    static double fromVar (const juce::var& value);

    /** A JSON value as a flag: booleans as they are, numbers unless 0, a text when its whole number is
        not 0 or it reads "true" (as JUCE's var does it), anything else false. */
    static bool flagFromVar (const juce::var& value);

    /** A measured value with as many decimals as it holds: exactly `decimals` of them, and a whole number
        (rounded) for 0, where JUCE's juce::String (value, 0), like juce::String (value), prints every digit
        of the float ("99.9768", "414.359"). "-" for a value that is not finite. */
    static juce::String fixed (double value, int decimals);

    /** A value in the string class's default form, as juce::String (value) prints it: general notation with
        up to six significant digits and no trailing zeros ("17.3482", "12", "414.359", "1.23457e+06"); "-"
        for a value that is not finite. */
    static juce::String general (double value);
};

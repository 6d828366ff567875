/*
 * Words the advice for an undecided polarity, choosing by SNR between response shape and noise.
 */
#include "engine/PolarityAdvice.h"

namespace PolarityAdvice
{
namespace
{
    // The cast is needed because C++20 makes u8 literals char8_t.
    juce::String utf8 (const char8_t* text)
    {
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
    }
} // namespace

juce::String unclearPeak()
{
    return utf8 (u8"첫 피크가 뚜렷하지 않아 판정할 수 없습니다(하이패스가 걸린 유닛에서 흔함). "
                 u8"출력을 올려도 달라지지 않습니다.");
}

juce::String checkWithNeighbour()
{
    return utf8 (u8"Crossover Align에서 이웃 유닛과 함께 'Auto Align'을 눌러 합이 커지는 극성을 확인하세요.");
}

juce::String undecidedReason (float snrDb)
{
    // Exactly 20 dB already gets the shape advice.
    if (isPeakUnclear (snrDb))
        return unclearPeak() + " " + checkWithNeighbour();
    return utf8 (u8"신호가 잡음에 묻혀 판정할 수 없습니다. 출력을 올리거나 소음을 줄이고 다시 측정하세요.");
}
} // namespace PolarityAdvice

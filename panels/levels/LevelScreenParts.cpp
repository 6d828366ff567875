/*
 * Turns device outputs and levels into what the level screens show: box ids, texts, bar lengths
 * and button colours. The functions keep no state of their own.
 */
#include "panels/levels/LevelScreenParts.h"

namespace levelscreen
{
void fillOutputBox (juce::ComboBox& box)
{
    box.addItem ("Out: All", 1);
    for (int n = 1; n <= 8; ++n)
        box.addItem ("Out: " + juce::String (n), n + 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setTooltip (
        juce::String::fromUTF8 ("테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\n"
                                "All = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n"
                                "채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."));
}

int outputForId (int id)
{
    return id >= 2 ? id - 2 : -1;
}

// Inverse of outputForId() for ids 1 to 9: output 3 gives id 5, which reads "Out: 4", and id 5
// gives output 3 again.
int idForOutput (int output)
{
    return output < 0 ? 1 : output + 2;
}

juce::String outputNotEnabledText (int output)
{
    return juce::String::fromUTF8 ("출력 ") + juce::String (output + 1) +
           juce::String::fromUTF8 (
               "이(가) 장치에서 켜져 있지 않아 소리가 나지 않습니다. Device 화면에서 켜세요.");
}

void styleRowPlayButton (juce::TextButton& button, bool isPlaying)
{
    // Red is set for both toggle states, so the look does not depend on whether the click has
    // already flipped the button.
    if (isPlaying)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffff453a));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff453a));
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }
    else
    {
        button.setClickingTogglesState (true);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1e8638));
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff70df8b));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff30d158));
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }
    button.repaint();
}

juce::String levelText (float db)
{
    // The threshold lies just above -120, the level a row starts with, so an unmeasured row reads
    // "--".
    return db <= -119.0f ? juce::String ("--") : juce::String (db, 1);
}

float levelFraction (float db)
{
    // -60 dB gives 0, -30 dB gives 0.5 and 0 dB gives 1; levels outside that range are clamped.
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}
} // namespace levelscreen

/*
 * Fills a row of sweep controls and lays them out from left to right. The constructor gives the
 * combo boxes their items and starting choices without notifying listeners. Item ids start at 1
 * because JUCE keeps 0 for "nothing selected", and getLengthMs turns the length box's id into
 * milliseconds by its position in a table. resized cuts cells off a shrinking rectangle, so the
 * order of its calls is the order on screen.
 */
#include "panels/timephase/SweepToolbar.h"

namespace
{
juce::String joinLines (std::initializer_list<const char8_t*> lines)
{
    juce::StringArray parts;
    for (auto* line : lines)
        parts.add (juce::String::fromUTF8 (reinterpret_cast<const char*> (line)));
    return parts.joinIntoString ("\n");
}
} // namespace

SweepToolbar::SweepToolbar()
{
    lengthBox.addItemList ({"0.5 sec", "1 sec", "2 sec", "4 sec"}, 1);
    lengthBox.setSelectedId (2, juce::dontSendNotification);

    smoothingBox.addItemList ({"1/48 oct", "1/12 oct", "1/6 oct", "1/3 oct", "1/1 oct", "None"}, 1);
    smoothingBox.setSelectedId (3, juce::dontSendNotification);

    phaseModeBox.addItem (juce::String::fromUTF8 (reinterpret_cast<const char*> (u8"위상: 도달시간 제거")),
                          1);
    phaseModeBox.addItem (juce::String::fromUTF8 (reinterpret_cast<const char*> (u8"위상: 원본")), 2);
    phaseModeBox.setSelectedId (1, juce::dontSendNotification);
    phaseModeBox.setTooltip (joinLines (
        {u8"도달시간 제거: 유닛이 멀리 있어서 생기는 위상 회전을 빼고, 그 유닛 자체의 위상만 봅니다.",
         u8"원본: 잰 그대로. 지연이 있으면 1/지연 Hz마다 한 바퀴씩 돌기 때문에 고역으로 갈수록 "
         u8"촘촘해집니다."}));

    outputBox.addItem ("Out: All", 1);
    // Id 1 is taken by "Out: All", so output i has the id i + 1: output 3 is id 4. Code that reads
    // the choice has to subtract 1 again.
    for (int i = 1; i <= 8; ++i)
        outputBox.addItem ("Out: " + juce::String (i), i + 1);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.setTooltip (joinLines ({u8"테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.",
                                      u8"All = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.",
                                      u8"채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."}));

    zeroOffsetLabel.setText ("Zero Offset:", juce::dontSendNotification);
    zeroOffsetLabel.setColour (juce::Label::textColourId, juce::Colour (0xff4a6a90));
    zeroOffsetSlider.setRange (-2000.0, 2000.0, 0.1);
    zeroOffsetSlider.setValue (0.0, juce::dontSendNotification);
    zeroOffsetSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &resetButton, &calibrateButton, &lengthBox, &smoothingBox, &phaseModeBox, &outputBox,
             &zeroOffsetLabel, &zeroOffsetSlider, &autoButton, &zeroButton})
        addAndMakeVisible (c);
}

int SweepToolbar::getLengthMs() const
{
    // The order has to match the items of lengthBox: id 2, "1 sec", reads index 1 and gives 1000.
    // With nothing selected the id is 0, which the limit raises to 1, giving 500.
    static constexpr int lengthsMs[] = {500, 1000, 2000, 4000};
    return lengthsMs[juce::jlimit (1, 4, lengthBox.getSelectedId()) - 1];
}

void SweepToolbar::resized()
{
    auto top = getLocalBounds();
    auto cell = [&top] (juce::Component* c, int width)
    {
        // In a window too narrow for the row, the last cells shrink to what is left, down to
        // nothing.
        auto r = top.removeFromLeft (std::min (width, top.getWidth()));
        if (c != nullptr)
            c->setBounds (r.reduced (1));
    };
    cell (&resetButton, 60);
    cell (nullptr, 4);
    cell (&calibrateButton, 120);
    cell (nullptr, 8);
    cell (&lengthBox, 80);
    cell (&smoothingBox, 90);
    cell (&phaseModeBox, 150);
    cell (nullptr, 4);
    cell (&outputBox, 96);
    cell (nullptr, 8);
    cell (&zeroOffsetLabel, 80);
    // The slider gives way in a narrow window, so that "Auto" and "0" always keep their room.
    auto sliderArea = top.removeFromLeft (juce::jlimit (0, 120, top.getWidth() - 80));
    // With 150 pixels left after the label, the slider takes 70 and these two buttons the other
    // 80.
    cell (&autoButton, 50);
    cell (&zeroButton, 30);
    zeroOffsetSlider.setBounds (sliderArea.reduced (1));
    // Its number box only where there is room for it; otherwise the value shows while it is dragged.
    const bool roomForBox = sliderArea.getWidth() >= 100;
    zeroOffsetSlider.setTextBoxStyle (roomForBox ? juce::Slider::TextBoxLeft : juce::Slider::NoTextBox, false, 60,
                                      20);
    zeroOffsetSlider.setPopupDisplayEnabled (!roomForBox, !roomForBox, nullptr);
}

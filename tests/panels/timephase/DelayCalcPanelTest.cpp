/*
 * Checks the delay table as a user sees it: the tests move sliders and the reference box, then
 * read the CSV text, the row labels and their colours. All expected delays follow from (reference
 * distance - row distance) / speed of sound, with the speed taken from the temperature. Changes
 * are sent synchronously, so the panel has recalculated by the time a helper returns.
 */
#include "panels/timephase/DelayCalcPanel.h"

#include "engine/AudioEngine.h"
#include "tests/TestSupport.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct DelayCalcFixture : ::testing::Test
{
    AudioEngine engine;
    DelayCalcPanel panel{engine};

    // Returns a reference into the panel's own rows, so callers read live values. An unknown name
    // throws, which GoogleTest reports as a failure of the test.
    DelayRow& row (const juce::String& name)
    {
        for (auto& r : panel.rows)
            if (r.name == name)
                return r;
        throw std::runtime_error ("no such row");
    }

    void setDistance (const juce::String& name, double cm)
    {
        row (name).slider->setValue (cm, juce::sendNotificationSync);
    }
    void setReference (const juce::String& name)
    {
        // Item ids are the channel's index plus one, because JUCE keeps id 0 for "nothing
        // selected".
        panel.referenceCombo.setSelectedId (delayCalcChannels().indexOf (name) + 1,
                                            juce::sendNotificationSync);
    }
    // The warning has no label of its own; it is appended to the speed of sound.
    bool warns() const { return panel.speedLabel.getText().contains ("pick the furthest channel as Ref"); }
    juce::Colour resultColour (const juce::String& name)
    {
        return row (name).resultLabel->findColour (juce::Label::textColourId);
    }
};
} // namespace

TEST_F (DelayCalcFixture, CopiesTheStartTableAsCsv)
{
    // The reference at the start is FL Tweeter at 100 cm. FL Midrange is 5 cm further away, and at
    // 34.342 cm per ms that gives -5 / 34.342 = -0.146 ms.
    const juce::String expected = "Channel,Distance(cm),DelayToAdd(ms)\n"
                                  "FL Tweeter,100,0.000\n"
                                  "FL Midrange,105,-0.146\n"
                                  "FL Midwoofer,110,-0.291\n"
                                  "FL Woofer,115,-0.437\n"
                                  "FR Tweeter,120,-0.582\n"
                                  "FR Midrange,125,-0.728\n"
                                  "FR Midwoofer,130,-0.874\n"
                                  "FR Woofer,135,-1.019\n"
                                  "RL Tweeter,140,-1.165\n"
                                  "RL Woofer,145,-1.310\n"
                                  "RR Tweeter,150,-1.456\n"
                                  "RR Woofer,155,-1.602\n"
                                  "Sub L,160,-1.747\n"
                                  "Sub R,165,-1.893\n"
                                  "Center,170,-2.038\n";
    EXPECT_EQ (panel.buildCsv(), expected);

    // The asynchronous notifications of construction arrive later and lead to the same table.
    tzo::test::flushMessages();
    EXPECT_EQ (panel.buildCsv(), expected);
    EXPECT_EQ (panel.temperatureLabel.getText(), "Temp: 20.0 C");

    // The clipboard has to hold the same text as buildCsv.
    tzo::test::click (panel.copyButton);
    tzo::test::flushMessages();
    const auto clip = juce::SystemClipboard::getTextFromClipboard();
    if (clip.isNotEmpty()) // no clipboard owner without a display
    {
        EXPECT_EQ (clip, expected);
    }
}

TEST_F (DelayCalcFixture, StartValuesWarnAndShowSignedDelays)
{
    EXPECT_EQ (
        panel.speedLabel.getText(),
        "Sound: 343.42 m/s   (pick the furthest channel as Ref -- negative delays cannot be dialled in)");
    EXPECT_EQ (row ("Center").resultLabel->getText(), "170 cm  |  add -2.04 ms");
    // Orange goes with the size of the delay, not with its sign: -2.04 ms here and +2.04 ms
    // further down have the same colour.
    EXPECT_EQ (resultColour ("Center"), juce::Colour (0xffff9f0a));
    EXPECT_EQ (row ("FL Tweeter").resultLabel->getText(), "100 cm  |  add +0.00 ms");
    EXPECT_EQ (resultColour ("FL Tweeter"), juce::Colour (0xff30d158));

    // Center is the furthest channel at 170 cm, so no other row needs a negative delay and the
    // warning goes away.
    setReference ("Center");
    EXPECT_FALSE (warns());
    EXPECT_EQ (row ("FL Tweeter").resultLabel->getText(), "100 cm  |  add +2.04 ms");
    EXPECT_EQ (resultColour ("FL Tweeter"), juce::Colour (0xffff9f0a));
    for (const auto& r : panel.rows)
        EXPECT_GE (r.delayMs, 0.0f) << r.name;

    // A row exactly as far as the reference raises no warning, one centimetre further does.
    setDistance ("Sub R", 170);
    EXPECT_FALSE (warns());
    setDistance ("Sub R", 171);
    EXPECT_TRUE (warns());
    // One centimetre is 1 / 34.342 = 0.029 ms, shown with two decimals.
    EXPECT_EQ (row ("Sub R").resultLabel->getText(), "171 cm  |  add -0.03 ms");

    // Far enough apart for red.
    setDistance ("FL Tweeter", 0);
    // The difference is now the full 170 cm, or about 4.95 ms.
    EXPECT_EQ (resultColour ("FL Tweeter"), juce::Colour (0xffff453a));
}

TEST_F (DelayCalcFixture, TemperatureSetsTheSpeedOfSound)
{
    struct Case
    {
        double celsius;
        const char* label;
        const char* speed;
    };
    // The speeds follow 331.3 + 0.606 * celsius, so 20.5 degrees give 331.3 + 12.423 = 343.723
    // m/s. The outer rows use a cold and a hot value to show that the formula holds on both sides
    // of zero.
    const Case cases[] = {{20.0, "Temp: 20.0 C", "Sound: 343.42 m/s"},
                          {20.5, "Temp: 20.5 C", "Sound: 343.723 m/s"},
                          {-20.0, "Temp: -20.0 C", "Sound: 319.18 m/s"},
                          {60.0, "Temp: 60.0 C", "Sound: 367.66 m/s"}};
    // Without this the warning would follow the speed in the label and the exact comparisons below
    // would fail.
    setReference ("Center");
    const float atTwenty = row ("FL Tweeter").delayMs;
    for (const auto& c : cases)
    {
        panel.temperatureSlider.setValue (c.celsius, juce::sendNotificationSync);
        EXPECT_EQ (panel.temperatureLabel.getText(), c.label);
        EXPECT_EQ (panel.speedLabel.getText(), c.speed);
        const float speed = DelayCalcPanel::speedOfSound ((float) c.celsius);
        // The distances stay the same, so the delay changes inversely with the speed: 2.038 ms at
        // 20 degrees becomes 2.038 * 343.42 / 367.66 = 1.904 ms at 60.
        EXPECT_NEAR (row ("FL Tweeter").delayMs, atTwenty * 343.42f / speed, 1e-4f) << c.celsius;
    }

    // The slider moves in half degrees, distances in whole centimetres.
    panel.temperatureSlider.setValue (21.3, juce::sendNotificationSync);
    EXPECT_EQ (panel.temperatureLabel.getText(), "Temp: 21.5 C");
    setDistance ("Center", 123.4);
    // 123.4 snaps to 123, and the row stores the snapped value rather than the one that was set.
    EXPECT_EQ (row ("Center").distanceCm, 123.0f);
}

TEST_F (DelayCalcFixture, Screenshot)
{
    panel.setSize (1230, 700);
    tzo::test::saveSnapshot (panel, "delay-calc");
    // These bounds belong to the size of 1230 x 700 set above; a deliberate change of the layout
    // has to update them.
    EXPECT_EQ (panel.calculateButton.getBounds(), juce::Rectangle<int> (10, 10, 86, 32));
    EXPECT_EQ (panel.rows[0].slider->getBounds(), juce::Rectangle<int> (139, 49, 178, 40));
}

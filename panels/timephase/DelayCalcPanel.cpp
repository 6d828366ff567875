/*
 * Turns the distance of each speaker channel into the delay that lines it up with a chosen
 * reference channel. The sliders, the reference box and the button all lead to calculate, which
 * recomputes every row from the current temperature and distances and writes the labels. The
 * delays stay in the rows, where buildCsv picks them up for the clipboard. Row order follows
 * delayCalcChannels, and the reference box uses the same order with ids from 1.
 */
#include "panels/timephase/DelayCalcPanel.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
constexpr juce::uint32 nameColour = 0xff9a9aa2;
constexpr juce::uint32 blue = 0xff0a84ff;
constexpr juce::uint32 green = 0xff30d158;
constexpr juce::uint32 orange = 0xffff9f0a;
constexpr juce::uint32 red = 0xffff453a;
} // namespace

// The position in this list is the row index and, plus one, the item id in the reference box, so
// reordering it changes both.
const juce::StringArray& delayCalcChannels()
{
    static const juce::StringArray names{"FL Tweeter", "FL Midrange", "FL Midwoofer", "FL Woofer",
                                         "FR Tweeter", "FR Midrange", "FR Midwoofer", "FR Woofer",
                                         "RL Tweeter", "RL Woofer",   "RR Tweeter",   "RR Woofer",
                                         "Sub L",      "Sub R",       "Center"};
    return names;
}

juce::String DelayCalcPanel::plainNumber (double value)
{
    std::ostringstream out;
    out << value;
    return juce::String (out.str());
}

DelayCalcPanel::DelayCalcPanel (AudioEngine& e) : engine (e)
{
    juce::ignoreUnused (engine);

    temperatureSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    temperatureSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    temperatureSlider.setRange (-20.0, 60.0, 0.5);
    // The asynchronous notification arrives from the message loop, by which time the handler set
    // on the next line is in place.
    temperatureSlider.setValue (20.0, juce::sendNotificationAsync);
    temperatureSlider.onValueChange = [this] { temperatureChanged(); };
    addAndMakeVisible (temperatureSlider);

    temperatureLabel.setText ("Temp: 20.0 C", juce::dontSendNotification);
    temperatureLabel.setColour (juce::Label::textColourId, juce::Colour (nameColour));
    addAndMakeVisible (temperatureLabel);

    speedLabel.setText ("Sound: 343 m/s", juce::dontSendNotification);
    speedLabel.setColour (juce::Label::textColourId, juce::Colour (blue));
    addAndMakeVisible (speedLabel);

    const auto& names = delayCalcChannels();
    for (int i = 0; i < names.size(); ++i)
        referenceCombo.addItem (names[i], i + 1);
    referenceCombo.setSelectedId (1, juce::dontSendNotification);
    referenceCombo.onChange = [this] { calculate(); };
    addAndMakeVisible (referenceCombo);

    calculateButton.onClick = [this] { calculate(); };
    addAndMakeVisible (calculateButton);

    copyButton.onClick = [this] { juce::SystemClipboard::copyTextToClipboard (buildCsv()); };
    addAndMakeVisible (copyButton);

    rows.reserve ((size_t) names.size());
    for (int i = 0; i < names.size(); ++i)
    {
        DelayRow row;
        row.name = names[i];
        // Starting distances run from 100 cm in steps of 5, so the last of the 15 rows begins at
        // 170 cm.
        row.distanceCm = 100.0f + 5.0f * (float) i;

        row.nameLabel = std::make_unique<juce::Label> (juce::String(), row.name);
        row.nameLabel->setColour (juce::Label::textColourId, juce::Colour (nameColour));

        row.slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        row.slider->setRange (0.0, 500.0, 1.0);
        row.slider->setValue (row.distanceCm, juce::sendNotificationAsync);
        // Captures the index because the local row is moved into the vector at the end of this
        // pass, which would leave a reference to it dangling.
        row.slider->onValueChange = [this, i]
        {
            auto& r = rows[(size_t) i];
            r.distanceCm = (float) r.slider->getValue();
            calculate();
        };

        row.resultLabel = std::make_unique<juce::Label>();
        row.resultLabel->setColour (juce::Label::textColourId, juce::Colour (blue));
        row.resultLabel->setFont (
            juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.5f, juce::Font::plain));

        addAndMakeVisible (*row.nameLabel);
        addAndMakeVisible (*row.slider);
        addAndMakeVisible (*row.resultLabel);
        rows.push_back (std::move (row));
    }

    calculate();
}

DelayCalcPanel::~DelayCalcPanel() = default;

void DelayCalcPanel::temperatureChanged()
{
    temperatureLabel.setText ("Temp: " + juce::String (temperatureSlider.getValue(), 1) + " C",
                              juce::dontSendNotification);
    calculate();
}

void DelayCalcPanel::calculate()
{
    if (rows.empty())
        return;

    const auto celsius = (float) temperatureSlider.getValue();
    const float speed = speedOfSound (celsius);
    const float metresPerMs = speed / 1000.0f;

    // With nothing selected the id is 0 and the index would be -1; the limit makes the first row
    // the reference.
    const int ref = juce::jlimit (0, (int) rows.size() - 1, referenceCombo.getSelectedId() - 1);
    const float refDistance = rows[(size_t) ref].distanceCm;

    float furthest = refDistance;
    for (const auto& row : rows)
        furthest = std::max (furthest, row.distanceCm);
    // The margin of 0.01 cm absorbs rounding; the sliders move in whole centimetres, so it cannot
    // hide a real difference.
    const bool referenceIsFurthest = refDistance + 0.01f >= furthest;

    for (auto& row : rows)
    {
        // Centimetres to metres, then divided by metres per millisecond. With the reference at 170
        // cm, a channel at 100 cm and 343 m/s this is 0.70 / 0.343 = 2.04 ms. A channel further
        // away than the reference comes out negative, which triggers the advice below.
        row.delayMs = (refDistance - row.distanceCm) / 100.0f / metresPerMs;

        const auto magnitude = std::abs (row.delayMs);
        // The colour goes by size alone, not by sign: the 2.04 ms above is orange, and so would
        // -2.04 ms be.
        const auto colour = magnitude < 0.5f ? green : (magnitude < 3.0f ? orange : red);
        row.resultLabel->setText (plainNumber (row.distanceCm) + " cm  |  add " +
                                      (row.delayMs >= 0.0f ? "+" : "") + juce::String (row.delayMs, 2) +
                                      " ms",
                                  juce::dontSendNotification);
        row.resultLabel->setColour (juce::Label::textColourId, juce::Colour (colour));
    }

    auto speedText = "Sound: " + plainNumber (speed) + " m/s";
    if (!referenceIsFurthest)
        speedText << "   (pick the furthest channel as Ref -- negative delays cannot be dialled in)";
    speedLabel.setText (speedText, juce::dontSendNotification);

    repaint();
}

// Exports the delays of the last calculate call, with three decimals where the labels show two.
// The fields are not quoted, so channel names must stay free of commas.
juce::String DelayCalcPanel::buildCsv() const
{
    juce::String csv ("Channel,Distance(cm),DelayToAdd(ms)\n");
    for (const auto& row : rows)
        csv << row.name << "," << plainNumber (row.distanceCm) << "," << juce::String (row.delayMs, 3)
            << "\n";
    return csv;
}

void DelayCalcPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (4.0f, 4.0f, (float) getWidth() - 8.0f, (float) getHeight() - 8.0f, 16.0f);
}

void DelayCalcPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int limit = w - 16;

    // Cuts a control off at the right margin instead of letting it run out. At a width of 500 the
    // limit is 484, so the reference box at 392 gets 92 of its 146 pixels; one that starts beyond
    // the limit gets none.
    auto place = [limit] (juce::Component& c, int x, int y, int width, int height)
    { c.setBounds (x, y, juce::jlimit (0, width, limit - x), height); };

    place (calculateButton, 10, 10, 86, 32);
    place (copyButton, 100, 10, 68, 32);
    place (temperatureSlider, 172, 10, 116, 32);
    place (temperatureLabel, 292, 10, 96, 32);
    place (referenceCombo, 392, 10, 146, 32);
    // The speed of sound and, when needed, the advice on the reference take the rest of the row.
    place (speedLabel, 542, 10, std::max (106, limit - 542), 32);

    // The 15 is the number of names in delayCalcChannels and must change with it. A height of 656
    // gives a pitch of 40; below 386 the minimum of 22 holds and the last rows run past the
    // bottom.
    const int pitch = std::max (22, (h - 56) / 15);
    int y = 49;
    for (auto& row : rows)
    {
        row.nameLabel->setBounds (9, y, 128, pitch - 2);
        row.slider->setBounds (139, y, 178, pitch - 2);
        row.resultLabel->setBounds (319, y, std::max (0, w - 9 - 319), pitch - 2);
        y += pitch;
    }
}

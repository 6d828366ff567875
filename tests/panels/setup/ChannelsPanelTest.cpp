/*
 * Clicks through the channel selection screen and compares views of one state: the set passed to
 * onChange, the count label and the on flag of the buttons. A click, on a channel or on the all-on
 * and all-off buttons, reports the whole set once, not the change. Channel presses go directly to
 * mouseDown and act at once; the two bulk buttons are clicked through the message loop, so their
 * reports have to be waited for.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "panels/setup/ChannelsPanel.h"
#include "tests/TestSupport.h"

namespace
{
juce::MouseEvent pressOn (juce::Component& c)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> pos (5.0f, 5.0f);
    return juce::MouseEvent (source, pos, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, false);
}

// The panel takes the engine by reference, so the engine is declared first and outlives it. Each
// report is copied into the list in order of arrival, for the tests to count and compare.
struct Fixture
{
    AudioEngine engine;
    ChannelsPanel panel{engine};
    std::vector<ActiveChannelSet> reports;
    Fixture()
    {
        panel.onChange = [this] (const ActiveChannelSet& set) { reports.push_back (set); };
    }

    ChannelBtn& button (const juce::String& id)
    {
        for (auto& b : panel.getChannelButtons())
            if (b->id == id)
                return *b;
        // An unknown id throws, which gtest reports as a failure of that test, as there is no
        // button to refer to.
        throw std::runtime_error ("no such button");
    }
};
} // namespace

TEST (ChannelsPanel, StartsEmpty)
{
    Fixture f;
    EXPECT_EQ (f.panel.getCountLabel().getText(), "Active: 0 / 19");
    EXPECT_TRUE (f.panel.getActiveChannels().empty());
    ASSERT_EQ (f.panel.getChannelButtons().size(), 19u);
    for (auto& b : f.panel.getChannelButtons())
        EXPECT_FALSE (b->on);
    EXPECT_TRUE (f.reports.empty());
}

TEST (ChannelsPanel, EveryClickReportsTheSetOnce)
{
    Fixture f;
    auto& tweeter = f.button ("fl_tw");
    tweeter.mouseDown (pressOn (tweeter));
    f.button ("sub_c").mouseDown (pressOn (f.button ("sub_c")));
    ASSERT_EQ (f.reports.size(), 2u);
    EXPECT_EQ (f.reports[1], (ActiveChannelSet{"fl_tw", "sub_c"}));
    EXPECT_EQ (f.panel.getCountLabel().getText(), "Active: 2 / 19");
    tweeter.mouseDown (pressOn (tweeter));
    EXPECT_EQ (f.reports.size(), 3u);
    EXPECT_EQ (f.reports[2], (ActiveChannelSet{"sub_c"}));

    f.reports.clear();
    f.panel.getAllOnButton().triggerClick();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !f.reports.empty(); }, 60000));
    // One report covers the 19 buttons switched on together, rather than one report per button.
    ASSERT_EQ (f.reports.size(), 1u);
    EXPECT_EQ (f.reports[0].size(), 19u);
    EXPECT_EQ (*f.reports[0].begin(), "ce_tw"); // id order, not table order
    EXPECT_EQ (*f.reports[0].rbegin(), "sub_r");
    EXPECT_EQ (f.panel.getCountLabel().getText(), "Active: 19 / 19");
    for (auto& b : f.panel.getChannelButtons())
        EXPECT_TRUE (b->on);

    f.reports.clear();
    f.panel.getAllOffButton().triggerClick();
    f.panel.getAllOffButton().triggerClick(); // already empty: still reported
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return f.reports.size() == 2; }, 60000));
    EXPECT_TRUE (f.reports[0].empty());
    EXPECT_TRUE (f.reports[1].empty());
    EXPECT_EQ (f.panel.getCountLabel().getText(), "Active: 0 / 19");
    for (auto& b : f.panel.getChannelButtons())
        EXPECT_FALSE (b->on);

    f.panel.onChange = nullptr; // no listener: nothing to call
    tweeter.mouseDown (pressOn (tweeter));
    EXPECT_EQ (f.panel.getActiveChannels(), (ActiveChannelSet{"fl_tw"}));
}

TEST (ChannelsPanel, GridLayoutAndScreenshot)
{
    Fixture f;
    f.panel.setSize (1100, 560);
    const auto& boxes = f.panel.getGroupBoxes();
    ASSERT_EQ (boxes.size(), 6u);
    // Columns step by 360 px: 352 of box and 8 of gap. A row is as high as its tallest group: four
    // channels need 36 + 4 x 44 = 212, so the two-channel box in the middle gets 212 as well, and
    // the second row, with three channels each, gets 168.
    const int xs[] = {14, 374, 734};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (boxes[(size_t) i]->getX(), xs[i % 3]) << i;
        EXPECT_EQ (boxes[(size_t) i]->getWidth(), 352) << i;
        EXPECT_EQ (boxes[(size_t) i]->getY(), i < 3 ? 104 : 104 + 212 + 10) << i;
        EXPECT_EQ (boxes[(size_t) i]->getHeight(), i < 3 ? 212 : 168) << i;
    }
    EXPECT_EQ (f.panel.getAllOnButton().getBounds(), juce::Rectangle<int> (12, 64, 86, 30));
    EXPECT_EQ (f.panel.getAllOffButton().getBounds(), juce::Rectangle<int> (102, 64, 86, 30));

    for (auto id : {"fl_tw", "fl_wf", "ce_tw", "fr_mr", "sub_c"})
        f.button (id).mouseDown (pressOn (f.button (id)));
    auto image = f.panel.createComponentSnapshot (f.panel.getLocalBounds());
    auto file = tzo::test::artifactsFolder().getChildFile ("channels_panel.png");
    // juce::FileOutputStream continues at the end of an existing file, so an old screenshot is
    // deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

#pragma once

#include "panels/levels/LevelProbeScreen.h"
#include "panels/setup/ActiveChannelSet.h"
#include "panels/setup/ChannelInfo.h"

#include <array>
#include <memory>
#include <vector>

/** The "Channel Level Match" screen: one row per active speaker channel. The user plays pink noise on a row
    (on the output chosen in the top bar), reads the microphone level of that row, stores it and compares
    every stored row with a reference row. A chart below shows the microphone spectrum.

    A row's level is the steady state of the car under pink noise over the whole band, its low end and its
    reverberation included; AUTO's level step compares the units over 200 Hz - 4 kHz of their sweeps. A unit
    whose low end or tail differs from another's reads a different difference on each, so a line above the
    chart says what the level covers.
*/
class LevelMatchPanel : public LevelProbeScreen
{
public:
    explicit LevelMatchPanel (AudioEngine& engine);
    ~LevelMatchPanel() override;

    static const std::array<ChannelInfo, 19>& levelMatchChannelTable();

    struct ChannelRow : Row
    {
        std::unique_ptr<juce::TextButton> refButton;
    };

    /** The areas of one row of the list, from the row's rectangle. */
    struct RowLayout
    {
        juce::Rectangle<int> swatch, name, bar, level, difference, buttons;
    };
    static RowLayout rowLayout (juce::Rectangle<int> row);
    static constexpr int rowPitch = 56;
    static constexpr int rowHeight = 52;

    /** What the difference column of a row shows: its text and colour (empty text: nothing). */
    struct Difference
    {
        juce::String text;
        juce::uint32 colour = 0;
        bool monospaced = false;
    };
    static Difference differenceFor (const ChannelRow& row, const ChannelRow* reference);

    /** The list inside the viewport; it only paints the rows. */
    class ListContent : public juce::Component
    {
    public:
        explicit ListContent (LevelMatchPanel& owner) : panel (owner) {}
        void paint (juce::Graphics&) override;

    private:
        LevelMatchPanel& panel;
    };

    void setChannels (const ActiveChannelSet& channels);
    void rebuildChannelList();
    void toggleReference (const juce::String& id);
    void outputChanged() override;
    void clearSaved();

    void paint (juce::Graphics&) override;
    void resized() override;

    // State and controls, reachable for the host's snapshots and for tests.
    ActiveChannelSet activeChannels;
    std::vector<ChannelRow> rows;
    int referenceIndex = -1;
    int outputIndex = -1;
    juce::Viewport viewport;
    std::unique_ptr<ListContent> listContent;
    juce::Label referenceLabel;
    /** Says what the level of a row covers, beside the level AUTO's level step works out from the sweeps. */
    juce::Label coverageLabel;
    static juce::String coverageText();

protected:
    int numRows() const override { return (int) rows.size(); }
    Row& rowAt (int index) override { return rows[(size_t) index]; }
    juce::String playButtonText (const Row& row, bool isPlaying) const override;
    int outputToPlay (int index) override;
    void refreshRows() override;
    void repaintRows() override;
};

#pragma once

#include "panels/levels/LevelProbeScreen.h"

#include <array>
#include <memory>
#include <vector>

/** The "L/R Level" screen: six speaker groups (front left and right, rear left and right, centre,
    subwoofer), each played on its own remembered output, with the microphone level of each as a bar and a
    number that "Save" keeps. A chart above the rows shows the microphone spectrum.
*/
class LRLevelPanel : public LevelProbeScreen
{
public:
    explicit LRLevelPanel (AudioEngine& engine);
    ~LRLevelPanel() override;

    struct GroupInfo
    {
        const char* id;
        const char* name;
        juce::uint32 colour;
    };
    static const std::array<GroupInfo, 6>& lrLevelGroupTable();

    struct GroupRow : Row
    {
        int outputIndex = -1;
        std::unique_ptr<juce::Label> levelLabel;
    };

    void outputChanged() override;
    void clearLevels();
    float displayLevel (int index) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::vector<GroupRow> rows;

protected:
    int numRows() const override { return (int) rows.size(); }
    Row& rowAt (int index) override { return rows[(size_t) index]; }
    juce::String playButtonText (const Row& row, bool isPlaying) const override;
    int outputToPlay (int index) override;
    void refreshRows() override;

private:
    static constexpr int minChartHeight = 90;
    int chartHeight() const;
    int rowTop (int index) const;
};

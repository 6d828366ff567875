#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/** The table of measured delays under the channel list of the time-alignment screen: a reference choice
    ("Auto (min delay)" or one measured channel), one row per channel with its delay, its delay relative to
    the reference, SNR and polarity, and the DSP-delay advice that brings every channel level with the
    furthest one. */
class SweepDelayTable : public juce::Component
{
public:
    class TableModel : public juce::TableListBoxModel
    {
    public:
        struct Row
        {
            juce::String id, name, delayText, relativeText, snrText, polarityText;
            juce::String polarityReason; // why an undecided polarity could not be judged, and what to do
            juce::uint32 colour = 0xffffffff;
            bool isRef = false;
            bool polarityPositive = true;
            bool polarityCertain = false;
        };

        int getNumRows() override { return (int) rows.size(); }
        void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height,
                                 bool rowIsSelected) override;
        void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height,
                        bool rowIsSelected) override;
        /** The polarity cell of an undecided row explains why. */
        juce::String getCellTooltip (int rowNumber, int columnId) override;

        /** The font of the cells' text. */
        static juce::Font cellFont() { return juce::Font (10.0f); }

        std::vector<Row> rows;
    };

    /** One measured channel as the table needs it, in the order of the rows. */
    struct Entry
    {
        juce::String id, name;
        juce::uint32 colour = 0xffffffff;
        float delayMs = 0.0f, snrDb = 0.0f, confidence = 0.0f;
        bool polarityPositive = true;
    };

    /** A channel whose last measurement was refused: it has no row, and the advice names it. */
    struct Refused
    {
        juce::String name, rowText;
        juce::String remedy; // what brings it within reach on the device, when that is known
    };

    SweepDelayTable();

    /** Rebuilds the reference choice (keeping the chosen channel while it is measured), the rows and the
        advice. While a channel has no result for a refused measurement, the advice names it and why instead
        of naming the furthest of the others. */
    void update (const std::vector<Entry>& entries, const std::vector<Refused>& refused = {});

    /** Empties the advice only (the rows stay until the next update). */
    void clearAdvice() { adviceLabel.setText ({}, juce::dontSendNotification); }

    void resized() override;

    const TableModel& getTableModel() const noexcept { return tableModel; }
    juce::ComboBox& getReferenceBox() noexcept { return referenceBox; }
    juce::TableListBox& getTable() noexcept { return table; }
    juce::String getAdviceText() const { return adviceLabel.getText(); }

    /** The header's height, and how far in from a cell's left edge its text starts. */
    static constexpr int headerHeight = 28, cellInset = 4;

    /** The narrowest the table can be with every column whole, its vertical scroll bar beside them. */
    int getMinimumWidth() const;

private:
    /** The narrowest a column can be that shows its title and its widest cell whole. */
    static int columnWidthFor (const juce::String& title, const juce::String& widestCell);
    /** The channel name of the screen's table that takes the most width in a cell. */
    static juce::String widestChannelName();

    void rebuildReferenceChoice (const std::vector<Entry>& entries);
    juce::String fillRows (const std::vector<Entry>& entries);
    static juce::String refusedAdvice (const std::vector<Refused>& refused);

    juce::ComboBox referenceBox;
    juce::StringArray referenceIds;
    juce::String chosenReferenceId;
    std::vector<Entry> lastEntries;
    std::vector<Refused> lastRefused;
    TableModel tableModel;
    juce::TableListBox table{{}, &tableModel};
    juce::Label adviceLabel;
    std::array<int, 5> minimumWidths{};
};

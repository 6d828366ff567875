/*
 * Turns the measured channels into table rows and a block of advice text. Everything passes
 * through update(), which keeps copies of its input, refills the reference box, formats the rows
 * and picks the advice. A new choice in the reference box runs update() again on those copies, so
 * relative delays change without a new measurement. Painting works only from the finished strings
 * and flags in the model's rows.
 */
#include "panels/timephase/SweepDelayTable.h"

#include "engine/PolarityAdvice.h"
#include "engine/SpeakerChannels.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace
{
// A u8 literal has the element type char8_t in C++20, which fromUTF8 does not take, hence the
// cast; the bytes are the same.
juce::String utf8 (const char8_t* text)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
}
} // namespace

void SweepDelayTable::TableModel::paintRowBackground (juce::Graphics& g, int rowNumber, int, int,
                                                      bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (juce::Colour (0xff1a3050));
    else
        g.fillAll (juce::Colour (rowNumber % 2 == 1 ? 0xff0c1828 : 0xff0a1220));
}

void SweepDelayTable::TableModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width,
                                             int height, bool)
{
    // A row number outside the current rows paints nothing, which keeps the index below in range.
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return;
    const auto& row = rows[(size_t) rowNumber];
    juce::String text;
    juce::uint32 colour = 0xffc0d0e8;
    switch (columnId)
    {
    case 1:
        text = row.name;
        colour = row.colour;
        break;
    case 2:
        text = row.delayText;
        colour = 0xff60a5fa;
        break;
    case 3:
        text = row.relativeText;
        // The colour follows the sign in the text, so it relies on fillRows putting "+" before
        // every value that is not negative. Red appears only when a chosen reference arrives later
        // than the row's channel.
        colour = row.isRef ? 0xff34d399 : row.relativeText.startsWith ("+") ? 0xfffbbf24 : 0xfff87171;
        break;
    case 4:
    {
        text = row.snrText;
        // Read back from the text, so the limits apply to the rounded figure: 15.04 dB is shown as
        // "15.0" and stays amber.
        const auto snr = text.getFloatValue();
        colour = snr > 15.0f ? 0xff34d399 : snr > 5.0f ? 0xfffbbf24 : 0xfff87171;
        break;
    }
    case 5:
        text = row.polarityText;
        colour = !row.polarityCertain ? 0xfffbbf24 : row.polarityPositive ? 0xff34d399 : 0xfff87171;
        break;
    default:
        break;
    }
    g.setColour (juce::Colour (colour));
    g.setFont (cellFont());
    g.drawText (text, juce::Rectangle<int> (cellInset, 0, width - cellInset, height),
                juce::Justification::centredLeft, true);
}

juce::String SweepDelayTable::TableModel::getCellTooltip (int rowNumber, int columnId)
{
    // A row with a decided polarity has an empty reason, so it shows no tooltip either.
    if (columnId != 5 || rowNumber < 0 || rowNumber >= (int) rows.size())
        return {};
    return rows[(size_t) rowNumber].polarityReason;
}

//==============================================================================
SweepDelayTable::SweepDelayTable()
{
    referenceBox.onChange = [this]
    {
        // Item 1 is the automatic choice and item n + 2 stands for referenceIds[n], so id 3 picks
        // referenceIds[1]. Any other id, including 0 for no selection, gives an empty string,
        // which means automatic.
        const int id = referenceBox.getSelectedId();
        chosenReferenceId = (id >= 2 && id - 2 < referenceIds.size()) ? referenceIds[id - 2] : juce::String();
        // update() overwrites both members while it works from references to its arguments, so it
        // is handed copies.
        update (std::vector<Entry> (lastEntries), std::vector<Refused> (lastRefused));
    };
    addAndMakeVisible (referenceBox);

    // The columns share the table's width, each at least as wide as its title and its widest cell (the
    // longest channel name, the widest figures).
    auto& header = table.getHeader();
    // The order here sets the column ids, index + 1, which paintCell and getCellTooltip test by
    // number; a column moved here must be moved there too.
    const juce::String titles[] = {"Channel", "Delay", "vs Ref", "SNR", utf8 (u8"극성")};
    const juce::String widestCells[] = {widestChannelName(), "-000.00ms", "+000.00ms", "00.0",
                                        utf8 (u8"판정 불가")};
    const int widths[] = {120, 70, 70, 50, 64}, maximumWidths[] = {200, 100, 100, 80, 110};
    for (size_t i = 0; i < minimumWidths.size(); ++i)
    {
        minimumWidths[i] = columnWidthFor (titles[i], widestCells[i]);
        header.addColumn (titles[i], (int) i + 1, juce::jmax (widths[i], minimumWidths[i]), minimumWidths[i],
                          maximumWidths[i]);
    }
    header.setStretchToFitActive (true);
    header.setColour (juce::TableHeaderComponent::backgroundColourId, juce::Colour (0xff0d1525));
    header.setColour (juce::TableHeaderComponent::textColourId, juce::Colour (0xff4a6a90));
    table.setRowHeight (24);
    table.setHeaderHeight (headerHeight);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff0a1220));
    addAndMakeVisible (table);

    adviceLabel.setColour (juce::Label::textColourId, juce::Colour (0xfffbbf24));
    adviceLabel.setJustificationType (juce::Justification::topLeft);
    adviceLabel.setFont (juce::Font (10.0f));
    adviceLabel.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (adviceLabel);

    // Gives the box its automatic item and selects it before there is a result.
    update ({});
}

juce::String SweepDelayTable::widestChannelName()
{
    juce::String widest;
    for (const auto& channel : speakerChannelTable)
        if (TableModel::cellFont().getStringWidthFloat (channel.measuredName) >
            TableModel::cellFont().getStringWidthFloat (widest))
            widest = channel.measuredName;
    return widest;
}

int SweepDelayTable::getMinimumWidth() const
{
    // The scroll bar's thickness is the starting value of the sum, so it is counted once beside
    // the five columns.
    return std::accumulate (minimumWidths.begin(), minimumWidths.end(),
                            table.getViewport()->getScrollBarThickness());
}

int SweepDelayTable::columnWidthFor (const juce::String& title, const juce::String& widestCell)
{
    // As the header draws its titles (bold, half its height, 4 px in from each side) and the cells their
    // text.
    const juce::Font titleFont (0.5f * (float) headerHeight, juce::Font::bold);
    // Rounded up so that no fraction of a pixel cuts the text: a widest text of 61.2 px gives 62 +
    // 8 + 2 = 72.
    return (int) std::ceil (juce::jmax (titleFont.getStringWidthFloat (title),
                                        TableModel::cellFont().getStringWidthFloat (widestCell))) +
           2 * cellInset + 2;
}

void SweepDelayTable::update (const std::vector<Entry>& entries, const std::vector<Refused>& refused)
{
    lastEntries = entries;
    lastRefused = refused;
    rebuildReferenceChoice (entries);
    // fillRows only appends, so the old rows go first; without entries the table stays empty.
    tableModel.rows.clear();
    // Called for its rows even when a refusal makes its advice go unused. The reference choice
    // must be rebuilt before this.
    const auto delayAdvice = entries.empty() ? juce::String() : fillRows (entries);
    adviceLabel.setText (refused.empty() ? delayAdvice : refusedAdvice (refused), juce::dontSendNotification);
    // The table has to take in the new row count before its visible width is read below.
    table.updateContent();
    // The rows may have brought the vertical scroll bar, or taken it away: the columns share what is left.
    table.getHeader().resizeAllColumnsToFit (table.getVisibleContentWidth());
    table.repaint();
}

juce::String SweepDelayTable::refusedAdvice (const std::vector<Refused>& refused)
{
    // One line per reason, naming its channels; the delays of the others would be set against a reference
    // that leaves these out.
    juce::StringArray reasons;
    // Runs parallel to reasons: names[i] holds the channels refused for reasons[i], in the order
    // they came.
    std::vector<juce::StringArray> names;
    for (const auto& r : refused)
    {
        auto index = reasons.indexOf (r.rowText);
        if (index < 0)
        {
            reasons.add (r.rowText);
            names.emplace_back();
            index = reasons.size() - 1;
        }
        names[(size_t) index].add (r.name);
    }
    juce::StringArray remedies;
    // Stays true only if each refused channel has a remedy; the remedies then replace the general
    // advice below instead of following it.
    bool everyRemedyKnown = true;
    for (const auto& r : refused)
    {
        everyRemedyKnown = everyRemedyKnown && r.remedy.isNotEmpty();
        if (r.remedy.isNotEmpty())
            remedies.addIfNotAlreadyThere (r.remedy);
    }
    juce::String advice;
    for (int i = 0; i < reasons.size(); ++i)
        advice << "No result -- " << reasons[i] << ": " << names[(size_t) i].joinIntoString (", ") << "\n";
    advice << "No DSP delays until every channel has one";
    if (everyRemedyKnown)
        return advice << ". " << remedies.joinIntoString (" ");
    advice << ": measure " << (refused.size() == 1 ? "it" : "them")
           << " again, or switch off on the Channels screen a unit the car does not have.";
    if (!remedies.isEmpty())
        advice << " " << remedies.joinIntoString (" ");
    return advice;
}

void SweepDelayTable::rebuildReferenceChoice (const std::vector<Entry>& entries)
{
    const auto remembered = chosenReferenceId;
    // The box is changed silently throughout, since a notification would run onChange and with it
    // update() again.
    referenceBox.clear (juce::dontSendNotification);
    referenceBox.addItem ("Auto (min delay)", 1);
    referenceIds.clear();
    for (const auto& e : entries)
    {
        // The size is read before the id is added, so the first channel gets item 2.
        referenceBox.addItem (e.name, referenceIds.size() + 2);
        referenceIds.add (e.id);
    }

    const int rememberedIndex = remembered.isEmpty() ? -1 : referenceIds.indexOf (remembered);
    if (rememberedIndex >= 0)
        referenceBox.setSelectedId (rememberedIndex + 2, juce::dontSendNotification);
    else
    {
        referenceBox.setSelectedId (1, juce::dontSendNotification);
        // fillRows needs the choice to be empty or among the entries; with a channel that is gone,
        // no entry would match and the reference delay would stay at 1.0e9.
        chosenReferenceId = {};
    }
}

// The first pass finds the reference and the furthest channel, the second writes rows and advice
// from them. Delays of 3.0, 1.5 and 4.2 ms with the automatic reference give +1.50, Ref and +2.70,
// and advice to add 1.20 and 2.70 ms to the first two.
juce::String SweepDelayTable::fillRows (const std::vector<Entry>& entries)
{
    float referenceDelay = 1.0e9f;
    juce::String referenceRow;
    float furthestDelay = -1.0e9f;
    juce::String furthestName;
    for (const auto& e : entries)
    {
        // The strict comparison keeps the first of several equally early channels.
        if (chosenReferenceId.isEmpty() ? e.delayMs < referenceDelay : e.id == chosenReferenceId)
        {
            referenceDelay = e.delayMs;
            referenceRow = e.id;
        }
        if (e.delayMs > furthestDelay)
        {
            furthestDelay = e.delayMs;
            furthestName = e.name;
        }
    }

    juce::String advice;
    for (const auto& e : entries)
    {
        TableModel::Row row;
        row.id = e.id;
        row.name = e.name;
        row.delayText = juce::String (e.delayMs, 2) + "ms";
        // Compared by id, so another channel with the same delay shows +0.00ms and not "Ref".
        row.isRef = e.id == referenceRow;
        if (row.isRef)
            row.relativeText = "Ref";
        else
        {
            const float relative = e.delayMs - referenceDelay;
            row.relativeText = (relative >= 0.0f ? "+" : "") + juce::String (relative, 2) + "ms";
        }
        row.snrText = juce::String (e.snrDb, 1);
        // SweepPanel::getResults uses the same limit for polarityCertain; the two must change
        // together.
        row.polarityCertain = e.confidence > 0.25f;
        row.polarityPositive = e.polarityPositive;
        row.polarityText = !row.polarityCertain ? utf8 (u8"판정 불가")
                           : e.polarityPositive ? utf8 (u8"정상")
                                                : utf8 (u8"역상");
        if (!row.polarityCertain)
            row.polarityReason = PolarityAdvice::undecidedReason (e.snrDb);
        row.colour = e.colour;
        tableModel.rows.push_back (row);

        // Measured from the furthest channel whatever the reference is, so choosing another
        // reference leaves the advice unchanged.
        const float diff = furthestDelay - e.delayMs;
        // Channels within 0.1 ms of the furthest get no line; if that holds for all of them, the
        // advice is empty.
        if (diff > 0.1f)
            advice << row.name << ": add +" << juce::String (diff, 2) << "ms DSP delay\n";
    }
    if (advice.isNotEmpty() && furthestName.isNotEmpty())
        advice << "(" << furthestName << " is furthest -- leave it at 0ms)";
    return advice.trimEnd();
}

// The fixed heights add up to 24 + 4 + 140 + 52 = 220, the height SweepPanel::resized sets aside
// for this component.
void SweepDelayTable::resized()
{
    auto area = getLocalBounds();
    referenceBox.setBounds (area.removeFromTop (24));
    area.removeFromTop (4);
    table.setBounds (area.removeFromTop (140));
    adviceLabel.setBounds (area.removeFromTop (52));
}

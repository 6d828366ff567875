#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/SpeakerChannels.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"

// On the smallest window the program opens (1100 x 700), the time-alignment screen's delay table shows every
// column whole within its width, with every channel of the car measured: each title and each cell reads
// whole, and no column lies beyond a horizontal scroll.
TEST (SweepDelayTableLayout, EveryColumnReadsWholeAtTheSmallestWindow)
{
    MainComponent mc;
    mc.setSize (1100, 700);
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    ASSERT_NE (sweep, nullptr);
    mc.showPanel ("sweep");
    ActiveChannelSet all;
    std::vector<ChannelResult> results;
    for (const auto& channel : speakerChannelTable)
    {
        all.insert (channel.id);
        ChannelResult r;
        r.id = channel.id;
        r.name = channel.measuredName;
        // The widest figures each column shows: a delay far off, a negative one against the reference, an
        // undecided polarity.
        r.delayMs = results.empty() ? 412.37f : 12.34f + (float) results.size();
        r.snrDb = 48.6f;
        r.polarityCertain = false;
        r.magDb = SharedCurve (std::vector<float> (2049, 0.0f));
        r.phaseDeg = SharedCurve (std::vector<float> (2049, 0.0f));
        results.push_back (r);
    }
    sweep->setChannels (all);
    sweep->setResults (results);
    auto& table = sweep->getDelayTable();
    const auto& rows = sweep->getTableModel().rows;
    ASSERT_EQ (rows.size(), results.size());
    ASSERT_TRUE (tzo::test::flushMessages());
    tzo::test::saveSnapshot (mc, "sweep-delay-table-1100x700");

    auto& header = table.getHeader();
    int total = 0;
    const juce::Font titleFont (0.5f * (float) header.getHeight(), juce::Font::bold);
    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const auto id = header.getColumnIdOfIndex (i, true);
        const auto width = header.getColumnWidth (id);
        const auto title = header.getColumnName (id);
        total += width;
        SCOPED_TRACE (title + " in " + juce::String (width) + " px");
        EXPECT_LE (titleFont.getStringWidthFloat (title) + 8.0f, (float) width) << "the title";
        for (const auto& row : rows)
        {
            const juce::String cells[] = {row.name, row.delayText, row.relativeText, row.snrText,
                                          row.polarityText};
            const auto& cell = cells[id - 1];
            EXPECT_LE (SweepDelayTable::TableModel::cellFont().getStringWidthFloat (cell) + 4.0f,
                       (float) width)
                << cell;
        }
    }
    EXPECT_LE (total, table.getVisibleContentWidth()) << "a column lies beyond a horizontal scroll";
    EXPECT_FALSE (table.getHorizontalScrollBar().isVisible());
}

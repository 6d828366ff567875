/*
 * Builds the whole CSV in memory, then hands it to SafeFileWriter in one call. The text holds one
 * row per channel and, after a blank line, a second table with one row per distortion frequency.
 * Channel names go through csvTextCell; the other cells are written unquoted.
 */
#include "session/CsvExport.h"

#include "session/ReportFormat.h"
#include "session/SafeFileWriter.h"

namespace Session
{
namespace
{
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    juce::String polarityCsvText (const ChannelResult& c)
    {
        // Tested first: the sign counts for nothing while the polarity is uncertain.
        if (!c.polarityCertain)
            return utf8 ("판정불가");
        return c.polarityPositive ? utf8 ("정상") : utf8 ("역상");
    }

} // namespace

juce::String csvTextCell (const juce::String& text)
{
    auto cell = text;
    // An empty cell gives 0, which matches none of the characters below, so it comes out as "".
    const auto first = cell.isEmpty() ? 0 : cell[0];
    if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r')
        cell = "'" + cell;
    // Quoting comes after the prefix, so the apostrophe lands inside the quotes: =A1 becomes
    // "'=A1".
    return "\"" + cell.replace ("\"", "\"\"") + "\"";
}

juce::String csvText (const Data& data)
{
    juce::String text;
    text << juce::String::charToString ((juce::juce_wchar) 0xfeff)
         << utf8 ("채널,도달시간(ms),추가지연(ms),SNR(dB),극성\n");

    const auto latest = ReportFormat::latestDelayMs (data.channels);
    for (const auto& c : data.channels)
    {
        // With the latest channel at 12.50 ms, one at 10.25 ms gets 2.25; the latest itself gets
        // 0.00.
        const auto toAdd = std::max (0.0f, latest - c.delayMs);
        text << csvTextCell (c.name) << ',' << juce::String (c.delayMs, 2) << ',' << juce::String (toAdd, 2)
             << ',' << juce::String (c.snrDb, 1) << ',' << polarityCsvText (c) << '\n';
    }

    const auto& d = data.distortion;
    if (d.present && !d.freqs.empty())
    {
        text << '\n' << utf8 ("주파수(Hz),THD(%),RubBuzz(%)\n");
        for (size_t i = 0; i < d.freqs.size(); ++i)
        {
            // The frequencies set the number of rows; a shorter value list is filled up with 0.
            const auto thd = i < d.thdPct.size() ? d.thdPct[i] : 0.0f;
            const auto rub = i < d.rubBuzzPct.size() ? d.rubBuzzPct[i] : 0.0f;
            text << ReportFormat::truncated (d.freqs[i]) << ',' << juce::String (thd, 3) << ','
                 << juce::String (rub, 3) << '\n';
        }
    }
    return text;
}

bool writeCsv (const Data& data, const juce::File& file, juce::String& error)
{
    juce::String notice;
    return writeCsv (data, file, error, notice);
}

bool writeCsv (const Data& data, const juce::File& file, juce::String& error, juce::String& notice)
{
    const auto written = SafeFileWriter::writeText (file, csvText (data));
    if (written)
    {
        // Set on success only, as error is on failure only: the other string keeps what the caller
        // had in it.
        notice = written.warning();
        return true;
    }
    error = written.explain (utf8 ("CSV를 저장할 수 없습니다."));
    return false;
}
} // namespace Session

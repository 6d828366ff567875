#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "panels/setup/ChannelGroup.h"
#include "session/ReportImageList.h"
#include "session/SessionData.h"
#include "session/SessionPanel.h"

#include <cmath>

// What a real measurement gives, for the benchmarks of the session files and reports.

/** The curves of a 4 s sweep: 524,289 bins at 88.2 kHz and above, 262,145 below (t/2 + 1 bins of the
    analysis transform), and an impulse response of 5 ms before and 250 ms after its peak. */
inline int binsAt (double rate)
{
    return rate >= 88200.0 ? 524289 : 262145;
}

inline ChannelResult measuredChannel (const ChannelGroupItem& item, double rate, juce::Random& random)
{
    ChannelResult c;
    c.id = item.id;
    c.name = item.name;
    c.sampleRate = rate;
    c.delayMs = random.nextFloat() * 5.0f;
    c.snrDb = 40.0f + random.nextFloat() * 20.0f;
    c.polarityCertain = true;
    c.ir.resize ((size_t) (0.255 * rate));
    for (size_t i = 0; i < c.ir.size(); ++i)
        c.ir[i] = std::exp (-(float) i / (float) (0.02 * rate)) * (random.nextFloat() * 2.0f - 1.0f);
    const auto bins = (size_t) binsAt (rate);
    c.magDb.resize (bins);
    c.phaseDeg.resize (bins);
    for (size_t k = 0; k < bins; ++k)
    {
        c.magDb[k] = -6.0f * std::log10 (1.0f + (float) k / 4000.0f) + random.nextFloat() - 0.5f;
        c.phaseDeg[k] = std::remainder (-0.37f * (float) k, 360.0f);
    }
    return c;
}

/** A job of the first `channels` of the 19 channels measured at `rate`, with both optional results. */
inline Session::Data realJob (double rate, int channels)
{
    Session::Data d;
    d.title = juce::String::fromUTF8 ("홍길동 님 튜닝 (작업 후)");
    d.notes = juce::String::fromUTF8 ("리어 우퍼 극성 확인.\n트위터 +2 dB");
    d.app = SessionPanel::appVersion;
    juce::Random random (7);
    for (const auto& group : channelGroupTable)
        for (const auto& item : group.items)
            if ((int) d.channels.size() < channels)
                d.channels.push_back (measuredChannel (item, rate, random));
    d.distortion.present = true;
    for (int i = 0; i < 200; ++i)
    {
        d.distortion.freqs.push_back (20.0f * (float) i);
        d.distortion.thdPct.push_back (0.1f);
        d.distortion.rubBuzzPct.push_back (0.01f);
    }
    d.acoustics.present = true;
    d.acoustics.bandCentres = {125, 250, 500, 1000, 2000, 4000, 8000};
    d.acoustics.bandT20Ms = {200, 190, 180, 170, 160, 150, 140};
    return d;
}

inline ReportImageList fourShots()
{
    ReportImageList list;
    for (auto* title : {"Time Alignment", "Crossover Align", "Distortion Sweep", "Room Acoustics"})
    {
        juce::Image shot (juce::Image::RGB, 1230, 700, true);
        juce::Graphics g (shot);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::cyan);
        for (int x = 0; x < 1230; x += 3)
            g.drawLine ((float) x, 350.0f + 200.0f * std::sin ((float) x * 0.02f), (float) x + 3.0f, 350.0f,
                        1.5f);
        list.emplace_back (title, shot);
    }
    return list;
}

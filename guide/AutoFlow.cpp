/*
 * Judges the steps of a guided car-audio tuning session from the context handed in. evaluate()
 * picks a check by the step's kind, and the check returns a state, a headline and detail lines in
 * Korean. Nothing is kept between calls, so a verdict follows from the context alone. Within a
 * check the conditions are tested in order and the first match returns, so their order is their
 * priority. Channels whose measurement was refused are absent from the results, so the checks that
 * compare or count channels look them up separately before they pass.
 */
#include "guide/AutoFlow.h"

#include "engine/ChannelTargetEvaluation.h"
#include "engine/NumberText.h"
#include "engine/PolarityAdvice.h"
#include "guide/SharedBandLevels.h"

#include <algorithm>
#include <cmath>

namespace AutoFlow
{
namespace
{
    // The Korean literals are UTF-8 bytes, while juce::String's plain const char* constructor
    // expects ASCII. A literal without this wrapper must therefore stay pure ASCII, as " dB" is.
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    // Callers here ask for 1 or 2 decimals. Passing 0 would not round to a whole number:
    // juce::String then prints as many decimals as the value needs, which is why scores go through
    // roundHalfAway instead.
    juce::String fixed (double value, int decimals)
    {
        return juce::String (value, decimals);
    }

    // Halves move away from zero, so 64.5 becomes 65. Use it for texts only; thresholds compare
    // the unrounded value.
    int roundHalfAway (float x)
    {
        return (int) std::round (x);
    }

    // The details come by value and are moved into the verdict, so a caller that passes a named
    // list keeps its own copy.
    Verdict make (Verdict::State state, const juce::String& headline, juce::StringArray details = {})
    {
        return {state, headline, std::move (details)};
    }

    juce::String nameOf (const ChannelResult& channel)
    {
        return displayName (channel.id, channel.name);
    }

    /** The band a measured channel plays and where it came from: its crossover settings, else what its
        measurement shows. */
    std::pair<ChannelTarget::Band, int> playedBandOf (const ChannelResult& channel, const Context& ctx)
    {
        // A channel without an entry in the bands passes null, which leaves the measured curve as
        // the source for its band.
        const auto found = ctx.bands.find (channel.id);
        return bandUnitPlays (channel.id, found != ctx.bands.end() ? &found->second : nullptr,
                              &channel.magDb.values(), channel.sampleRate);
    }

    ChannelTarget::Band bandOf (const ChannelResult& channel, const Context& ctx)
    {
        return playedBandOf (channel, ctx).first;
    }

    /** The mid-band level of each measured channel, judged over the part of the range it plays; a channel
        whose band does not reach the range gets a line saying it was left out. */
    struct MidBandLevels
    {
        // The pointers refer to elements of the context's session.channels, so they hold only as
        // long as that list lives unchanged. Each check builds and uses them within one call.
        std::vector<std::pair<const ChannelResult*, float>> levels;
        juce::StringArray leftOut;
    };

    MidBandLevels midBandLevels (const Context& ctx)
    {
        MidBandLevels result;
        for (const auto& c : ctx.session.channels)
        {
            const auto band = bandOf (c, ctx);
            float level = 0.0f;
            // The first call fails both when the band misses the range and when the curve cannot
            // be read. The second call, without a band, tells the two apart: if it succeeds, the
            // band was the cause and the channel gets a line; if it fails too, the channel is
            // dropped without one.
            if (midBandLevel (c, band, level))
                result.levels.emplace_back (&c, level);
            else if (midBandLevel (c, level))
                result.leftOut.add (nameOf (c) + utf8 (" : 비교에서 뺐습니다 — 재생 대역(") +
                                    ChannelTarget::bandText (band) +
                                    utf8 (")이 200 Hz ~ 4 kHz에 닿지 않습니다"));
        }
        return result;
    }

    /** The levels the level step matches: each measured unit against the one that plays the widest part of
        200 Hz - 4 kHz, over the band the two share; a line for each unit left out, saying why. */
    MidBandLevels sharedBandLevels (const Context& ctx)
    {
        // Each unit carries a pointer to its channel along with its band, so the names and the
        // band text can still be written after the comparison.
        std::vector<SharedBandLevels::Unit> units;
        for (const auto& c : ctx.session.channels)
            units.push_back ({&c, bandOf (c, ctx)});
        const auto compared = SharedBandLevels::compare (units, 200.0f, 4000.0f);
        MidBandLevels result;
        for (const auto& [unit, level] : compared.levels)
            result.levels.emplace_back (unit->channel, level);
        for (const auto& [unit, why] : compared.leftOut)
        {
            const auto line = nameOf (*unit->channel) + utf8 (" : 비교에서 뺐습니다 — 재생 대역(") +
                              ChannelTarget::bandText (unit->band);
            // The reference is dereferenced only in the other branch, where the unit was turned
            // down for sharing too little with it. A unit outside the range altogether is
            // described without naming a reference.
            if (why == SharedBandLevels::LeftOut::outsideRange)
                result.leftOut.add (line + utf8 (")이 200 Hz ~ 4 kHz에 닿지 않습니다"));
            else
                result.leftOut.add (line + utf8 (")이 200 Hz ~ 4 kHz 안에서 비교 기준 유닛(") +
                                    nameOf (*compared.reference->channel) +
                                    utf8 (")과 겹치는 부분이 한 옥타브보다 좁습니다"));
        }
        return result;
    }

    /** The enabled channels whose last measurement was refused (without a list of enabled channels, all). */
    std::vector<const ChannelRefusal*> activeRefusals (const Context& ctx)
    {
        // These are pointers into the context as well, and they keep the order of its refusal
        // list, which is the order in which the lines appear on screen.
        std::vector<const ChannelRefusal*> refusals;
        for (const auto& r : ctx.session.refusedChannels)
            if (ctx.activeChannelIds.isEmpty() || ctx.activeChannelIds.contains (r.id))
                refusals.push_back (&r);
        return refusals;
    }

    /** A line for each enabled channel whose last measurement was refused, naming it and the screen's reason:
        it has no result, so no verdict holds it. */
    juce::StringArray refusedLines (const Context& ctx)
    {
        juce::StringArray lines;
        for (const auto* r : activeRefusals (ctx))
            lines.add (displayName (r->id, r->shownName()) + utf8 (" : 결과 없음 — ") + r->shownReason());
        return lines;
    }

    /** The advice for channels without a result that may be units the car does not have; none when each of
        them was out of reach: its sound came back, so the unit is there. */
    juce::StringArray switchOffAbsentUnit (const Context& ctx)
    {
        const auto refusals = activeRefusals (ctx);
        // all_of is true for an empty list, so having no refusals also gives no advice. One
        // refusal for another reason than reach is enough to bring the line up.
        if (std::all_of (refusals.begin(), refusals.end(),
                         [] (const ChannelRefusal* r) { return r->isOutOfReach(); }))
            return {};
        return {utf8 ("이 차에 없는 유닛이면 Channels 화면에서 그 채널을 끄세요.")};
    }

    /** The verdict of a step that cannot judge while channels have no result: names them and why. */
    Verdict missingResults (const Context& ctx, Verdict::State state, const juce::String& headline,
                            juce::StringArray refused)
    {
        // The list was passed by value, so the advice is added to this copy after the channel
        // lines, and the caller's list stays as it was.
        refused.addArray (switchOffAbsentUnit (ctx));
        return make (state, headline, refused);
    }

    // The sentence points to the reasons "below", so a verdict whose headline ends with it must
    // carry the refused lines in its details.
    juce::String resolveAndMeasureAgain()
    {
        return utf8 ("아래 이유를 해결하고 다시 측정하세요.");
    }

    /** The unit on the other side of the car: "fl_tw" and "fr_tw", "rl_wf" and "rr_wf", "sub_l" and "sub_r".
     */
    juce::String counterpartOf (const juce::String& id)
    {
        // Only the first two letters change: "fl_tw" matches "fl" at side 0 and becomes "fr" plus
        // "_tw". The whole rest of the id is kept, so a tweeter is never paired with a woofer. The
        // subwoofers carry their side at the end and are matched whole further down.
        static const char* const pairs[][2] = {{"fl", "fr"}, {"rl", "rr"}};
        for (auto& pair : pairs)
            for (int side = 0; side < 2; ++side)
                if (id.startsWith (pair[side]))
                    return pair[1 - side] + id.substring (2);
        if (id == "sub_l")
            return "sub_r";
        if (id == "sub_r")
            return "sub_l";
        // An id on neither side has no counterpart. The left/right check filters such ids out
        // before it asks.
        return {};
    }

    Verdict checkDevice (const Context& ctx)
    {
        if (!ctx.deviceOpen)
            return make (Verdict::Fail, utf8 ("오디오 장치가 열려 있지 않습니다."),
                         {utf8 ("Device 화면에서 드라이버와 장치를 선택하세요.")});
        if (ctx.inputChannels < 1)
            return make (Verdict::Fail, utf8 ("입력 채널이 없습니다 — 마이크를 받을 수 없습니다."),
                         {utf8 ("입력이 있는 장치를 고르고, 마이크가 꽂힌 채널을 활성화하세요.")});
        // The rate is shown in kHz with one decimal, so 44100 reads as 44.1 kHz and 48000 as 48.0
        // kHz.
        return make (Verdict::Pass, ctx.deviceName + utf8 ("  ·  ") + fixed (ctx.sampleRate / 1000.0, 1) +
                                        utf8 (" kHz  ·  입력 ") + juce::String (ctx.inputChannels) + "ch");
    }

    Verdict checkNoise (const Context& ctx)
    {
        const auto n = fixed (ctx.noiseDb, 1);
        // Zero, a negative value and NaN all fail this comparison and count as not measured yet.
        // It has to come first, or an unused meter would pass as a very quiet car.
        if (!(ctx.noiseDb > 0.0f))
            return make (Verdict::NotEvaluated,
                         utf8 ("Sound Meter에서 'Start'를 눌러 몇 초 재면 여기서 판정합니다."));
        // The 50 and 60 dB limits below are absolute SPL, so without a microphone calibration the
        // reading is shown but not judged against them.
        if (!ctx.micCalibrated)
            return make (Verdict::Warning,
                         utf8 ("마이크 보정이 없어 절대 SPL로는 판정할 수 없습니다 (읽은 값 ") + n +
                             utf8 (" dB)."),
                         {utf8 ("귀로 판단하세요. 대화 소리가 편하게 들리는 정도면 측정 가능합니다.")});
        // Both limits are exclusive: exactly 60 dB is still a warning and exactly 50 dB still
        // passes.
        if (ctx.noiseDb > 60.0f)
            return make (Verdict::Fail,
                         utf8 ("배경 소음 ") + n + utf8 (" dB SPL — 이 상태로는 측정값을 믿을 수 없습니다."),
                         {utf8 ("엔진·공조를 껐는지, 문이 모두 닫혔는지 확인하세요."),
                          utf8 ("주변이 시끄러우면 조용한 곳으로 차를 옮기세요.")});
        if (ctx.noiseDb > 50.0f)
            return make (Verdict::Warning,
                         utf8 ("배경 소음 ") + n +
                             utf8 (" dB SPL — 측정은 되지만 저역과 왜율 값이 흔들릴 수 있습니다."),
                         {utf8 ("가능하면 더 조용한 곳에서 다시 하세요.")});
        return make (Verdict::Pass, utf8 ("배경 소음 ") + n + utf8 (" dB SPL — 측정하기 좋은 조건입니다."));
    }

    Verdict checkReferenceLevel (const Context& ctx)
    {
        // Tested before the offset itself, because the range check below means nothing until a
        // calibration has been made.
        if (!ctx.micCalibrated)
            return make (
                Verdict::Warning, utf8 ("마이크 보정이 없습니다 — 절대 SPL은 믿을 수 없습니다."),
                {utf8 ("캘리브레이터가 있으면 Reference Level에서 'Calibrate'를 하세요."),
                 utf8 (
                     "없다면 이대로 진행해도 됩니다. 레벨 매칭·타임 얼라인·EQ는 상대값만으로 정확합니다.")});
        // The accepted range is wider than the usual 70 to 110 dB named in the advice, so only a
        // clearly unusual offset warns: 65 dB passes, 55 dB does not.
        if (ctx.micCalOffset < 60.0f || ctx.micCalOffset > 130.0f)
            return make (
                Verdict::Warning,
                utf8 ("마이크 보정값 ") + fixed (ctx.micCalOffset, 1) +
                    utf8 (" dB는 일반적인 측정 마이크의 범위를 벗어납니다."),
                {utf8 ("보통 70~110 dB 사이입니다. 캘리브레이터 레벨(94 dB)과 입력 게인을 확인하고 다시 "
                       "보정하세요.")});
        return make (Verdict::Pass,
                     utf8 ("출력 기준 ") + fixed (ctx.outputRefDBFS, 1) + utf8 (" dBFS · 마이크 보정 ") +
                         fixed (ctx.micCalOffset, 1) + " dB" +
                         utf8 (ctx.calibrationCurveLoaded ? " · 보정 곡선 적용됨" : " · 보정 곡선 없음"));
    }

    Verdict checkChannels (const Context& ctx)
    {
        if (ctx.activeChannels >= 1)
            return make (Verdict::Pass,
                         juce::String (ctx.activeChannels) + utf8 ("개 채널이 선택되었습니다."));
        return make (Verdict::Fail, utf8 ("선택된 채널이 없습니다."),
                     {utf8 ("Channels 화면에서 이 차에 달린 유닛을 켜세요.")});
    }

    // Counts the active channels whose own band is set. A tweeter counts only with a high-pass: without one
    // it is at risk whatever else is set. Without the list of active ids the screen-wide count stands.
    int configuredActiveChannels (const Context& ctx)
    {
        // The screen-wide count may include channels that are switched off, so it is capped at the
        // active ones. With 6 crossovers set and 4 channels active it gives 4, and the remainder
        // shown by checkCrossover cannot go negative.
        if (ctx.activeChannelIds.isEmpty())
            return juce::jmin (ctx.crossoverChannels, ctx.activeChannels);
        int configured = 0;
        for (const auto& id : ctx.activeChannelIds)
        {
            auto band = ctx.bands.find (id);
            if (band == ctx.bands.end())
                continue;
            // The suffix marks a tweeter on either side, such as "fl_tw". For these a low-pass
            // alone does not count; for other units either filter is enough.
            const bool tweeter = id.endsWith ("_tw");
            if (tweeter ? band->second.hpfHz > 0.0f
                        : (band->second.hpfHz > 0.0f || band->second.lpfHz > 0.0f))
                ++configured;
        }
        return configured;
    }

    Verdict checkCrossover (const Context& ctx)
    {
        // Without this test, 0 configured out of 0 active would satisfy the comparison below and
        // pass.
        if (ctx.activeChannels < 1)
            return make (Verdict::Fail, utf8 ("채널을 먼저 선택하세요."));
        const int configured = configuredActiveChannels (ctx);
        if (configured >= ctx.activeChannels)
            return make (Verdict::Pass,
                         juce::String (configured) + utf8 ("개 채널에 크로스오버가 설정되었습니다."),
                         {utf8 ("같은 값을 DSP에도 넣었는지 확인하세요.")});
        // A warning rather than a failure, since some units may rightly have no filter set here.
        // The details therefore single out the case that can damage a unit.
        return make (Verdict::Warning,
                     juce::String (ctx.activeChannels - configured) +
                         utf8 ("개 채널에 크로스오버가 설정되지 않았습니다."),
                     {utf8 ("서브우퍼처럼 LPF만 쓰는 채널은 이대로도 됩니다."),
                      utf8 ("트위터에 HPF가 없다면 반드시 지금 거세요 — 유닛이 상합니다.")});
    }

    Verdict checkPolarity (const Context& ctx)
    {
        const auto& channels = ctx.session.channels;
        const auto refused = refusedLines (ctx);
        // This case comes before the plain empty one: sweeps were played but refused, so the user
        // needs the reasons and not the instruction to start measuring.
        if (channels.empty() && !refused.isEmpty())
            return missingResults (ctx, Verdict::Fail,
                                   utf8 ("측정한 채널에 결과가 없습니다 — ") + resolveAndMeasureAgain(),
                                   refused);
        if (channels.empty())
            return make (Verdict::Fail,
                         utf8 ("측정된 채널이 없습니다. Time Alignment에서 채널별로 스윕을 재생하세요."));
        int inverted = 0, undetermined = 0;
        juce::StringArray details;
        for (const auto& c : channels)
        {
            // Certainty is tested before the sign, so an uncertain channel is counted once, as
            // undetermined, and its polarity sign is not used.
            if (!c.polarityCertain)
            {
                // In a clean recording it is the response, not noise: a high-passed unit swings to the other
                // sign right after its first peak, and its largest lobe may point either way whatever the
                // wiring, so neither more output nor the main peak's sign can settle it.
                ++undetermined;
                // The advice depends on the SNR. When the recording is good enough that the peak
                // itself is the unclear part, comparing with a neighbouring unit is suggested;
                // otherwise more output and a new sweep.
                details.add (nameOf (c) + utf8 (" : 판정 불가 (SNR ") + fixed (c.snrDb, 1) +
                             utf8 (" dB) — ") +
                             (PolarityAdvice::isPeakUnclear (c.snrDb)
                                  ? PolarityAdvice::unclearPeak() + " " + PolarityAdvice::checkWithNeighbour()
                                  : utf8 ("출력을 올리고 다시 측정")));
            }
            else if (!c.polarityPositive)
            {
                ++inverted;
                details.add (nameOf (c) + utf8 (" : 역상 → DSP에서 이 채널의 극성을 반전(Invert)하세요"));
            }
        }
        // Added before the verdict is chosen, so that a failure for inverted or undetermined units
        // also names the channels without a result.
        details.addArray (refused);
        if (inverted > 0 || undetermined > 0)
            return make (Verdict::Fail,
                         utf8 ("역상 ") + juce::String (inverted) + utf8 ("개, 판정 불가 ") +
                             juce::String (undetermined) + utf8 ("개 — 고친 뒤 다시 측정하세요."),
                         details);
        // Reached only when no measured channel is inverted or undetermined, so the refused lines
        // are all there is to show. They still block the pass, because the polarity of those units
        // is unknown.
        if (!refused.isEmpty())
            return missingResults (ctx, Verdict::Fail,
                                   utf8 ("결과 없는 채널 ") + juce::String (refused.size()) + utf8 ("개 — ") +
                                       resolveAndMeasureAgain(),
                                   refused);
        return make (Verdict::Pass,
                     juce::String ((int) channels.size()) + utf8 ("개 채널 모두 정상 극성입니다."));
    }

    Verdict checkTimeAlignment (const Context& ctx)
    {
        const auto& channels = ctx.session.channels;
        // The furthest unit is the reference: while a channel has no arrival time none can be named.
        if (const auto refused = refusedLines (ctx); !refused.isEmpty())
            return missingResults (
                ctx, Verdict::Fail,
                utf8 ("결과 없는 채널이 있어 지연의 기준이 될 가장 먼 유닛을 정할 수 없습니다 — ") +
                    resolveAndMeasureAgain(),
                refused);
        if (channels.size() < 2)
            return make (Verdict::Fail, utf8 ("최소 두 개 채널을 측정해야 지연을 계산할 수 있습니다."));

        // Finds the latest arrival. The comparison is strict, so of several channels with the same
        // delay the first in the list becomes the reference.
        size_t reference = 0;
        // Starts far above a real SNR so that the first channel replaces it. The size test above
        // guarantees at least two channels.
        float lowestSnr = 1.0e9f;
        for (size_t i = 0; i < channels.size(); ++i)
        {
            if (channels[i].delayMs > channels[reference].delayMs)
                reference = i;
            lowestSnr = juce::jmin (lowestSnr, channels[i].snrDb);
        }

        juce::StringArray details;
        details.add (utf8 ("기준(가장 먼 유닛): ") + nameOf (channels[reference]) +
                     utf8 ("  —  지연 0 ms 유지"));
        float largest = 0.0f;
        for (size_t i = 0; i < channels.size(); ++i)
        {
            if (i == reference)
                continue;
            // Each unit is held back by the time it arrives ahead of the reference. With arrivals
            // of 6.00 and 4.00 ms the nearer unit gets 2.00 ms.
            const float d = juce::jmax (0.0f, channels[reference].delayMs - channels[i].delayMs);
            largest = juce::jmax (largest, d);
            // The distance takes sound at 343 m/s, which is 34.3 cm per millisecond, so 2.00 ms is
            // shown as 68.6 cm.
            details.add (nameOf (channels[i]) + utf8 (" : DSP 지연 ") + fixed (d, 2) +
                         utf8 (" ms 입력   (거리차 ") + fixed (d * 343.0f * 0.1f, 1) + " cm)");
        }

        // Judged only after the delays are listed, so the figures remain visible, but ahead of the
        // alignment verdicts: one channel below 10 dB could have a wrong arrival time, and if it
        // were the reference it would shift all the delays. The advice is inserted first, above
        // the figures.
        if (lowestSnr < 10.0f)
        {
            details.insert (0, utf8 ("출력을 올리거나 주변 소음을 줄이고 다시 측정하세요."));
            return make (Verdict::Fail,
                         utf8 ("SNR이 ") + fixed (lowestSnr, 1) +
                             utf8 (" dB까지 떨어진 채널이 있습니다 — 이 값은 믿을 수 없습니다."),
                         details);
        }
        // 0.05 ms is about 1.7 cm of path. The largest remaining delay decides, so one unit beyond
        // it is enough to withhold the pass.
        if (largest < 0.05f)
            return make (Verdict::Pass,
                         utf8 ("모든 채널의 도달 시간이 0.05 ms 안으로 맞았습니다. 정렬 완료입니다."),
                         details);
        // Delays still to be entered give a warning, not a failure. The pass comes from a later
        // measurement in which the arrivals agree.
        return make (Verdict::Warning, utf8 ("아래 값을 DSP에 넣고, 넣은 뒤 다시 한 번 측정해 확인하세요."),
                     details);
    }

    Verdict checkLevelMatch (const Context& ctx)
    {
        // The quietest unit is the reference: a channel without a result might be quieter still.
        if (const auto refused = refusedLines (ctx); !refused.isEmpty())
            return missingResults (ctx, Verdict::Warning,
                                   utf8 ("결과 없는 채널이 있어 레벨 기준을 정할 수 없습니다 — ") +
                                       resolveAndMeasureAgain(),
                                   refused);
        // Uses the shared-band comparison rather than midBandLevels, so that a unit covering a
        // small part of the range is compared over what it has in common with the reference.
        const auto measured = sharedBandLevels (ctx);
        std::vector<std::pair<juce::String, float>> levels;
        for (auto& [channel, level] : measured.levels)
            levels.emplace_back (nameOf (*channel), level);
        // A gain needs two levels to compare. From here on, levels has at least two entries, which
        // front() below relies on.
        if (levels.size() < 2)
        {
            juce::StringArray details{utf8 ("Channel Level Match 화면의 미터를 보며 직접 맞춰도 됩니다.")};
            // Sweeps of units that do not play the compared range: measuring again gives no levels to match.
            if (!measured.leftOut.isEmpty())
            {
                // Units left out for their band are listed here, and the advice to measure first
                // is withheld, because their sweeps already exist.
                details.addArray (measured.leftOut);
                return make (Verdict::Warning,
                             utf8 ("측정한 유닛 중 200 Hz ~ 4 kHz를 재생하는 유닛이 두 개보다 적어 서로 맞출 "
                                   "레벨이 없습니다."),
                             details);
            }
            details.add (utf8 (
                "다음 단계(타임 얼라인먼트)에서 채널별 스윕을 측정하고 나면, 이 단계로 돌아왔을 때 넣을 "
                "값을 자동으로 계산해 줍니다."));
            return make (Verdict::Warning, utf8 ("자동 계산할 스윕 데이터가 아직 없습니다."), details);
        }

        float lowest = levels.front().second, highest = lowest;
        for (auto& [name, level] : levels)
        {
            lowest = juce::jmin (lowest, level);
            highest = juce::jmax (highest, level);
        }
        juce::StringArray details;
        for (auto& [name, level] : levels)
        {
            // The quietest unit sets the level, so the gains are zero or negative and no unit is
            // boosted. With levels of -20.0, -24.3 and -24.5 dB the gains are -4.5, -0.2 and 0.0
            // dB.
            const float g = lowest - level;
            // Differences under 0.3 dB are shown as "leave as is", so in that example both the
            // second and the third unit carry that text.
            details.add (
                name + " : " +
                (std::abs (g) < 0.3f ? utf8 ("그대로 (기준)") : utf8 ("DSP 게인 ") + fixed (g, 1) + " dB"));
        }
        details.addArray (measured.leftOut);
        details.add (levelCoverageNote());
        const float spread = highest - lowest;
        // Exactly 10 dB still passes. Above it the gains stay in the details, but the headline
        // sends the user to the amplifier gain or the placement first.
        if (spread > 10.0f)
            return make (
                Verdict::Warning,
                utf8 ("채널 간 차이가 ") + fixed (spread, 1) +
                    utf8 (
                        " dB입니다 — 10 dB가 넘으면 DSP 게인만으로 맞추기보다 앰프 게인이나 유닛 배치를 먼저 "
                        "확인하세요."),
                details);
        // A pass means that the gains could be worked out, not that the levels already agree: a
        // spread of 8 dB passes with its cuts listed.
        return make (Verdict::Pass,
                     utf8 ("채널 간 차이 ") + fixed (spread, 1) +
                         utf8 (" dB. 아래 값을 DSP에 넣으면 맞습니다 (내리는 방향입니다)."),
                     details);
    }

    /** Whether an enabled channel without a result belongs to the left or the right group: the balance
        would then be read without it, and it may tip either way. A centre unit is in neither group. */
    bool sideUnitRefused (const Context& ctx)
    {
        const auto refusals = activeRefusals (ctx);
        return std::any_of (refusals.begin(), refusals.end(),
                            [] (const ChannelRefusal* r)
                            { return isLeftSide (r->id) || isRightSide (r->id); });
    }

    Verdict checkLeftRight (const Context& ctx)
    {
        // Only a refused side unit stops the comparison. A refused centre unit lets it go on and
        // is mentioned in the notes instead.
        if (sideUnitRefused (ctx))
            return missingResults (ctx, Verdict::Warning,
                                   utf8 ("결과 없는 채널이 있어 좌/우 평균 레벨을 비교할 수 없습니다 — ") +
                                       resolveAndMeasureAgain(),
                                   refusedLines (ctx));
        // Each side is the mean of the units whose counterpart on the other side was measured too, so that a
        // unit without one (a single tweeter, a subwoofer on one side) does not tip the balance.
        const auto measured = midBandLevels (ctx);
        // Lets each unit find its counterpart by id whatever the order of the list. emplace keeps
        // the first level if an id appears twice.
        std::map<juce::String, float> levelById;
        for (auto& [channel, level] : measured.levels)
            levelById.emplace (channel->id, level);

        double left = 0.0, right = 0.0;
        int pairs = 0;
        juce::StringArray unpaired;
        // Both sides pass through the loop so that a lone unit is reported whichever side it is
        // on, but the sums are built from the left units alone.
        for (auto& [channel, level] : measured.levels)
        {
            if (!isLeftSide (channel->id) && !isRightSide (channel->id))
                continue;
            const auto counterpart = levelById.find (counterpartOf (channel->id));
            if (counterpart == levelById.end())
            {
                unpaired.add (nameOf (*channel) +
                              utf8 (" : 반대편 짝이 측정되지 않아 좌/우 비교에서 뺐습니다"));
                continue;
            }
            // A right unit that has a counterpart stops here, because its level is added when the
            // left unit of the pair comes up. Without this each pair would be counted twice, once
            // with its sides swapped.
            if (!isLeftSide (channel->id))
                continue;
            left += level;
            right += counterpart->second;
            ++pairs;
        }
        juce::StringArray notes = unpaired;
        notes.addArray (measured.leftOut);
        // Side units were ruled out at the top, so what is added here can only concern units in
        // neither group.
        notes.addArray (refusedLines (ctx));
        // Also protects the division by pairs below.
        if (pairs == 0)
            return make (Verdict::NotEvaluated,
                         utf8 ("좌/우 채널이 모두 측정되면 여기서 자동으로 비교합니다."), notes);

        notes.add (levelCoverageNote());
        // Each side is the mean of its dB levels. With left units at 80 and 76 dB against right
        // units at 78 and 77 dB the means are 78.0 and 77.5, a difference of 0.5 dB. A positive
        // value means the left is louder.
        const float diff = (float) (left / pairs) - (float) (right / pairs);
        const auto magnitude = fixed (std::abs (diff), 1);
        if (std::abs (diff) > 3.0f)
        {
            // The louder side is the one to turn down, so the sign picks the group and the amount
            // is always written as a positive number.
            juce::StringArray details{
                diff > 0.0f ? utf8 ("왼쪽이 더 큽니다 — DSP에서 왼쪽 그룹을 ") + fixed (diff, 1) +
                                  utf8 (" dB 내리세요.")
                            : utf8 ("오른쪽이 더 큽니다 — DSP에서 오른쪽 그룹을 ") + fixed (-diff, 1) +
                                  utf8 (" dB 내리세요."),
                utf8 (
                    "레벨을 맞춰도 남는 차이는 유닛 위치와 반사 때문입니다. 좁은 딥은 EQ로 메우지 마세요.")};
            details.addArray (notes);
            return make (Verdict::Warning, utf8 ("좌/우 평균 레벨 차이가 ") + magnitude + utf8 (" dB입니다."),
                         details);
        }
        return make (Verdict::Pass,
                     utf8 ("좌/우 평균 레벨 차이 ") + magnitude + utf8 (" dB — 3 dB 안쪽입니다."), notes);
    }

    juce::String correctionText (const ChannelTarget::Score& score)
    {
        // An empty text tells checkChannelTarget that nothing needs changing, and it writes that
        // in place of an arrow and a correction.
        if (score.corrections.empty())
            return {};
        const auto& c = score.corrections.front();
        // From 1 kHz up the frequency is given in kHz with two decimals; below that the fraction
        // is cut off. A boost of 2.5 dB at 1250 Hz reads "1.25 kHz +2.5 dB". The plus sign is
        // added by hand because the number formatting writes only a minus.
        const auto frequency = c.freqHz >= 1000.0f ? fixed (c.freqHz / 1000.0f, 2) + " kHz"
                                                   : juce::String ((int) c.freqHz) + " Hz";
        return frequency + " " + (c.gainDb > 0.0f ? "+" : "") + fixed (c.gainDb, 1) + " dB";
    }

    /** Which target curve the scores are against: the Target Curve screen's current curve, which the
        channel-target screen takes only once it is applied there. */
    juce::String targetCurveNote (const Context& ctx)
    {
        // Lists that are empty or differ in length do not form a curve. This test has to agree
        // with how channelTargetCurve treats the same two lists, or the note would name the wrong
        // target.
        if (ctx.targetDb.empty() || ctx.targetDb.size() != ctx.targetFreqs.size())
            return utf8 ("목표 곡선: 기본 차량 목표 (2 kHz까지 평탄, 그 위 -3 dB/oct)");
        return utf8 (
            "목표 곡선: Target Curve 화면에 지금 보이는 곡선 — Channel Target 화면은 그 화면에서 "
            "'Apply Curve'로 적용한 곡선(적용 전에는 기본 차량 목표)과 비교하므로, 적용하지 않았다면 "
            "점수가 다를 수 있습니다");
    }

    Verdict checkChannelTarget (const Context& ctx)
    {
        struct Entry
        {
            juce::String name;
            float score;
            juce::String correction;
        };
        std::vector<Entry> entries;
        juce::StringArray unscored; // measured channels that could not be scored, with the reason
        int tooQuiet = 0;
        for (const auto& c : ctx.session.channels)
        {
            if (c.magDb.empty())
                continue;
            // Such channels are counted, not named, and get one common line. The lower bound sends
            // a channel with an SNR of 0 on to scoring instead of reporting it as quiet.
            if (c.snrDb > 0.0f && c.snrDb < 12.0f)
            {
                ++tooQuiet;
                continue;
            }
            // The source of the band travels with it because bandToScore takes both when it
            // chooses the part of the curve to score.
            const auto [band, source] = playedBandOf (c, ctx);
            std::vector<float> expectedHz, expectedDb;
            channelTargetCurve (ctx.targetFreqs, ctx.targetDb, band, 0.0f, 0.0f, c.sampleRate, expectedHz,
                                expectedDb);
            const auto scored = bandToScore (band, source, c.magDb, c.sampleRate);
            const auto score = scoreChannelResponse (c.magDb, c.sampleRate, expectedHz, expectedDb, scored);
            if (!score.valid)
            {
                // Two reasons are told apart: a band too narrow to score, shown with its limits,
                // and a curve that could not be read.
                unscored.add (nameOf (c) + utf8 (" : 채점할 수 없습니다 — ") +
                              (tooNarrowToScore (score)
                                   ? utf8 ("재생 대역(") + ChannelTarget::bandText (band) +
                                         narrowBandReason (band, scored, score)
                                   : utf8 ("측정 곡선을 읽을 수 없습니다")));
                continue;
            }
            // The thresholds and the mean take the scores unrounded; only the texts round them.
            entries.push_back ({nameOf (c), score.score, correctionText (score)});
        }

        const auto refused = refusedLines (ctx);
        unscored.addArray (refused);
        if (!refused.isEmpty())
            unscored.addArray (switchOffAbsentUnit (ctx));
        // The headline names the most useful cause: quiet channels first, since more output can
        // fix them, then refused ones, then no data at all. Past this return there is at least one
        // entry, which front() and the division for the mean need.
        if (entries.empty())
            return make (
                Verdict::Warning,
                tooQuiet > 0 ? utf8 ("측정이 너무 조용해서 채점할 수 없습니다 — 출력을 올리고 다시 재세요.")
                : !refused.isEmpty()
                    ? utf8 ("측정한 채널에 결과가 없습니다 — ") + resolveAndMeasureAgain()
                    : utf8 ("채점할 측정 데이터가 없습니다 — 타임 얼라인먼트에서 채널을 먼저 재세요."),
                unscored);

        juce::StringArray details;
        if (tooQuiet > 0)
            details.add (
                juce::String (tooQuiet) +
                utf8 ("개 채널은 소음 대비 신호가 작아 채점에서 뺐습니다 — 출력을 올려 다시 재세요."));
        // Lowest score first, so the unit most in need of work heads the list and front() below is
        // the minimum.
        std::sort (entries.begin(), entries.end(),
                   [] (const Entry& a, const Entry& b) { return a.score < b.score; });
        float sum = 0.0f;
        for (const auto& e : entries)
        {
            sum += e.score;
            details.add (
                e.name + " : " + juce::String (roundHalfAway (e.score)) + utf8 ("점") +
                (e.correction.isNotEmpty() ? utf8 ("  → 먼저 ") + e.correction : utf8 ("  (손댈 곳 없음)")));
        }
        details.addArray (unscored);
        details.add (targetCurveNote (ctx));
        const float lowest = entries.front().score;
        const float mean = sum / (float) entries.size();
        // The lowest channel decides, not the mean, so one poor unit cannot hide behind good ones.
        // A score of 64.6 fails although the text shows 65. This is tested before the refusals, so
        // a poor score fails even when channels are missing.
        if (lowest < 65.0f)
            return make (Verdict::Fail,
                         utf8 ("가장 낮은 채널이 ") + juce::String (roundHalfAway (lowest)) +
                             utf8 ("점입니다. 위 값을 DSP에 넣고 다시 측정해 주세요."),
                         details);
        // The mean and the lowest score leave out the channels without a result: no pass without them.
        if (!refused.isEmpty())
            return make (Verdict::Warning,
                         utf8 ("채점한 채널 평균 ") + juce::String (roundHalfAway (mean)) +
                             utf8 ("점, 가장 낮은 채널 ") + juce::String (roundHalfAway (lowest)) +
                             utf8 ("점 — 결과 없는 채널 ") + juce::String (refused.size()) +
                             utf8 ("개는 채점하지 못했습니다. ") + resolveAndMeasureAgain(),
                         details);
        // With no channel missing, a pass needs each scored channel at 80 or more; the mean
        // appears in the text but decides nothing.
        if (lowest < 80.0f)
            return make (Verdict::Warning,
                         utf8 ("평균 ") + juce::String (roundHalfAway (mean)) + utf8 ("점, 가장 낮은 채널 ") +
                             juce::String (roundHalfAway (lowest)) +
                             utf8 ("점. 아래 값을 넣으면 더 좋아집니다."),
                         details);
        return make (Verdict::Pass,
                     utf8 ("평균 ") + juce::String (roundHalfAway (mean)) +
                         utf8 ("점. 유닛별 음색은 맞았습니다."),
                     details);
    }

    Verdict checkUnit (const Context& ctx)
    {
        const auto& d = ctx.session.distortion;
        if (!d.present)
            return make (Verdict::Fail,
                         utf8 ("왜율 측정 결과가 없습니다. Distortion Sweep에서 채널별로 측정하세요."));
        auto hz = [] (float value) { return NumberText::general (value); };
        // These lines go with each verdict below, and a branch that has advice appends it after
        // them.
        juce::StringArray details{
            utf8 ("측정 채널: ") + d.channelName,
            utf8 ("최대 THD ") + fixed (d.worstThdPct, 2) + "% @ " + hz (d.worstThdHz) + " Hz",
            "Rub & Buzz " + fixed (d.worstRubPct, 2) + "% @ " + hz (d.worstRubHz) + " Hz"};
        // Both frequencies must be unset. If either figure has a frequency, a representative point
        // was found and the judgement goes on.
        if (d.worstThdHz <= 0.0f && d.worstRubHz <= 0.0f)
        {
            // No point came within 10 dB of the unit's strongest output below 4 kHz: the worst values are
            // empty, not zero distortion.
            details.add (utf8 (
                "고음 유닛이면 이 측정 구간(4 kHz 이하)에서는 판단할 수 없습니다. 그 밖의 유닛이면 출력을 "
                "올리거나 마이크를 유닛에 더 가까이 두고 다시 측정하세요."));
            return make (
                Verdict::Warning,
                utf8 ("왜율 대표값이 없습니다 — 유닛이 제 출력을 내는 측정점이 없어 판단할 수 없습니다."),
                details);
        }
        // The reading must be at least twice the measurement floor to be judged. With a floor of
        // 0.40% a THD of 0.70% is turned down and 0.80% goes on. It comes before the limits below,
        // so a THD lost in the floor cannot lead to a pass.
        if (d.worstThdPct < 2.0f * d.noiseFloorPct)
        {
            details.add (utf8 ("출력을 올리거나 마이크를 유닛에 더 가까이 두고 다시 측정하세요."));
            return make (Verdict::Warning,
                         utf8 ("왜율이 측정 한계(") + fixed (d.noiseFloorPct, 2) +
                             utf8 ("%)에 가깝습니다 — 이 값으로는 판단할 수 없습니다."),
                         details);
        }
        // Tested before THD because it gives the graver verdict: a unit over both limits fails for
        // mechanical noise instead of only warning about strain.
        if (d.worstRubPct > 3.0f)
        {
            details.add (utf8 ("해당 주파수를 재생하며 도어 트림·그릴·배선을 손으로 눌러 확인하세요."));
            details.add (utf8 ("유닛 자체 문제라면 크로스오버를 올려도 사라지지 않습니다."));
            return make (Verdict::Fail,
                         "Rub & Buzz" + utf8 ("가 ") + fixed (d.worstRubPct, 2) +
                             utf8 ("%입니다 — 유닛이나 트림에서 물리적인 잡음이 납니다."),
                         details);
        }
        // Exactly 10% still passes. The remedy is at the crossover, since a higher or steeper
        // high-pass takes low-frequency load off the unit.
        if (d.worstThdPct > 10.0f)
        {
            details.add (
                utf8 ("크로스오버 단계로 돌아가 이 채널의 크로스오버를 올리거나 슬로프를 가파르게 하고 다시 "
                      "측정하세요."));
            return make (Verdict::Warning,
                         utf8 ("최대 THD ") + fixed (d.worstThdPct, 2) +
                             utf8 ("% — 유닛이 무리하고 있습니다."),
                         details);
        }
        return make (Verdict::Pass, utf8 ("왜율 정상 — 다음 채널로 넘어가세요."), details);
    }
} // namespace

Verdict evaluate (const Step& step, const Context& ctx)
{
    switch (step.checkKind)
    {
    case Device:
        return checkDevice (ctx);
    case Noise:
        return checkNoise (ctx);
    case ReferenceLevel:
        return checkReferenceLevel (ctx);
    case Channels:
        return checkChannels (ctx);
    case Crossover:
        return checkCrossover (ctx);
    case Polarity:
        return checkPolarity (ctx);
    case TimeAlignment:
        return checkTimeAlignment (ctx);
    case LevelMatch:
        return checkLevelMatch (ctx);
    case LeftRight:
        return checkLeftRight (ctx);
    // Here the name is the enumerator. In "ChannelTarget::Band" the same name still finds the
    // scope, because C++ ignores enumerators when it looks up a name before "::".
    case ChannelTarget:
        return checkChannelTarget (ctx);
    case UnitCheck:
        return checkUnit (ctx);
    // A step of a kind without an automatic check gets a default-constructed verdict.
    default:
        return {};
    }
}

namespace
{
    // Averages the curve's power between two frequencies. On false levelDb is left untouched, so
    // callers must test the result before using it.
    bool powerMeanLevel (const ChannelResult& channel, double lowHz, double highHz, float& levelDb)
    {
        const auto n = (int) channel.magDb.size();
        if (n < 8 || channel.sampleRate <= 0.0)
            return false;
        // The curve's n points run evenly from 0 Hz to half the sample rate, which makes n - 1
        // intervals. At 48 kHz with 4097 points a bin is 5.859 Hz, so 200 to 4000 Hz covers bins
        // 34 to 682. Limiting the indices to 1 and above keeps the 0 Hz bin out.
        const double bin = channel.sampleRate * 0.5 / juce::jmax (n - 1, 1);
        const int lo = juce::jlimit (1, n - 1, (int) (lowHz / bin));
        const int hi = juce::jlimit (1, n - 1, (int) (highHz / bin));
        if (hi <= lo)
            return false;
        double sum = 0.0;
        // Powers are averaged, not decibels, so strong parts of the band weigh more: bins at 0 and
        // -10 dB average to -2.6 dB, not -5 dB.
        for (int i = lo; i <= hi; ++i)
            sum += std::pow (10.0, 0.1 * channel.magDb[(size_t) i]);
        // The small offset keeps the logarithm finite, at -300 dB, if all the powers vanish.
        levelDb = (float) (10.0 * std::log10 (sum / (hi - lo + 1) + 1e-30));
        // The curve is referred to its own 1 kHz bin; the absolute level puts channels back in relation.
        if (channel.levelKnown)
            levelDb += channel.levelDb;
        return true;
    }
} // namespace

// Takes the full range whatever the unit plays. midBandLevels uses it to find out whether a curve
// is readable at all.
bool midBandLevel (const ChannelResult& channel, float& levelDb)
{
    return powerMeanLevel (channel, 200.0, 4000.0, levelDb);
}

bool midBandLevel (const ChannelResult& channel, const ChannelTarget::Band& band, float& levelDb)
{
    float lowHz = 0.0f, highHz = 0.0f;
    // The part that remains must span at least a third of an octave: one starting at 200 Hz has to
    // reach about 252 Hz. A narrower one would rest on a few bins and say little about the unit's
    // level.
    if (!partInsideBand (band, 200.0f, 4000.0f, lowHz, highHz) || highHz < lowHz * std::exp2 (1.0f / 3.0f))
        return false;
    return powerMeanLevel (channel, lowHz, highHz, levelDb);
}

// The range is written out in this text, in the left-out lines and in the calls that measure it,
// so a change to 200 Hz or 4 kHz has to be made in all of them.
juce::String levelCoverageNote()
{
    return juce::String::fromUTF8 (
        "비교한 레벨: 스윕 응답(피크 뒤 250 ms까지)의 200 Hz ~ 4 kHz 레벨입니다. Channel Level Match 화면의 "
        "실시간 값은 핑크 노이즈의 전 대역 레벨(저역과 잔향 포함)이라 차이가 다르게 나올 수 있습니다.");
}

// The prefixes here and in isRightSide must match the pairs in counterpartOf. An id that counts as
// a side but has no pair there would be reported as lacking its other half.
bool isLeftSide (const juce::String& id)
{
    return id.startsWith ("fl") || id.startsWith ("rl") || id == "sub_l";
}

bool isRightSide (const juce::String& id)
{
    return id.startsWith ("fr") || id.startsWith ("rr") || id == "sub_r";
}

juce::Colour stateColour (Verdict::State state)
{
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added state. Until it has a case, such a state gets the same grey as NotEvaluated.
    switch (state)
    {
    case Verdict::Pass:
        return juce::Colour (0xff34d399);
    case Verdict::Warning:
        return juce::Colour (0xfffbbf24);
    case Verdict::Fail:
        return juce::Colour (0xfff87171);
    case Verdict::NotEvaluated:
        break;
    }
    return juce::Colour (0xff6e6e76);
}
} // namespace AutoFlow

#include "session/LoadedJob.h"

#include <algorithm>
#include <cstring>

namespace Session
{
namespace
{
    // Bit for bit, so that a NaN the file holds equals itself.
    bool same (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    bool same (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof (double)) == 0;
    }

    bool same (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
    }

    /** A curve the screens still share with the record is the same without looking at its values. */
    bool same (const SharedCurve& a, const SharedCurve& b)
    {
        return a.sharesWith (b) || same (a.values(), b.values());
    }

    bool sameReference (const Reference& a, const Reference& b)
    {
        return same (a.outputRefDBFS, b.outputRefDBFS) && same (a.targetSPL, b.targetSPL) &&
               same (a.inputTargetDBFS, b.inputTargetDBFS) && same (a.micCalOffset, b.micCalOffset) &&
               a.micCalibrated == b.micCalibrated && a.micCalFile == b.micCalFile;
    }

    /** The figures of a distortion sweep; the output label alone changes with the screen's selector. */
    bool sameDistortion (const Distortion& a, const Distortion& b)
    {
        return a.present == b.present && same (a.freqs, b.freqs) && same (a.thdPct, b.thdPct) &&
               same (a.rubBuzzPct, b.rubBuzzPct) && same (a.worstThdPct, b.worstThdPct) &&
               same (a.worstThdHz, b.worstThdHz) && same (a.worstRubPct, b.worstRubPct) &&
               same (a.worstRubHz, b.worstRubHz) && same (a.noiseFloorPct, b.noiseFloorPct);
    }

    bool sameAcoustics (const Acoustics& a, const Acoustics& b)
    {
        return a.present == b.present && same (a.edtMs, b.edtMs) && same (a.t20Ms, b.t20Ms) &&
               same (a.t30Ms, b.t30Ms) && same (a.c50Db, b.c50Db) && same (a.c80Db, b.c80Db) &&
               same (a.d50Pct, b.d50Pct) && same (a.tsMs, b.tsMs) && same (a.sti, b.sti) &&
               a.given == b.given && same (a.bandCentres, b.bandCentres) && same (a.bandT20Ms, b.bandT20Ms);
    }

    /** What a measurement gives a channel; its name and colour come from the screen's table. */
    bool sameMeasurement (const ChannelResult& a, const ChannelResult& b)
    {
        return same (a.ir, b.ir) && same (a.magDb, b.magDb) && same (a.phaseDeg, b.phaseDeg) &&
               same (a.sampleRate, b.sampleRate) && same (a.delayMs, b.delayMs) && same (a.snrDb, b.snrDb) &&
               a.polarityPositive == b.polarityPositive && a.polarityCertain == b.polarityCertain &&
               same (a.levelDb, b.levelDb) && a.levelKnown == b.levelKnown;
    }

    template <typename Item> const Item* findId (const std::vector<Item>& items, const juce::String& id)
    {
        const auto it = std::find_if (items.begin(), items.end(), [&] (auto& item) { return item.id == id; });
        return it == items.end() ? nullptr : &*it;
    }

    bool sameRefusal (const ChannelRefusal& a, const ChannelRefusal& b)
    {
        return a.id == b.id && a.name == b.name && a.reason == b.reason && a.rowText == b.rowText;
    }
} // namespace

void LoadedJob::start (Data loaded, Data screensAfterLoad)
{
    slots.clear();
    for (auto& channel : loaded.channels)
        slots.push_back ({std::move (channel), false});
    loaded.channels.clear();
    refusalSlots.clear();
    for (auto& refusal : loaded.refusedChannels)
        refusalSlots.push_back ({std::move (refusal), false});
    loaded.refusedChannels.clear();
    file = std::move (loaded);
    baseline = std::move (screensAfterLoad);
    referenceHeld = distortionHeld = acousticsHeld = true;
    active = true;
}

void LoadedJob::clear()
{
    *this = LoadedJob();
}

bool LoadedJob::isNewOnScreens (const ChannelResult& channel) const
{
    const auto* before = findId (baseline.channels, channel.id);
    return before == nullptr || !sameMeasurement (*before, channel);
}

void LoadedJob::dropReplacedParts (const Data& fromScreens)
{
    if (!sameReference (fromScreens.reference, baseline.reference))
        referenceHeld = false;
    if (!sameDistortion (fromScreens.distortion, baseline.distortion))
        distortionHeld = false;
    if (!sameAcoustics (fromScreens.acoustics, baseline.acoustics))
        acousticsHeld = false;
    for (auto& slot : slots)
        if (const auto* now = findId (fromScreens.channels, slot.loaded.id);
            now != nullptr && isNewOnScreens (*now))
            slot.replaced = true;
    // A channel measured again and refused has no result now: the file's one is not current either.
    for (const auto& refused : fromScreens.refusedChannels)
        for (auto& slot : slots)
            if (slot.loaded.id == refused.id)
                slot.replaced = true;
    // A refused channel measured again has a result now, or a refusal of its own.
    for (auto& slot : refusalSlots)
    {
        const auto* refusedNow = findId (fromScreens.refusedChannels, slot.loaded.id);
        const auto* refusedThen = findId (baseline.refusedChannels, slot.loaded.id);
        const bool newRefusal =
            refusedNow != nullptr && (refusedThen == nullptr || !sameRefusal (*refusedNow, *refusedThen));
        if (newRefusal || findId (fromScreens.channels, slot.loaded.id) != nullptr)
            slot.replaced = true;
    }
}

std::vector<ChannelResult> LoadedJob::mergedChannels (const std::vector<ChannelResult>& fromScreens) const
{
    // The file's order first, each channel replaced in its place by the newer measurement of its id.
    std::vector<ChannelResult> channels;
    for (const auto& slot : slots)
        if (!slot.replaced)
            channels.push_back (slot.loaded);
        else if (const auto* now = findId (fromScreens, slot.loaded.id))
            channels.push_back (*now);

    // Channels measured since the load that the file does not hold go in id order, as the screen lists them.
    for (const auto& now : fromScreens)
    {
        const bool inFile =
            std::any_of (slots.begin(), slots.end(), [&] (auto& s) { return s.loaded.id == now.id; });
        if (inFile || !isNewOnScreens (now))
            continue;
        const auto later =
            std::find_if (channels.begin(), channels.end(), [&] (auto& c) { return now.id < c.id; });
        channels.insert (later, now);
    }
    return channels;
}

std::vector<ChannelRefusal> LoadedJob::mergedRefusals (const Data& fromScreens,
                                                       const std::vector<ChannelResult>& channels) const
{
    // The screens took the file's refusals of the channels they show, and replace them as they measure; until
    // then the file's refusal stays, as the file's result of a channel does (also when the screens let go
    // of theirs), and so does one of a channel no screen shows.
    auto refused = fromScreens.refusedChannels;
    for (const auto& slot : refusalSlots)
        if (!slot.replaced && findId (channels, slot.loaded.id) == nullptr &&
            findId (refused, slot.loaded.id) == nullptr)
            refused.push_back (slot.loaded);
    return refused;
}

Data LoadedJob::merge (Data fromScreens)
{
    if (!active)
        return fromScreens;

    dropReplacedParts (fromScreens);
    if (referenceHeld)
        fromScreens.reference = file.reference;
    if (distortionHeld)
        fromScreens.distortion = file.distortion;
    if (acousticsHeld)
        fromScreens.acoustics = file.acoustics;
    fromScreens.channels = mergedChannels (fromScreens.channels);
    fromScreens.refusedChannels = mergedRefusals (fromScreens, fromScreens.channels);
    return fromScreens;
}

LoadedJob::Parts LoadedJob::partsFromFile() const
{
    Parts parts;
    if (!active)
        return parts;
    parts.channels = (int) std::count_if (slots.begin(), slots.end(), [] (auto& s) { return !s.replaced; });
    parts.reference = referenceHeld;
    parts.distortion = distortionHeld;
    parts.acoustics = acousticsHeld;
    return parts;
}
} // namespace Session

#include <gtest/gtest.h>

#include "tests/panels/response/SteppedAcousticsScreen.h"

#include <cmath>

namespace
{
/** A room heard through three speakers at 0, 10 and 20 ms (whole samples at 44.1 and 48 kHz), 0, -3 and
    -6 dB, each with the room's reverberation. */
SimScene threeSpeakerRoom (double rt60Ms)
{
    SimScene scene;
    scene.noiseDb = -70.0;
    scene.input2 = SimScene::Input2::silence;
    for (int i = 0; i < 3; ++i)
    {
        SimScene::Speaker s;
        s.output = i;
        s.delayMs = 10.0 * i;
        s.gainDb = -3.0 * i;
        s.rt60Ms = rt60Ms;
        scene.speakers.push_back (s);
    }
    return scene;
}

struct RoomFigures
{
    double edtMs, t20Ms, t30Ms, c50Db, c80Db, tsMs;
};

/** The ideal figures of the scene's room: the expected energy of its response from the loudest direct sound
    on (each speaker's direct sound, then its tail starting one 2.5 ms partition later, rounded up to a power
    of two samples, 20 dB down and falling 60 dB over rt60), by backward integration and linear regression. */
RoomFigures idealFigures (const SimScene& scene, double rate)
{
    int partition = 16;
    while (partition < (int) std::ceil (rate * 0.0025))
        partition *= 2;
    size_t loudest = 0;
    for (size_t i = 1; i < scene.speakers.size(); ++i)
        if (scene.speakers[i].gainDb > scene.speakers[loudest].gainDb)
            loudest = i;
    const double origin = scene.speakers[loudest].delayMs * rate / 1000.0;

    std::vector<double> energy ((size_t) (4.0 * rate), 0.0);
    for (const auto& s : scene.speakers)
    {
        const double gain2 = std::pow (10.0, s.gainDb / 10.0);
        const auto direct = (long) std::lround (s.delayMs * rate / 1000.0 - origin);
        if (direct >= 0)
            energy[(size_t) direct] += gain2;
        const auto length = (long) std::ceil (s.rt60Ms * rate / 1000.0);
        for (long j = 0; j < length; ++j)
        {
            const long t = direct + partition + j;
            if (t >= 0 && t < (long) energy.size())
                energy[(size_t) t] += 0.01 * gain2 * std::pow (10.0, -6.0 * (double) j / (double) length);
        }
    }

    std::vector<double> remaining (energy.size() + 1, 0.0);
    for (size_t k = energy.size(); k-- > 0;)
        remaining[k] = remaining[k + 1] + energy[k];
    auto decayTime = [&] (double fromDb, double toDb)
    {
        double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
        for (size_t k = 0; k < energy.size(); ++k)
        {
            const double level = 10.0 * std::log10 (remaining[k] / remaining[0]);
            if (level > fromDb)
                continue;
            if (level < toDb)
                break;
            const double t = (double) k * 1000.0 / rate;
            sx += t, sy += level, sxx += t * t, sxy += t * level, count += 1;
        }
        return -60.0 * (count * sxx - sx * sx) / (count * sxy - sx * sy);
    };
    const auto k50 = (size_t) (0.05 * rate), k80 = (size_t) (0.08 * rate);
    double moment = 0.0;
    for (size_t k = 0; k < energy.size(); ++k)
        moment += (double) k * 1000.0 / rate * energy[k];
    const double total = remaining[0];
    return {decayTime (0.0, -10.0),
            decayTime (-5.0, -25.0),
            decayTime (-5.0, -35.0),
            10.0 * std::log10 ((total - remaining[k50]) / remaining[k50]),
            10.0 * std::log10 ((total - remaining[k80]) / remaining[k80]),
            moment / total};
}

/** Runs the screen at its default settings on the simulated room until it has given `updates` sets of
    figures. */
AcousticsResult measureRoom (const SimScene& scene, double rate, int updates)
{
    tzo::test::SteppedAcousticsScreen stepped (rate, scene);
    if (stepped.openError().isNotEmpty())
    {
        ADD_FAILURE() << stepped.openError();
        return {};
    }
    int processed = 0;
    while (processed < updates && stepped.nextUpdate())
        ++processed;
    EXPECT_EQ (processed, updates);
    return stepped.screen().getResult();
}

class AcousticsRoomsEndToEnd : public testing::TestWithParam<double>
{
};
} // namespace

TEST_P (AcousticsRoomsEndToEnd, e2eDefaultSettingsGiveTheRoomsDecayTimesAndEnergyRatios)
{
    const double rate = GetParam();
    for (double rt60 : {300.0, 800.0, 1200.0})
    {
        SCOPED_TRACE ("rt60 " + juce::String (rt60) + " ms at " + juce::String (rate) + " Hz");
        const auto scene = threeSpeakerRoom (rt60);
        const auto truth = idealFigures (scene, rate);
        const auto r = measureRoom (scene, rate, 20);
        ASSERT_TRUE (r.present);

        EXPECT_NEAR (r.edtMs, truth.edtMs, 0.05 * truth.edtMs);
        EXPECT_NEAR (r.t20Ms, truth.t20Ms, 0.05 * truth.t20Ms);
        EXPECT_NEAR (r.t30Ms, truth.t30Ms, 0.05 * truth.t30Ms);
        EXPECT_NEAR (r.tsMs, truth.tsMs, 0.05 * truth.tsMs);
        EXPECT_NEAR (r.c50Db, truth.c50Db, 0.5);
        EXPECT_NEAR (r.c80Db, truth.c80Db, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, AcousticsRoomsEndToEnd, testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const testing::TestParamInfo<double>& rate)
                          { return std::to_string ((int) rate.param); });

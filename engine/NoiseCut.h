#pragma once

namespace AcousticsAnalysis
{
/** Where a decaying response sinks into its noise floor (an iterative search after Lundeby on 10 ms levels),
    looking at the first `limit` samples of the response as measured, whose noise floor is flat. */
struct NoiseCut
{
    int length = 0;
    bool found = false;
    double floorPower = 0.0;       // mean square of the noise, where the decay meets it
    double decayDbPerSample = 0.0; // the decay's slope down to the noise
    int noiseFrom = 0;             // where the noise was measured from (at or after the cut)
    bool stillFalls = false;       // no cut: what the search took as noise still falls, at the decay's pace

    /** Whether the search found the decay meet a level noise floor: the line through the 10 ms levels where
        it measured the noise (up to `limit`) lies nearer level than the decay's pace (a floor fits them
        better than the decay going on), and is told from that pace beyond the scatter of its blocks. The
       window then holds the decay, whatever lines through the window's last part say: they run through the
       floor as well as the decay, and where the decay meets the floor some three quarters into the window,
       the one through its last third may fall at half the pace of the one through its last two thirds. */
    bool meetsALevelFloor (const float* tail, int limit, double sampleRate) const;
};

NoiseCut findNoiseCut (const float* raw, int limit, double sampleRate);
} // namespace AcousticsAnalysis

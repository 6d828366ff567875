#pragma once

#include <vector>

/** The latest room-acoustics figures of a session, as the job record keeps them.

    Times in ms (0 where a fit was not valid), C50/C80 in dB, D50 in percent, Ts in ms, sti 0 ... 1; one
    octave-band centre per entry of bandT20Ms (0 where that band's fit was not valid). Not present until the
    first measurement produced figures. */
struct AcousticsResult
{
    bool present = false;
    float edtMs = 0.0f, t20Ms = 0.0f, t30Ms = 0.0f;
    float c50Db = 0.0f, c80Db = 0.0f, d50Pct = 0.0f, tsMs = 0.0f;
    float sti = 0.0f;
    std::vector<float> bandCentres, bandT20Ms;
};

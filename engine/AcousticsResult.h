#pragma once

#include <vector>

/** The room-acoustics figures of a session, as the job record keeps them: those of the last update that gave
    any figure (an update that gives none leaves them as they were).

    Times in ms, C50/C80 in dB, D50 in percent, Ts in ms, sti 0 ... 1; each only where `given` says so (0
    otherwise): a figure the screen showed as "--" is neither saved nor reported. One octave-band centre per
    entry of bandT20Ms (0 where that band's fit was not valid). Not present until an update gave a figure. */
struct AcousticsResult
{
    /** Which figures the record holds. */
    struct Given
    {
        bool edt = false, t20 = false, t30 = false;
        bool c50 = false, c80 = false, d50 = false, ts = false;
        bool sti = false;

        bool any() const noexcept { return edt || t20 || t30 || c50 || c80 || d50 || ts || sti; }
        bool operator== (const Given&) const = default;

        /** Every figure given (a record whose figures were all measured). */
        static Given all() noexcept { return {true, true, true, true, true, true, true, true}; }
    };

    bool present = false;
    float edtMs = 0.0f, t20Ms = 0.0f, t30Ms = 0.0f;
    float c50Db = 0.0f, c80Db = 0.0f, d50Pct = 0.0f, tsMs = 0.0f;
    float sti = 0.0f;
    Given given;
    std::vector<float> bandCentres, bandT20Ms;
};

#pragma once

#include "guide/AutoFlow.h"

namespace tzo::test
{
/** The AUTO step that runs a check of this kind, or a step without a check when there is none. */
inline const AutoFlow::Step& stepWithCheck (int kind)
{
    for (auto& step : AutoFlow::steps())
        if (step.checkKind == kind)
            return step;
    static const AutoFlow::Step none{"x", "", "", "", false, 0, 0, false, nullptr};
    return none;
}
} // namespace tzo::test

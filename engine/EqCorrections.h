#pragma once

#include <utility>
#include <vector>

/** EQ corrections handed to the live EQ: (frequency Hz, gain dB) pairs, in the order they were made. */
using EqCorrections = std::vector<std::pair<float, float>>;

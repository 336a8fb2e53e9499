#pragma once
#include <cstdint>

// What the cat does now. Stored as a 32-bit integer, so a value outside 0..17
// can be held (and is handled by step).
enum class CatState : std::int32_t {
    Sit = 0,
    Lick = 1,
    Scratch = 2,
    Yawn = 3,
    Sleep = 4,
    Alert = 5,
    RunUp = 6,
    RunDown = 7,
    RunLeft = 8,
    RunRight = 9,
    RunUpLeft = 10,
    RunUpRight = 11,
    RunDownLeft = 12,
    RunDownRight = 13,
    ClawUp = 14,
    ClawDown = 15,
    ClawLeft = 16,
    ClawRight = 17,
};

inline constexpr int CatStateCount = 18;

// Edge of every sprite in pixels, unscaled.
inline constexpr int SpriteSize = 32;

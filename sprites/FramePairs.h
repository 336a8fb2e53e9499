#pragma once
#include <array>
#include <utility>

#include "engine/CatState.h"

// The two animation frames of each state, as sprite indices, in CatState order.
// A still state names one sprite twice; Lick alternates with the plain sitting cat.
inline constexpr std::array<std::pair<int, int>, CatStateCount> FramePairs{{
    {0, 0},    // Sit
    {1, 0},    // Lick
    {2, 3},    // Scratch
    {4, 4},    // Yawn
    {5, 6},    // Sleep
    {7, 7},    // Alert
    {8, 9},    // RunUp
    {10, 11},  // RunDown
    {12, 13},  // RunLeft
    {14, 15},  // RunRight
    {16, 17},  // RunUpLeft
    {18, 19},  // RunUpRight
    {20, 21},  // RunDownLeft
    {22, 23},  // RunDownRight
    {24, 25},  // ClawUp
    {26, 27},  // ClawDown
    {28, 29},  // ClawLeft
    {30, 31},  // ClawRight
}};

// Ready-made particle effects at a point, in three sizes and a colour, on two
// particle systems of their own (one below the instances, one above) and 35
// particle types made on the first effect. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t EFFECT_KIND_COUNT = 12;
constexpr int32_t EFFECT_TYPE_COUNT = 35;
constexpr float EFFECT_BELOW_DEPTH = 100000.0f;
constexpr float EFFECT_ABOVE_DEPTH = -100000.0f;

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
void Effect_EnsureSystems();
// Removes every effect particle (effect_clear and every room start).
void Effect_Clear();
// 30 over the room speed or the measured frame rate when both exceed 30, else 1.
float Effect_GetSpeedFactor();

// The two systems' indices (-1 before the first effect) and the type of a
// slot in creation order (-1 before the types exist).
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
int32_t Effect_Type(int32_t slot);

// The particle tables were emptied: the systems and types are made again on
// the next effect.
void Effect_ForgetTypes();
void Effect_ForgetSystems();

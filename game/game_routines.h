// The game's 32 event routines, in the order of the descriptor's event table.
#pragma once

// Declares the handlers that the event table in game_code.cpp points to, grouped by the object
// they belong to. They share one signature, so a single row type can hold them all, and CInstance
// is passed only by pointer, so a forward declaration is enough. The runner enters them through
// the table, and the controller's handlers reach one another through event_user rather than by
// direct calls.
class CInstance;

namespace game {

void Tracker_Create(CInstance* self, CInstance* other);
void Tracker_Alarm0(CInstance* self, CInstance* other);
void Tracker_BeginStep(CInstance* self, CInstance* other);
// Receives the answers to the questions that Tracker_KeyF1 and Tracker_KeyF2 ask.
void Tracker_DialogResult(CInstance* self, CInstance* other);
void Tracker_Load(CInstance* self, CInstance* other);
// Reached from both Tracker_Alarm0 and Tracker_GameEnd.
void Tracker_Save(CInstance* self, CInstance* other);
void Tracker_GameEnd(CInstance* self, CInstance* other);
void Tracker_Draw(CInstance* self, CInstance* other);
void Tracker_KeyF2(CInstance* self, CInstance* other);
void Tracker_KeyF1(CInstance* self, CInstance* other);

void Tri_Create(CInstance* self, CInstance* other);
void Tri_LeftPressed(CInstance* self, CInstance* other);
void Tri_Draw(CInstance* self, CInstance* other);

void Heart_Create(CInstance* self, CInstance* other);
void Heart_MiddlePressed(CInstance* self, CInstance* other);
void Heart_RightPressed(CInstance* self, CInstance* other);
void Heart_LeftPressed(CInstance* self, CInstance* other);
void Heart_Draw(CInstance* self, CInstance* other);

void Grid_Create(CInstance* self, CInstance* other);
void Grid_BeginStep(CInstance* self, CInstance* other);
void Grid_WheelDown(CInstance* self, CInstance* other);
void Grid_WheelUp(CInstance* self, CInstance* other);
void Grid_RightPressed(CInstance* self, CInstance* other);
void Grid_LeftPressed(CInstance* self, CInstance* other);
void Grid_Draw(CInstance* self, CInstance* other);

void Item_Create(CInstance* self, CInstance* other);
void Item_LeftPressed(CInstance* self, CInstance* other);
void Item_Draw(CInstance* self, CInstance* other);

void Quest_Create(CInstance* self, CInstance* other);
void Quest_LeftPressed(CInstance* self, CInstance* other);
void Mix_Create(CInstance* self, CInstance* other);
void Mix_LeftPressed(CInstance* self, CInstance* other);

}  // namespace game

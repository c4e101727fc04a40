// The step: the fixed sequence of phases in which every instance of the
// current room receives its events. Between phases Run_ApplyPending folds the
// changes event code made to the world (object changes, depth changes,
// activation changes, layer changes) into the room's lists, and a pending
// room change ends the step at once, so that no further events run in a
// room that is about to be left. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

void Run_Step();

// Applies the pending lists; called after every phase from begin step on.
void Run_ApplyPending();
void Run_ApplyObjectChanges();
void Run_ApplyDepthChanges();
// Empties the object-change, depth-change and activation lists.
void Run_ClearPendingLists();

// The pending lists. Each instance is listed once however often it changes;
// an instance that is deleted leaves them.
void Run_AddObjectChange(CInstance* instance);
void Run_AddDepthChange(CInstance* instance);
// An instance whose deactivated flag changed; its list changes at the next
// Run_ApplyPending.
void Run_AddActivationChange(CInstance* instance);
// A layer's membership changed.
void Run_NoteLayerChange();
void Run_ClearLayerChanges();
void Run_ForgetInstance(CInstance* instance);
int32_t Run_ObjectChangeCount();
CInstance* Run_ObjectChange(int32_t index);
CInstance* Run_ActivationChange(int32_t index);
int32_t Run_DepthChangeCount();
int32_t Run_ActivationChangeCount();

// The motion phase; true when the room has a physics world (which then moved
// everything).
bool Run_MoveInstances(bool anyPath);

// Microseconds between the starts of the last two steps.
int64_t Run_DeltaTime();
// Restarts the step timer at the current time.
void Run_StartStepTimer();
// Set by the window layer when the window's size changed.
void Run_SetWindowResized();

// Frees the pending lists' memory (free-all).
void Run_FreePendingLists();

// Sync groups: several compressed or streamed sounds mixed sample by sample
// on one thread per group into one OpenAL source.
#pragma once

struct CSoundAsset;

class COggSyncGroup;

// Adds a sound to a group's next free slot; the slot, or -1 for a group that
// does not exist or is full.
int SyncGroup_AddSound(int group, CSoundAsset* sound, bool loop, float start);
// One pass of every hand-ticked group.
void SyncGroup_StepAll();
void SyncGroup_FlushLogs();
void SyncGroup_DestroyAll();
// Stops the sync slots that play sounds of an audio group; true once none
// of them decodes such a sound any more.
bool SyncGroup_ReleaseGroupSounds(int audioGroup);

#include "audio/sync_group.h"

#include "audio/ogg_audio.h"

int SyncGroup_AddSound(int, CSoundAsset*, bool, float) {
    return -1;
}
void SyncGroup_StepAll() {}
void SyncGroup_FlushLogs() {}
void SyncGroup_DestroyAll() {}
bool SyncGroup_ReleaseGroupSounds(int) {
    return true;
}

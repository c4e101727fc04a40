// The engine tables and records that exist before the program's entry point
// and are destroyed when the process exits, with the defaults they are built
// from. Each global belongs to the area that uses it and is built there, with
// the memory manager and containers, from these values; the restart loop
// never builds them again. The core's own (the two consoles, the random
// generator seeded with 0, the memory manager) are ready before any static
// constructor runs.
//
// | global                                     | before the entry point              | at exit                      |
// |--------------------------------------------|-------------------------------------|------------------------------|
// | global-flag table                          | empty                               | block freed                  |
// | instance-id hash                           | Hash of 512 buckets                 | cleared deleting, then freed |
// | collectable script objects                 | 128 zeroed slots, count 0           | block freed, record zeroed   |
// | render-state cache                         | engine defaults of every state      | -                            |
// | room states                                | empty cARRAY_CLASS                  | Resize (0)                   |
// | object, depth and activation change lists  | three List of capacity 32           | blocks freed                 |
// | persistent instances carried across rooms  | empty cARRAY_CLASS_NO_DELETE        | nulled, block freed          |
// | extension functions                        | empty                               | Resize (0)                   |
// | debug and output consoles                  | two TConsole, the first the debug   | -                            |
// | room list, names and order                 | empty cARRAY_CLASS/MEMORY/STRUCTURE | Resize (0) each              |
// | audio tables                               | empty; one pool of 8 slots, step 8  | Resize (0) each              |
// | next audio voice id                        | 400001                              | -                            |
// | older sound layer list, names, work block  | empty                               | Resize (0), block freed      |
// | surface table                              | Hash of 128 buckets                 | cleared deleting, freed      |
// | random generator                           | seeded with 0                       | -                            |
// | render-target stack                        | 8 levels, all null                  | -                            |
// | physics fixture table                      | Hash of 1024 buckets                | cleared, freed               |
// | highscore texts                            | font, caption, empty entry, hint    | -                            |
// | view frustum planes                        | every normal -99999.0               | -                            |
// | room-layer pools                           | -                                   | blocks freed                 |
// | physics joint table                        | Hash of 512 buckets                 | cleared, freed               |
#pragma once

#include <cstdint>

constexpr int32_t kStartup_InstanceHashBuckets = 512;
constexpr int32_t kStartup_CollectableObjectSlots = 128;
constexpr int32_t kStartup_StepChangeListCapacity = 32;
constexpr int32_t kStartup_AudioPoolSlots = 8;
constexpr int32_t kStartup_AudioPoolStep = 8;
constexpr int32_t kStartup_FirstAudioVoiceId = 400001;
constexpr int32_t kStartup_SurfaceHashBuckets = 128;
constexpr int32_t kStartup_RandomSeed = 0;
constexpr int32_t kStartup_RenderTargetLevels = 8;
constexpr int32_t kStartup_PhysicsFixtureBuckets = 1024;
constexpr int32_t kStartup_PhysicsJointBuckets = 512;
constexpr double kStartup_FrustumPlaneNormal = -99999.0;
constexpr int32_t kStartup_FrustumPlanes = 6;

constexpr const char* kStartup_HighscoreFont = "Times New Roman";
constexpr const char* kStartup_HighscoreCaption = "Top Ten Players";
constexpr const char* kStartup_HighscoreNobody = "<nobody>";
constexpr const char* kStartup_HighscoreHint = "press <Escape> to close";

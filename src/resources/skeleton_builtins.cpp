// The skeleton_* and draw_skeleton* builtins: the calling instance's
// skeleton state (none when its sprite is not a skeleton: then they do
// nothing and give their defaults), and drawing and listing by sprite.
#include <string>
#include <vector>

#include "data/ds/ds_index.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_pool.h"
#include "resources/skeleton_sprite.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "runner/error_report.h"
#include "runner/instance.h"
#include "script/builtin_registry.h"
#include "script/value_getters.h"

namespace {

// Null covers both a call without an instance and an instance without skeleton state, so one test
// in each routine is enough for the two cases.
CSkeletonInstance* StateOf(CInstance* self) {
    return self != nullptr ? self->GetSkeletonInstance() : nullptr;
}

// Goes from index to sprite record to skeleton. An index without a sprite and a sprite of another
// kind both end as null, and callers do not tell them apart.
CSkeletonSprite* SkeletonOf(int32_t sprite) {
    CSprite* record = Sprite_Get(sprite);
    return record != nullptr ? record->Skeleton() : nullptr;
}

// Null for an empty text, so that "" means "the first" or "the default".
const char* Name(RValue* args, int index) {
    // The setters and draw calls below take null as their default, so an empty script text has to
    // be turned into null before it reaches them.
    const char* text = QVGS(args, index);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

void SetText(RValue& result, const std::string& text) {
    RValue_SetString(&result, text.c_str());
}

// The result is 0 without skeleton state and 1 otherwise. A name that is not found also gives 1,
// because the answer of SetAnimation is not looked at.
void F_SkeletonAnimationSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    RValue_SetReal(&result, 0);
    if (state == nullptr) return;
    state->SetAnimation(Name(args, 0));
    // SetAnimation puts the state's own frame back to 0, and the image index has to follow. Left
    // at 12, it would make the next pose move the new animation on by 12 frames at once.
    self->m_imageIndex = 0;
    RValue_SetReal(&result, 1);
}

// Asks for track 0, the one that skeleton_animation_set plays on.
void F_SkeletonAnimationGet(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* state = StateOf(self);
    SetText(result, state != nullptr ? state->AnimationName(0) : std::string());
}

// A track with nothing playing gives an empty text, the same answer as an instance without
// skeleton state.
void F_SkeletonAnimationGetExt(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    SetText(result, state != nullptr ? state->AnimationName(QVGI32(args, 0)) : std::string());
}

// Unlike skeleton_animation_set, this leaves the instance's image index alone, also when the track
// is 0, and reports a missing state with -1 instead of 0.
void F_SkeletonAnimationSetExt(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    RValue_SetReal(&result, -1);
    if (state == nullptr) return;
    state->SetAnimationExt(Name(args, 0), QVGI32(args, 1));
    RValue_SetReal(&result, 1);
}

// The names are passed as they come, without Name: a mix needs two real animations, and SetMix
// refuses null for either.
void F_SkeletonAnimationMix(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    RValue_SetReal(&result, -1);
    if (state == nullptr) return;
    state->SetMix(QVGS(args, 0), QVGS(args, 1), QVGF(args, 2));
    RValue_SetReal(&result, 1);
}

void F_SkeletonAnimationGetDuration(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    const char* name = QVGS(args, 0);
    // Null must not reach AnimationDuration, where it means the animation now playing; a missing
    // name is therefore looked up as a text.
    RValue_SetReal(&result, state != nullptr ? state->AnimationDuration(name != nullptr ? name : "") : 0.0);
}

// The result is 0 whether or not there was a track to clear.
void F_SkeletonAnimationClear(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    if (state != nullptr) state->ClearTrack(QVGI32(args, 0));
    RValue_SetReal(&result, 0);
}

// An empty name picks the default skin. Changing the skin also puts the slots back to their setup
// pose, so a script that wants its own attachments has to set them after the skin, not before.
void F_SkeletonSkinSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    RValue_SetReal(&result, -1);
    if (state == nullptr) return;
    state->SetSkin(Name(args, 0));
    RValue_SetReal(&result, 1);
}

void F_SkeletonSkinGet(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* state = StateOf(self);
    SetText(result, state != nullptr ? state->SkinName() : std::string());
}

void F_SkeletonAttachmentSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    RValue_SetReal(&result, -1);
    if (state == nullptr) return;
    const char* slot = QVGS(args, 0);
    // A text is used as it stands, without the step from empty to null that Name makes; null is
    // what SetAttachment takes to empty a slot.
    if (args[1].Kind() == VALUE_STRING) {
        state->SetAttachment(slot, QVGS(args, 1));
    } else {
        // A sprite stands for the attachment named after it; a sprite that
        // does not exist empties the slot.
        int32_t sprite = QVGI32(args, 1);
        // The sprite's name must match an attachment of some skin or one made by
        // skeleton_attachment_create. Without a match the slot keeps what it shows, and the result
        // is still 1.
        state->SetAttachment(slot, Sprite_Exists(sprite) ? Sprite_GetName(sprite) : nullptr);
    }
    RValue_SetReal(&result, 1);
}

void F_SkeletonAttachmentGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    SetText(result, state != nullptr ? state->AttachmentName(QVGS(args, 0)) : std::string());
}

void F_SkeletonAttachmentCreate(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    RValue_SetReal(&result, -1);
    // The builtin is registered for any number of arguments, so the count is tested here, before
    // arguments 0 to 7 are read.
    if (state == nullptr || argc < 8) return;
    // This only makes the attachment and remembers it under its name; skeleton_attachment_set then
    // shows it in a slot. The result stays -1 when the name, the sprite or its frame cannot be
    // used.
    if (state->CreateAttachmentFromSprite(QVGS(args, 0), QVGI32(args, 1), QVGI32(args, 2), QVGF(args, 3), QVGF(args, 4),
                                          QVGF(args, 5), QVGF(args, 6), QVGF(args, 7)))
        RValue_SetReal(&result, 1);
}

void F_SkeletonCollisionDrawSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    RValue_SetReal(&result, -1);
    if (state == nullptr) return;
    // The flag is read when the sprite is drawn for its instance through DrawForInstance;
    // draw_skeleton does not look at it.
    state->m_drawCollision = QVGB(args, 0);
    RValue_SetReal(&result, 1);
}

// One body serves both bone readers: the method is a template argument, so each use becomes a
// plain function that fits the builtin table. The result is -1 without skeleton state, 0 when the
// bone or the map is not found, and 1 when the map was filled.
template <bool (CSkeletonInstance::*Get)(const char*, int32_t) const>
void BoneGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    RValue_SetReal(&result, -1);
    if (state == nullptr) return;
    RValue_SetReal(&result, (state->*Get)(QVGS(args, 0), QVGI32(args, 1)) ? 1 : 0);
}

// The writing twin of BoneGet, with the same three results. It is a template of its own because
// the setters are not const and so have another pointer type.
template <bool (CSkeletonInstance::*Set)(const char*, int32_t)>
void BoneSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* state = StateOf(self);
    RValue_SetReal(&result, -1);
    if (state == nullptr) return;
    RValue_SetReal(&result, (state->*Set)(QVGS(args, 0), QVGI32(args, 1)) ? 1 : 0);
}

void F_DrawSkeleton(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, -1);
    CSkeletonSprite* skeleton = SkeletonOf(QVGI32(args, 0));
    if (skeleton == nullptr) return;
    // The calling instance goes along: when it has skeleton state, Draw changes and poses that
    // state, else it works on a temporary one. The result stays -1 even after drawing.
    skeleton->Draw(Name(args, 1), Name(args, 2), QVGI32(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6),
                   QVGF(args, 7), QVGF(args, 8), QVGU32(args, 9), QVGF(args, 10), self);
}

void F_DrawSkeletonTime(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, -1);
    CSkeletonSprite* skeleton = SkeletonOf(QVGI32(args, 0));
    if (skeleton == nullptr) return;
    // Argument 3 is a time here, not a frame. No instance is passed, so the caller's own animation
    // is not disturbed.
    skeleton->DrawTime(Name(args, 1), Name(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6),
                       QVGF(args, 7), QVGF(args, 8), QVGU32(args, 9), QVGF(args, 10));
}

void F_DrawSkeletonCollision(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, -1);
    CSkeletonSprite* skeleton = SkeletonOf(QVGI32(args, 0));
    if (skeleton == nullptr) return;
    // The colour argument is not used: the outlines take the draw colour.
    skeleton->DrawCollision(Name(args, 1), QVGI32(args, 2), QVGF(args, 3), QVGF(args, 4), QVGF(args, 5), QVGF(args, 6),
                            QVGF(args, 7));
}

// The sprite's skeleton and the list to fill, or null after reporting why not.
CDS_List* ListTarget(RValue* args, const char* notASkeleton, CSkeletonSprite** skeleton) {
    *skeleton = SkeletonOf(QVGI32(args, 0));
    // The sprite is tested before the list, so when both are wrong only the sprite is reported.
    if (*skeleton == nullptr) {
        Runner_ReportError(notASkeleton, false);
        return nullptr;
    }
    CDS_List* list = DS_Lists.Get(QVGI32(args, 1));
    // The skeleton pointer is already set at this point, so callers have to test the returned
    // list, not the skeleton.
    if (list == nullptr) Runner_ReportError("Data structure with index does not exist.", false);
    return list;
}

void AddText(CDS_List* list, const std::string& text) {
    RValue value;
    RValue_InitString(&value, text.c_str());
    // The list is not emptied first by the callers: the names go in after whatever it already
    // holds.
    list->Add(&value);
    RValue_Free(&value);
}

void F_SkeletonAnimationList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, -1);
    CSkeletonSprite* skeleton = nullptr;
    CDS_List* list = ListTarget(args, "skeleton_animation_list: Sprite is not a Skeleton", &skeleton);
    if (list == nullptr) return;
    std::vector<std::string> names;
    skeleton->ListAnimations(&names);
    for (const std::string& name : names)
        AddText(list, name);
}

void F_SkeletonSkinList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, -1);
    CSkeletonSprite* skeleton = nullptr;
    CDS_List* list = ListTarget(args, "skeleton_skin_list: Sprite is not a Skeleton", &skeleton);
    if (list == nullptr) return;
    std::vector<std::string> names;
    skeleton->ListSkins(&names);
    for (const std::string& name : names)
        AddText(list, name);
}

void F_SkeletonSlotData(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetReal(&result, -1);
    CSkeletonSprite* skeleton = nullptr;
    CDS_List* list = ListTarget(args, "skeleton_slot_map: Sprite is not a Skeleton", &skeleton);
    if (list == nullptr) return;
    // The list is needed by id here, because DS_ListAddMap takes ids; the pointer from ListTarget
    // only proves that the list exists.
    const int32_t listId = QVGI32(args, 1);
    std::vector<CSkeletonSprite::SlotInfo> slots;
    skeleton->ListSlots(&slots);
    for (const CSkeletonSprite::SlotInfo& slot : slots) {
        // Each slot gets a map of its own with three texts. They describe the setup pose, not what
        // an instance shows at the moment.
        int32_t map = DS_MapCreate();
        DS_MapAddString(map, "name", slot.name.c_str());
        DS_MapAddString(map, "bone", slot.bone.c_str());
        DS_MapAddString(map, "attachment", slot.attachment.c_str());
        DS_ListAddMap(listId, map);
    }
}

// One row of the registration table.
struct SkeletonBuiltin {
    const char* name;
    TRoutine routine;
    int argCount;
};

// The argument count is handed on at registration, and -1 stands for any number. The routines
// index their arguments without testing them, so a row's count must cover what its routine reads:
// draw_skeleton reads arguments 0 to 10 and is listed with 11.
const SkeletonBuiltin kBuiltins[] = {
    {"skeleton_animation_set", F_SkeletonAnimationSet, 1},
    {"skeleton_animation_get", F_SkeletonAnimationGet, 0},
    {"skeleton_animation_get_ext", F_SkeletonAnimationGetExt, 1},
    {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2},
    {"skeleton_animation_mix", F_SkeletonAnimationMix, 3},
    {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1},
    {"skeleton_animation_clear", F_SkeletonAnimationClear, 1},
    {"skeleton_skin_set", F_SkeletonSkinSet, 2},
    {"skeleton_skin_get", F_SkeletonSkinGet, 2},
    {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2},
    {"skeleton_attachment_get", F_SkeletonAttachmentGet, 2},
    // Reads eight arguments; any count is taken and fewer than eight do nothing.
    {"skeleton_attachment_create", F_SkeletonAttachmentCreate, -1},
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1},
    {"skeleton_bone_data_get", BoneGet<&CSkeletonInstance::BoneDataGet>, 2},
    {"skeleton_bone_data_set", BoneSet<&CSkeletonInstance::BoneDataSet>, 2},
    {"skeleton_bone_state_get", BoneGet<&CSkeletonInstance::BoneStateGet>, 2},
    {"skeleton_bone_state_set", BoneSet<&CSkeletonInstance::BoneStateSet>, 2},
    {"draw_skeleton", F_DrawSkeleton, 11},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2},
    {"skeleton_skin_list", F_SkeletonSkinList, 2},
    {"skeleton_slot_data", F_SkeletonSlotData, 2},
};

}  // namespace

// Registers the rows in table order, so a new builtin needs only its routine and its row.
void Skeleton_RegisterFunctions() {
    for (const SkeletonBuiltin& builtin : kBuiltins)
        Builtin_Register(builtin.name, builtin.routine, builtin.argCount, true);
}

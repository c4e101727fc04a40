/*
 * Keeps the ownership tree between maps and lists as links tied in both directions: an owned link
 * points to its owner, and the owner's array points back. Storing a marked value goes through
 * DSMark_Claim, which looks the id up in the pools and links the target under the holder. Clearing
 * goes through DSMark_DestroyNamed, which destroys a target only on behalf of its owner. The
 * link's destructor then cuts both directions, so neither side keeps a pointer to a dead link.
 */
#include "data/ds/ds_mark.h"

#include "core/memory_manager.h"
#include "core/number_conv.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_pool.h"

namespace {

DSOwnerLink* LinkOf(int32_t kind, int64_t id) {
    if (kind == DS_KIND_MAP) {
        CDS_Map* map = DS_Maps.Get(id);
        return map == nullptr ? nullptr : map->Link();
    }
    CDS_List* list = DS_Lists.Get(id);
    return list == nullptr ? nullptr : list->Link();
}

bool NamesThis(const RValue* v, int32_t kind, int64_t id) {
    int32_t k = 0;
    int64_t i = 0;
    return DSMark_Names(v, &k, &i) && k == kind && i == id;
}

// Whether the holder still has a value marked with that kind and id.
bool HolderHolds(const DSOwnerLink* holder, int32_t kind, int64_t id) {
    if (holder->kind == DS_KIND_LIST) {
        const auto* list = static_cast<const CDS_List*>(holder->structure);
        for (int32_t i = 0; i < list->Size(); ++i) {
            if (NamesThis(&list->Values()[i], kind, id)) return true;
        }
        return false;
    }
    const auto* map = static_cast<const CDS_Map*>(holder->structure);
    for (const CDS_MapNode* n = map->First(); n != nullptr; n = map->Next(n)) {
        if (NamesThis(&n->entry.value, kind, id)) return true;
    }
    return false;
}

void Unlink(DSOwnerLink* link) {
    DSOwnerLink* owner = link->owner;
    if (owner == nullptr) return;
    // Each link knows its place, so a list of thousands of owned maps is
    // destroyed in linear time.
    DSOwnerLink* moved = owner->owned[--owner->ownedCount];
    // The last link fills the gap: with four owned links, removing index 1 moves the one at 3 to 1
    // and leaves three. When link is itself the last, moved is link, so its index must be reset to
    // -1 after this.
    owner->owned[link->ownedIndex] = moved;
    moved->ownedIndex = link->ownedIndex;
    link->owner = nullptr;
    link->ownedIndex = -1;
}

void Link(DSOwnerLink* owner, DSOwnerLink* link) {
    if (owner->ownedCount == owner->ownedCapacity) {
        owner->ownedCapacity = owner->ownedCapacity == 0 ? 4 : owner->ownedCapacity * 2;
        MemoryManager_ReallocRef(reinterpret_cast<void**>(&owner->owned),
                                 static_cast<size_t>(owner->ownedCapacity) * sizeof(DSOwnerLink*), __FILE__, __LINE__);
    }
    link->ownedIndex = owner->ownedCount;
    owner->owned[owner->ownedCount++] = link;
    link->owner = owner;
}

}  // namespace

// Structures still owned here are left without an owner, not destroyed.
DSOwnerLink::~DSOwnerLink() {
    Unlink(this);
    for (int32_t i = 0; i < ownedCount; ++i) {
        owned[i]->owner = nullptr;
        owned[i]->ownedIndex = -1;
    }
    MemoryManager_Free(owned);
}

// Leaves both outputs untouched when it returns false. A NaN fails both range comparisons and
// gives id -1, for which the pools return null.
bool DSMark_Names(const RValue* v, int32_t* kind, int64_t* id) {
    if ((v->kind & 0xFFFFu) != 0) return false;
    if ((v->kind & KIND_MARK_DS_MAP) != 0) {
        *kind = DS_KIND_MAP;
    } else if ((v->kind & KIND_MARK_DS_LIST) != 0) {
        *kind = DS_KIND_LIST;
    } else {
        return false;
    }
    // Ids that no pool can hold name nothing.
    *id = (v->val > -1.0 && v->val < 2147483648.0) ? Num_RealToInt64(v->val) : -1;
    return true;
}

void DSMark_Claim(DSOwnerLink* holder, const RValue* v) {
    int32_t kind = 0;
    int64_t id = 0;
    if (!DSMark_Names(v, &kind, &id)) return;
    DSOwnerLink* target = LinkOf(kind, id);
    if (target == nullptr || target->owner == holder) return;
    if (target->owner != nullptr) {
        if (HolderHolds(target->owner, kind, id)) return;
        Unlink(target);
    }
    // Neither the holder itself nor any structure above it may become owned
    // by the holder.
    for (const DSOwnerLink* p = holder; p != nullptr; p = p->owner) {
        // If map A owns list B, storing A's mark into B walks from B up to A and stops here, so no
        // cycle forms.
        if (p == target) return;
    }
    Link(holder, target);
}

void DSMark_DestroyNamed(DSOwnerLink* holder, RValue* v) {
    int32_t kind = 0;
    int64_t id = 0;
    if (!DSMark_Names(v, &kind, &id)) return;
    // Done before the ownership test, so the value loses its mark even when the structure is gone
    // or belongs to another holder.
    v->kind &= 0xFFFFu;
    DSOwnerLink* target = LinkOf(kind, id);
    if (target == nullptr || target->owner != holder) return;
    if (kind == DS_KIND_MAP) {
        DS_Maps.Destroy(id);
    } else {
        DS_Lists.Destroy(id);
    }
}

bool DSMark_Owns(const DSOwnerLink* holder, int32_t kind, int64_t id) {
    const DSOwnerLink* target = LinkOf(kind, id);
    return target != nullptr && target->owner == holder;
}

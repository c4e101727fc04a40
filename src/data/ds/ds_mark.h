// Ownership through marks. A real whose kind word carries the map mark
// (bit 31) or the list mark (bit 30) names a map or list by id, and the list
// or map that holds it owns that structure: clearing the holder destroys it.
//
// Copies carry the marks, so several holders may name one structure. The
// ownership itself is therefore kept apart from the values: each list and map
// has a link to the one holder that owns it. A holder claims a structure when
// a marked value is stored into it while nobody else owns it, and it destroys
// only what it owns. A destroyed structure takes its link with it, so a holder
// with a stale mark never reaches a structure created later under the same
// id; a structure never owns itself or one of its owners, so destruction
// through marks always ends.
#pragma once

#include <cstdint>

#include "script/rvalue.h"

struct DSOwnerLink {
    DSOwnerLink* owner = nullptr;
    DSOwnerLink** owned = nullptr;
    int32_t ownedCount = 0;
    int32_t ownedCapacity = 0;
    int32_t ownedIndex = -1;  // where the owner's owned array holds this link
    int32_t kind;             // DS_KIND_MAP or DS_KIND_LIST
    void* structure;          // the CDS_Map or CDS_List holding this link

    DSOwnerLink(int32_t k, void* s) : kind(k), structure(s) {}
    ~DSOwnerLink();
    DSOwnerLink(const DSOwnerLink&) = delete;
    DSOwnerLink& operator=(const DSOwnerLink&) = delete;
};

// Whether the value counts as marked (low 16 bits of its kind word 0 and a
// mark bit set); the kind named (map wins when both bits are set) and the id.
bool DSMark_Names(const RValue* v, int32_t* kind, int64_t* id);

// A marked value has been stored into the holder: the holder takes ownership
// of the named structure when it has no owner (or its owner no longer holds a
// mark naming it), unless that would make the structure own itself.
void DSMark_Claim(DSOwnerLink* holder, const RValue* v);

// The holder's clearing step for one value: a structure that the value names
// and the holder owns is destroyed and its slot freed; then the upper 16 bits
// of the value's kind word are cleared.
void DSMark_DestroyNamed(DSOwnerLink* holder, RValue* v);

// Whether the holder owns the live structure of that kind and id.
bool DSMark_Owns(const DSOwnerLink* holder, int32_t kind, int64_t id);

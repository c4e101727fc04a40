// Named-variable lists against std::unordered_map doing the same work, and a
// collection of a reachable object graph against a plain walk of the same
// objects' slots.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "script/gc.h"
#include "script/object_base.h"
#include "script/rvalue.h"
#include "script/variable_list.h"

namespace {

void BM_VariableList_SetGetById(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // The list outlives the rounds, so only the first round adds entries; later ones overwrite the
    // same ids. The time is therefore mostly that of finding an existing entry.
    CVariableList list;
    RValue value;
    RValue_InitReal(&value, 1.0);
    RValue out;
    RValue_InitUndefined(&out);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            list.SetById(100000 + i, ARRAY_INDEX_NONE, &value);
        for (int i = 0; i < count; ++i) {
            list.GetById(100000 + i, ARRAY_INDEX_NONE, &out);
            benchmark::DoNotOptimize(out.val);
        }
    }
    // Each id is set once and read once, so a count of 8 makes 16 items a round.
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_VariableList_SetGetById)->Arg(8)->Arg(64)->Arg(512);

void BM_UnorderedMap_SetGetById(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::unordered_map<int, RValue> map;
    RValue value;
    RValue_InitReal(&value, 1.0);
    RValue out;
    RValue_InitUndefined(&out);
    // The same value operations as the list, so that only the table differs.
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            // Leaves an entry that is already there untouched, so after the first round this is a
            // plain lookup and the initialisation below is skipped.
            auto [it, added] = map.try_emplace(100000 + i);
            if (added) RValue_InitReal(&it->second, 0.0);
            RValue_WriteIndexed(&it->second, &value, ARRAY_INDEX_NONE);
        }
        for (int i = 0; i < count; ++i) {
            // The result is used without a test against end(), because the loop above has put
            // every one of these ids in the map.
            auto it = map.find(100000 + i);
            RValue_ReadIndexed(&out, &it->second, ARRAY_INDEX_NONE);
            benchmark::DoNotOptimize(out.val);
        }
    }
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_UnorderedMap_SetGetById)->Arg(8)->Arg(64)->Arg(512);

// The names share the nine characters of "property_" and differ only in the number after it, so a
// comparison has to go past the prefix to tell two of them apart.
std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("property_" + std::to_string(i));
    return names;
}

void BM_VariableList_FindByName(benchmark::State& state) {
    const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
    CVariableList list;
    // Filled before the timed loop with names that are all different, so the rounds time Find
    // alone and every lookup is a hit.
    for (const std::string& name : names)
        list.Insert(CVariableList_NewNameNode(name.c_str()));
    for (auto _ : state) {
        for (const std::string& name : names)
            benchmark::DoNotOptimize(list.Find(name.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_VariableList_FindByName)->Arg(8)->Arg(64)->Arg(512);

void BM_UnorderedMap_FindByName(benchmark::State& state) {
    const std::vector<std::string> names = Names(static_cast<int>(state.range(0)));
    std::unordered_map<std::string, RValue> map;
    for (const std::string& name : names)
        RValue_InitReal(&map[name], 0.0);
    for (auto _ : state) {
        // Each lookup hashes the C text it is given, as a name lookup does.
        for (const std::string& name : names)
            benchmark::DoNotOptimize(map.find(std::string(name.c_str())));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_UnorderedMap_FindByName)->Arg(8)->Arg(64)->Arg(512);

bool RuntimeOn() {
    return true;
}

// The context is the object given at registration. Only that root is marked here; the collector
// has to reach the others through the slots.
void EnumerateRoot(GCMarker* marker, void* context) {
    marker->MarkObject(static_cast<QVObjectBase*>(context));
}

// A tree of objects, each holding two children in its slots and one named property.
std::vector<QVObjectBase*> BuildTree(int count) {
    std::vector<QVObjectBase*> objects;
    for (int i = 0; i < count; ++i) {
        // Four slots are made but at most the first two are filled with children.
        QVObjectBase* object = QVObjectBase_New(4);
        objects.push_back(object);
        object->AddReal("weight", i, 7);
        if (i > 0) {
            // The tree is laid out as in a binary heap: object 5 goes into slot 0 of object 2, and
            // object 6 into slot 1 of it. A parent's index is below its child's, so it has already
            // been made.
            QVObjectBase* parent = objects[(i - 1) / 2];
            RValue* slot = &parent->m_slots[(i - 1) % 2];
            slot->pObj = object;
            slot->kind = VALUE_OBJECT;
        }
    }
    return objects;
}

// Frees from the flat list rather than by following the slots, so each object is freed exactly
// once. The pool goes last, after the objects.
void FreeTree(const std::vector<QVObjectBase*>& objects) {
    for (QVObjectBase* object : objects)
        QVObjectBase_Free(object);
    QVObjectBase_FreePool();
}

void BM_GC_CollectReachableTree(benchmark::State& state) {
    std::vector<QVObjectBase*> objects = BuildTree(static_cast<int>(state.range(0)));
    GC_SetRuntimeQuery(RuntimeOn);
    // Registering the root alone keeps the whole tree reachable. Without it a collection would
    // find the objects unreachable while the vector still points at them.
    GC_AddRootEnumerator(EnumerateRoot, objects[0]);
    for (auto _ : state)
        GC_Collect();
    // Must name the same function and context as the registration, and must come before FreeTree,
    // or the collector would be left with a pointer to a freed root.
    GC_RemoveRootEnumerator(EnumerateRoot, objects[0]);
    GC_SetRuntimeQuery(nullptr);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
    FreeTree(objects);
}
BENCHMARK(BM_GC_CollectReachableTree)->Arg(1000)->Arg(100000);

// The baseline: visit the same objects once, reading every slot and property.
void BM_PlainWalkOfTree(benchmark::State& state) {
    std::vector<QVObjectBase*> objects = BuildTree(static_cast<int>(state.range(0)));
    // One byte per object, written in the walk as a counterpart to the marks a collector has to
    // write.
    std::vector<uint8_t> seen(objects.size());
    for (auto _ : state) {
        int64_t found = 0;
        for (QVObjectBase* object : objects) {
            // Each comparison adds 0 or 1. In a tree of 1,000 objects the 999 child links count,
            // while the "weight" properties are numbers and add nothing.
            for (int i = 0; i < object->m_slotCount; ++i)
                found += object->m_slots[i].Kind() == VALUE_OBJECT;
            CVariableListIterator it(object->m_pVariables);
            // The iterator already stands on the first node once constructed, so that node is
            // taken from m_pCurrent and Next is called only for the ones after it.
            for (CVariableListNode* node = it.m_pCurrent; node != nullptr; node = it.Next()) {
                found += node->m_value.Kind() == VALUE_OBJECT;
            }
            // The remainder keeps the write inside the vector whatever index the object carries:
            // with 1,000 objects, index 2005 writes byte 5.
            seen[static_cast<size_t>(object->m_gcIndex) % seen.size()] = 1;
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(seen.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
    FreeTree(objects);
}
BENCHMARK(BM_PlainWalkOfTree)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();

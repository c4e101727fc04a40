#pragma once

#include <cstdint>

#include "runner/event.h"
#include "runner/instance.h"
#include "runner/object.h"

// The handler of one event for the object of the instance last asked about,
// found again for an instance of another object and after anything changed
// objects or their events (an event may do either): the handler
// PerformEventForInstance would find. A walk over instances finds it once
// for each run of instances of one object. Looked up by index: an object
// deleted under its instances leaves their object pointer behind.
class ObjectEventHandler {
public:
    ObjectEventHandler(int type, int number) : m_type(type), m_number(number) {}

    // Null when the instance's object has no such event (or no longer exists).
    CEvent* Find(const CInstance* instance) {
        const int32_t objectIndex = instance->m_objectIndex;
        if (objectIndex != m_object || Object_EventChanges() != m_changes) {
            m_object = objectIndex;
            m_changes = Object_EventChanges();
            m_owner = objectIndex;
            m_event = Event_Find(objectIndex, m_type, m_number, &m_owner);
        }
        return m_event;
    }

    // Runs the instance's handler under the room-change filter, as its own
    // self and other; false when there is none.
    bool Perform(CInstance* instance) {
        Find(instance);
        return PerformFoundEvent(instance, instance, m_event, m_owner, m_type, m_number);
    }

private:
    int m_type;
    int m_number;
    int32_t m_object = -1;
    uint64_t m_changes = 0;
    CEvent* m_event = nullptr;
    int m_owner = -1;
};

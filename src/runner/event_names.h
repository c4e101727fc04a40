// Display texts of events, as error reports name them: a description of an
// event (type, number) and the key, mouse, other and asynchronous names it is
// built from.
//
// Formatted texts live in two static buffers (key names 64 bytes,
// descriptions 512 bytes) that the next call overwrites; fixed names are
// constant texts. Main thread only.
#pragma once

const char* Event_Describe(int type, int number);
// The name error reports use for an event; the same text as Event_Describe.
inline const char* Event_GetName(int type, int number) {
    return Event_Describe(type, number);
}

const char* Event_KeyName(int code);
const char* Event_MouseName(int number);
const char* Event_OtherName(int number);
const char* Event_AsyncName(int number);

// Recording and playback of the step's input: with "-record FILE" every step
// appends the frame-side input state it saw to the file; with "-playback
// FILE" each step reads the next frame instead of taking input from the
// window. The file is frames of INPUT_RECORD_FRAME_SIZE bytes, no header,
// little-endian. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct IOFrameState;

constexpr size_t INPUT_RECORD_FRAME_SIZE = 3034;

// The frame's bytes of the recorded fields. Text past keyboard_string's
// terminator is written as zeros.
void InputRecord_Encode(const IOFrameState& state, uint8_t* frame);
// Takes the fields that lie wholly within the first `length` bytes; the
// others keep their values. keyboard_string always ends within its field.
void InputRecord_Decode(const uint8_t* frame, size_t length, IOFrameState* state);

// Opens the file the options ask for (playback wins over recording), closing
// one already open; a file that cannot be opened leaves none.
void IO_OpenRecordOrPlayback(bool record, bool playback, const char* fileName);
void IO_CloseRecordOrPlayback();
bool IO_Recording();
bool IO_PlayingBack();
// Appends one frame and flushes; nothing without a file.
void IO_RecordWriteFrame(const IOFrameState* state);
// Reads the next frame; nothing at the end of the file or without one.
void IO_PlaybackReadFrame(IOFrameState* state);

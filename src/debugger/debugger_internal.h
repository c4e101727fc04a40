// What the link, the command handlers and the dump share inside the library.
#pragma once

#include <cstdint>

class IBuffer;
class qvSocket;

// The reply of every command that answers with data (1, 7, 8, 10, 11, 12,
// 13, 16, 17, 18, 19): header, the command's data, the length patched, sent.
void Debug_ReplyCommand(uint32_t command, qvSocket* connection, IBuffer* reply, const uint8_t* request, int32_t length);
// Command 9: no reply.
void Debug_SetBreakpoints(const uint8_t* request, int32_t length);
// Command 2.
void Debug_SendGameStructure(qvSocket* connection, IBuffer* reply);

// The memory figure of the status and state replies.
uint32_t Debug_MemoryFigure(IBuffer* reply);
// Logs a request that was not parsed whole and is ignored.
void Debug_LogMalformed(uint32_t command, const char* reason);
// The average fps_real over the frames counted since the last call.
int32_t Debug_TakeAverageFps();

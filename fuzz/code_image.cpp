// The readers of code in a data image: code records over the CODE chunk and
// the debug file, the SCPT chunk, and the locals table of the FUNC chunk.
//
// Input: five header fields (u32 code table offset, u32 code count, u32 debug
// text table offset, u32 debug line table offset, u8 flags), then anything.
// Every offset counts from the start of the input, which serves as data
// image and debug file at once.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "script/code.h"
#include "script/image_read.h"
#include "script/script.h"
#include "script/variable.h"

namespace {

volatile uint32_t g_sink;

void Touch(const char* text) {
    if (text != nullptr) g_sink = g_sink + static_cast<uint32_t>(strlen(text));
}

void Touch(const VMBuffer* view) {
    if (view == nullptr) return;
    uint32_t sum = 0;
    for (int32_t i = 0; i < view->m_size; ++i)
        sum += view->m_pBuffer[i];
    g_sink = g_sink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageReader reader(data, size);
    uint32_t table = 0, count = 0, texts = 0, lines = 0;
    if (!reader.U32(0, &table) || !reader.U32(4, &count) || !reader.U32(8, &texts) || !reader.U32(12, &lines) ||
        size < 17)
        return 0;
    uint8_t flags = data[16];

    CodeImageInfo info;
    info.image = data;
    info.imageSize = size;
    info.codeTableOffset = table;
    info.codeCount = count;
    info.newFormat = (flags & 1) != 0;
    info.debugFile = data;
    info.debugSize = size;
    info.debugTextTableOffset = texts;
    info.debugTextCount = (flags & 2) != 0 ? count : 0;
    info.debugLineTableOffset = lines;
    info.debugLineCount = (flags & 4) != 0 ? count : 0;
    Code_SetImage(&info);

    uint32_t records = Code_EntryCount() < 64 ? Code_EntryCount() : 64;
    for (int index = -1; index < static_cast<int>(records) + 1; ++index) {
        CCode code(index, (flags & 8) != 0);
        Touch(code.m_pVM);
        Touch(code.m_pLineTable);
        Touch(code.m_pName);
        Touch(code.m_pText);
    }

    if (Script_Load(data, size, data, size)) {
        if (Code_HasBytecode()) Script_Prepare();
        for (int i = 0; i < Script_Count(); ++i)
            Touch(Script_GetName(i));
    }
    Script_Free();

    Variable_SetNewFormat(true);
    if (size > 20) Variable_ReadLocalNames(data + 20, size - 20, data, size);
    Variable_FreeNames();

    Code_SetImage(nullptr);
    return 0;
}

/*
 * Keeps a table of models, each a growing list of drawing items, and turns them into recorded
 * geometry on demand. Items come from the script builtins or from a text file, and both routes
 * pass through FillItem, which stores each value as float bits or as an integer according to the
 * kind. Model_Draw replays the items into a recorder the first time a texture value is used, and
 * later draws with that value reuse the recorder. Clear drops items and recorders together, so the
 * next draw records anew.
 */
#include "graphics/model.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "builtins/function_file.h"
#include "core/console.h"
#include "core/load_save.h"
#include "core/memory_manager.h"
#include "graphics/d3d_args.h"
#include "graphics/d3d_primitive.h"
#include "graphics/primitives.h"
#include "graphics/recorder.h"
#include "script/runner_hooks.h"

namespace {

// Compared as text with the whole first line, so "100 " or "0100" is refused.
constexpr int kFileVersion = 100;
constexpr int kLastKind = 15;

// The model table; never freed at exit, so that no device buffer outlives
// its device through a static destructor.
CModel3D** g_models = nullptr;
// Counts the slots handed out so far, empty ones included. An id is an index into the table, so
// slots never move to close a gap.
int32_t g_modelCount = 0;
int32_t g_modelCapacity = 0;

// The values of an item kind held as integers (bit i: value i + 1).
uint32_t IntegerFields(int32_t kind) {
    // The bits must match the values ReplayItem reads through c() or ItemInt: kind 3 has bit 3 set
    // because its replay reads c(3). If the two disagree, float bits are taken for an integer or
    // the reverse.
    switch (kind) {
        case 3:
            return 1u << 3;
        case 5:
            return 1u << 5;
        case 7:
            return 1u << 6;
        case 9:
            return 1u << 8;
        case 11:
        case 12:
            return (1u << 8) | (1u << 9);
        case 13:
            return 1u << 8;
        default:
            return 0;
    }
}

// Copies the bit pattern rather than converting the number: 1.0f becomes 0x3F800000. ItemFloat is
// the inverse.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float ItemFloat(const ModelItem& item, int index) {
    float f;
    std::memcpy(&f, &item.values[index], 4);
    return f;
}

int32_t ItemInt(const ModelItem& item, int index) {
    return static_cast<int32_t>(item.values[index]);
}

// Truncation toward zero that stays defined for any value.
int32_t TruncateToInt(double v) {
    // The lower bound is one below INT32_MIN because -2147483648.5 still truncates into range.
    // Larger values saturate, so 3e9 gives INT32_MAX, and NaN fails both comparisons and ends as
    // INT32_MIN.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(v);
}

// Reads ten values whatever the kind, so the caller's array must hold ten. Script values are
// rounded to the nearest integer (2.9 gives 3), those from a file are truncated (2.9 gives 2);
// only the kind's integer fields are affected.
void FillItem(ModelItem* item, int32_t kind, const double* values, bool round) {
    item->kind = kind;
    const uint32_t ints = IntegerFields(kind);
    for (int i = 0; i < 10; ++i) {
        if ((ints & (1u << i)) != 0) {
            item->values[i] = static_cast<uint32_t>(TruncateToInt(round ? std::nearbyint(values[i]) : values[i]));
        } else {
            item->values[i] = FloatBits(static_cast<float>(values[i]));
        }
    }
}

// Issues the drawing call an item stands for; Model_Draw makes its new recorder the active one
// beforehand. The texture is not part of the item but comes from the draw, which lets one list
// serve several textures. Index i here is value i + 1 of the item.
void ReplayItem(const ModelItem& it, intptr_t texture) {
    auto f = [&it](int i) { return ItemFloat(it, i); };
    auto c = [&it](int i) { return static_cast<uint32_t>(ItemInt(it, i)); };
    switch (it.kind) {
        case 0: {
            // The primitive kind is stored as a float, so it is rounded back here. NaN or a number
            // outside the int32 range becomes 0 instead of reaching an undefined cast.
            const double kind = std::nearbyint(f(0));
            GR_D3D_PrimitiveBegin(kind >= -2147483648.0 && kind <= 2147483647.0 ? static_cast<int32_t>(kind) : 0,
                                  texture);
            break;
        }
        case 1:
            GR_D3D_PrimitiveEnd();
            break;
        case 2:
            GR_D3D_Vertex(f(0), f(1), f(2));
            break;
        case 3:
            GR_D3D_VertexColour(f(0), f(1), f(2), c(3), f(4));
            break;
        case 4:
            GR_D3D_VertexTexture(f(0), f(1), f(2), f(3), f(4));
            break;
        case 5:
            GR_D3D_VertexTextureColour(f(0), f(1), f(2), f(3), f(4), c(5), f(6));
            break;
        case 6:
            GR_D3D_VertexNormal(f(0), f(1), f(2), f(3), f(4), f(5));
            break;
        case 7:
            GR_D3D_VertexNormalColour(f(0), f(1), f(2), f(3), f(4), f(5), c(6), f(7));
            break;
        case 8:
            GR_D3D_VertexNormalTexture(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7));
            break;
        case 9:
            GR_D3D_VertexNormalTextureColour(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), c(8), f(9));
            break;
        case 10:
            GR_D3D_DrawBlock(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7));
            break;
        case 11:
            GR_D3D_DrawCylinder(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), ItemInt(it, 8) != 0,
                                ItemInt(it, 9));
            break;
        case 12:
            GR_D3D_DrawCone(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), ItemInt(it, 8) != 0,
                            ItemInt(it, 9));
            break;
        case 13:
            GR_D3D_DrawEllipsoid(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), ItemInt(it, 8));
            break;
        case 14:
            GR_D3D_DrawWall(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7));
            break;
        case 15:
            GR_D3D_DrawFloor(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7));
            break;
        default:
            // Unknown kinds from a file are kept but draw nothing.
            break;
    }
}

// True for the vertices without a colour of their own and for the solid shapes. Kinds 3, 5, 7 and
// 9 carry a colour, and 0 and 1 only begin and end a primitive.
bool TakesDrawColour(int32_t kind) {
    return kind == 2 || kind == 4 || kind == 6 || kind == 8 || (kind >= 10 && kind <= kLastKind);
}

// ---- Text ----

bool IsBreak(char c) {
    // A zero byte also ends a line, so zeros inside the buffer split it just as line ends do.
    return c == '\0' || c == '\r' || c == '\n';
}

// The next line of the text: breaks before it skipped, the line up to the
// next break or the end. False at the end of the text.
bool ReadLine(const char* text, size_t length, size_t* position, std::string* line) {
    // From "100\r\n2\r\n" the first call gives "100" and leaves the position at 3, the second
    // skips both break characters and gives "2", and the third returns false. Blank lines are
    // therefore never reported.
    size_t p = *position;
    while (p < length && IsBreak(text[p]))
        ++p;
    if (p >= length) {
        *position = p;
        return false;
    }
    const size_t start = p;
    while (p < length && !IsBreak(text[p]))
        ++p;
    line->assign(text + start, p - start);
    *position = p;
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The C scanner's %d, without the locale: false when no digits follow.
bool ScanInt(const char*& p, const char* end, int32_t* out) {
    // On failure p may have moved past spaces, but out is untouched; ScanFloat keeps the same
    // rule.
    while (p < end && IsSpace(*p))
        ++p;
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
    }
    if (q >= end || *q < '0' || *q > '9') return false;
    int64_t value = 0;
    while (q < end && *q >= '0' && *q <= '9') {
        // Stops accumulating at 2^40 so that a long run of digits cannot overflow 64 bits; the
        // remaining digits are still consumed.
        if (value < (int64_t{1} << 40)) value = value * 10 + (*q - '0');
        ++q;
    }
    // Only the low 32 bits survive the cast below: 4294967295 comes out as -1.
    if (negative) value = -value;
    *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    p = q;
    return true;
}

// The C scanner's %f, without the locale.
bool ScanFloat(const char*& p, const char* end, float* out) {
    // std::from_chars neither skips spaces nor accepts a plus sign, so both are handled before it
    // is called.
    while (p < end && IsSpace(*p))
        ++p;
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
    }
    // from_chars accepts a minus itself, so without this test "--1" would be read as a number.
    if (q < end && (*q == '+' || *q == '-')) return false;
    float value = 0.0f;
    auto [next, error] = std::from_chars(q, end, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a float: what the C scanner gives.
        double wide = 0.0;
        // Parses again as a double and narrows the result: 1e-50 becomes 0.
        auto parsed = std::from_chars(q, end, wide, std::chars_format::general);
        if (parsed.ec != std::errc()) {
            wide = 0.0;
            while (next < end && ((*next >= '0' && *next <= '9') || *next == '.' || *next == 'e' || *next == 'E' ||
                                  *next == '+' || *next == '-'))
                ++next;
        } else {
            next = parsed.ptr;
        }
        value = static_cast<float>(wide);
    } else if (error != std::errc()) {
        return false;
    }
    *out = negative ? -value : value;
    p = next;
    return true;
}

// Writes a space, then the number with four decimals, right-aligned in ten columns: 1.5 becomes
// five spaces and "1.5000". Callers pass widened floats, whose longest form has 45 characters and
// fits the buffer. Anything finer than four decimals is lost, so 0.00001 is written as 0.0000.
void AppendNumber(std::string* out, double value) {
    char number[64];
    size_t length = 0;
    if (std::isnan(value)) {
        length = std::signbit(value) ? 4 : 3;
        std::memcpy(number, std::signbit(value) ? "-nan" : "nan", length);
    } else if (std::isinf(value)) {
        length = value < 0 ? 4 : 3;
        std::memcpy(number, value < 0 ? "-inf" : "inf", length);
    } else {
        auto [end, error] = std::to_chars(number, number + sizeof(number), value, std::chars_format::fixed, 4);
        length = error == std::errc() ? static_cast<size_t>(end - number) : 0;
    }
    out->push_back(' ');
    if (length < 10) out->append(10 - length, ' ');
    out->append(number, length);
}

// The id must lie inside the table. An empty slot is harmless, as deleting null does nothing, and
// the emptied slot is free for Model_Create.
void DeleteModel(int32_t id) {
    delete g_models[id];
    g_models[id] = nullptr;
}

// Takes the model id from argument 0 and the item's values from the arguments after it. A call
// with too few arguments adds nothing, and values beyond count stay 0.
void AddFromBuiltin(int argc, RValue* args, int32_t kind, int count) {
    if (argc < count + 1) return;
    const int32_t id = D3DArg_Round(args, 0);
    double values[10] = {};
    for (int i = 0; i < count && i < 10; ++i)
        values[i] = D3DArg_Real(args, i + 1);
    Model_AddItem(id, kind, values);
}

}  // namespace

// Leaves the model as newly constructed, so it can be called repeatedly and serves as the
// destructor too. The model owns both its items and its chain of recorders.
void CModel3D::Clear() {
    for (int32_t i = 0; i < itemCount; ++i)
        delete items[i];
    delete[] items;
    items = nullptr;
    itemCount = 0;
    itemCapacity = 0;
    GraphicsRecorder* recorder = first;
    while (recorder != nullptr) {
        // The link is read before the delete, because it lives in the recorder being freed.
        GraphicsRecorder* next = recorder->next;
        delete recorder;
        recorder = next;
    }
    first = last = nullptr;
    recorderCount = 0;
}

// Stores a copy that the list owns. Returns false when memory runs out or the size limit is
// reached, and the items already held stay intact.
bool CModel3D::AddItem(const ModelItem& item) {
    if (itemCount >= itemCapacity) {
        // Below 2^29 the doubled capacity still fits an int32.
        if (itemCapacity >= (1 << 29)) return false;
        // Goes 32, 64, 128 and so on, though a list sized by Model_ReadText doubles from that
        // size. Only pointers move, never the items themselves.
        const int32_t capacity = itemCapacity == 0 ? 32 : itemCapacity * 2;
        auto** grown = new (std::nothrow) ModelItem*[static_cast<size_t>(capacity)];
        if (grown == nullptr) return false;
        for (int32_t i = 0; i < itemCount; ++i)
            grown[i] = items[i];
        // The old array is freed only after the new one exists and is filled, so a failed
        // allocation loses nothing.
        delete[] items;
        items = grown;
        itemCapacity = capacity;
    }
    auto* copy = new (std::nothrow) ModelItem(item);
    if (copy == nullptr) return false;
    items[itemCount++] = copy;
    return true;
}

// The lowest empty slot is used first, so ids are recycled: with 0, 1 and 2 in use, destroying 1
// makes the next call return 1.
int32_t Model_Create() {
    for (int32_t i = 0; i < g_modelCount; ++i) {
        if (g_models[i] == nullptr) {
            g_models[i] = new CModel3D();
            return i;
        }
    }
    if (g_modelCount >= g_modelCapacity) {
        const int32_t capacity = g_modelCount + 16;
        // The trailing parentheses zero the array, so slots not yet handed out hold null.
        auto** grown = new CModel3D*[static_cast<size_t>(capacity)]();
        for (int32_t i = 0; i < g_modelCount; ++i)
            grown[i] = g_models[i];
        delete[] g_models;
        g_models = grown;
        g_modelCapacity = capacity;
    }
    g_models[g_modelCount] = new CModel3D();
    return g_modelCount++;
}

CModel3D* Model_Get(int32_t id) {
    if (id < 0 || id >= g_modelCount) return nullptr;
    return g_models[id];
}

void Model_Destroy(int32_t id) {
    if (Model_Get(id) != nullptr) DeleteModel(id);
}

void Model_Clear(int32_t id) {
    if (CModel3D* model = Model_Get(id)) model->Clear();
}

// Releases the table as well, so ids start again from 0 and older ones resolve to null until their
// slots are handed out again.
void Model_DestroyAll() {
    for (int32_t i = 0; i < g_modelCount; ++i)
        DeleteModel(i);
    delete[] g_models;
    g_models = nullptr;
    g_modelCount = g_modelCapacity = 0;
}

// The kind is not checked here; ReplayItem draws nothing for one it does not know. If AddItem
// fails, the item is dropped without notice.
void Model_AddItem(int32_t id, int32_t kind, const double* values) {
    CModel3D* model = Model_Get(id);
    if (model == nullptr) return;
    ModelItem item{};
    FillItem(&item, kind, values, true);
    model->AddItem(item);
}

// Expects a version line, a count line and then one line per item: the kind followed by up to ten
// numbers. Clearing comes first, so each false return leaves no items behind.
bool Model_ReadText(CModel3D* model, const char* text, size_t length) {
    model->Clear();
    size_t position = 0;
    std::string line;
    if (!ReadLine(text, length, &position, &line) || line != std::to_string(kFileVersion)) return false;
    int32_t count = 0;
    if (ReadLine(text, length, &position, &line)) {
        const char* p = line.c_str();
        // A count that cannot be read gives an empty model, not a failure.
        if (!ScanInt(p, p + line.size(), &count)) count = 0;
    }
    if (count > 0) {
        // The array is sized for the items the text can hold, never more
        // than the lines left.
        size_t lines = 0;
        for (size_t i = position; i < length; ++i) {
            // Counts line starts: a character that is no break and stands first or right after a
            // break. A count of 1000000 followed by three lines therefore reserves three slots.
            if (!IsBreak(text[i]) && (i == position || IsBreak(text[i - 1]))) ++lines;
        }
        const int32_t capacity = static_cast<int32_t>(std::min<size_t>(lines, static_cast<size_t>(count)));
        if (capacity > 0) {
            model->items = new (std::nothrow) ModelItem*[static_cast<size_t>(capacity)];
            if (model->items == nullptr) return false;
            model->itemCapacity = capacity;
        }
    }
    // Values a line lacks keep those of the line before.
    float values[10] = {};
    // Running out of lines before count is reached is accepted, and the items read so far stay.
    for (int32_t n = 0; n < count; ++n) {
        if (!ReadLine(text, length, &position, &line)) break;
        const char* p = line.c_str();
        const char* end = p + line.size();
        ModelItem item{};
        // A line without a leading integer still adds an item, of kind 0 with the values carried
        // over.
        if (ScanInt(p, end, &item.kind)) {
            for (float& value : values) {
                // ScanFloat writes only on success, which is what carries old values forward:
                // after "2 1 2 3", the line "2 5" yields 5, 2, 3.
                if (!ScanFloat(p, end, &value)) break;
            }
        }
        double wide[10];
        for (int i = 0; i < 10; ++i)
            wide[i] = values[i];
        FillItem(&item, item.kind, wide, false);
        if (!model->AddItem(item)) break;
    }
    return true;
}

// Each item gets its kind and all ten values, used or not, in the layout Model_ReadText takes
// back.
std::string Model_WriteText(const CModel3D* model) {
    std::string out = std::to_string(kFileVersion) + "\r\n" + std::to_string(model->itemCount) + "\r\n";
    for (int32_t n = 0; n < model->itemCount; ++n) {
        const ModelItem& item = *model->items[n];
        out += std::to_string(item.kind);
        const uint32_t ints = IntegerFields(item.kind);
        for (int i = 0; i < 10; ++i) {
            // Integer fields are written as numbers, not as raw bits. Passing through float is
            // exact up to 2^24, so 0xFFFFFF is written as 16777215.0000.
            const double value = (ints & (1u << i)) != 0 ? static_cast<double>(static_cast<float>(ItemInt(item, i)))
                                                         : static_cast<double>(ItemFloat(item, i));
            AppendNumber(&out, value);
        }
        out += "\r\n";
    }
    return out;
}

bool Model_Load(int32_t id, const char* path) {
    CModel3D* model = Model_Get(id);
    if (model == nullptr) return false;
    // Cleared before the file is read, so a failed read also leaves the model empty.
    model->Clear();
    int64_t size = 0;
    void* bytes = LoadSave_ReadWholeFile(path, &size);
    if (bytes == nullptr) return false;
    const bool ok = size > 0 && Model_ReadText(model, static_cast<const char*>(bytes), static_cast<size_t>(size));
    // ReadText has copied what it needs by now, so the buffer is freed whether or not the text was
    // a model.
    MemoryManager_Free(bytes);
    return ok;
}

bool Model_Save(int32_t id, const char* path) {
    CModel3D* model = Model_Get(id);
    if (model == nullptr) return false;
    const std::string text = Model_WriteText(model);
    // Binary mode, because the text already holds "\r\n" and text mode on Windows would add a
    // second carriage return.
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The file is closed even after a short write. Its result counts too, since buffered data may
    // fail only when flushed here.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

// The position goes to Replay and is not recorded, so one recording serves any place. Each new
// texture value adds a recorder to the chain, where it stays until the model is cleared.
void Model_Draw(int32_t id, float x, float y, float z, intptr_t texture) {
    CModel3D* model = Model_Get(id);
    if (model == nullptr) return;
    const uint32_t drawColour = Draw_VertexColourWord();
    for (GraphicsRecorder* r = model->first; r != nullptr; r = r->next) {
        if (r->textureValue != texture) continue;
        // The mark holds the draw colour with bit 0 cleared, so 0xFF0000FE and 0xFF0000FF count as
        // the same colour. MARK_NONE means no item depends on the draw colour, and recolouring is
        // skipped.
        if (r->colourMark != GraphicsRecorder::MARK_NONE && r->colourMark != (drawColour & ~1u))
            r->Recolour(drawColour);
        r->Replay(x, y, z);
        return;
    }
    auto* recorder = new GraphicsRecorder();
    recorder->colourMark = drawColour & ~1u;
    recorder->textureValue = texture;
    // Linked into the model before recording starts, so Clear will find and free it.
    recorder->prev = model->last;
    if (model->last != nullptr)
        model->last->next = recorder;
    else
        model->first = recorder;
    model->last = recorder;
    ++model->recorderCount;
    // Whatever recorder was active is remembered and put back before the replay, so a recording
    // already under way can continue.
    GraphicsRecorder* previous = GraphicsRecorder_Active();
    GraphicsRecorder_SetActive(recorder);
    bool drawColourUsed = false;
    for (int32_t i = 0; i < model->itemCount; ++i) {
        const ModelItem& item = *model->items[i];
        drawColourUsed = drawColourUsed || TakesDrawColour(item.kind);
        ReplayItem(item, texture);
    }
    // With only self-coloured vertices, or no items at all, later draws need not compare colours.
    if (!drawColourUsed) recorder->colourMark = GraphicsRecorder::MARK_NONE;
    GraphicsRecorder_SetActive(previous);
    recorder->Replay(x, y, z);
}

// ---- Builtins ----

void F_D3DModelCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetReal(&result, static_cast<double>(Model_Create()));
}
void F_D3DModelDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc >= 1) Model_Destroy(D3DArg_Round(args, 0));
}
void F_D3DModelClear(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc >= 1) Model_Clear(D3DArg_Round(args, 0));
}

// Answers -1 for unusable arguments and 0 when the file is not found or the id names no model. The
// result is set first so that early returns leave a defined value.
void F_D3DModelLoad(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc < 2 || !D3DArg_IsNumber(args, 0) || args[1].Kind() != VALUE_STRING) return;
    const char* name = QVGS(args, 1);
    if (name == nullptr) name = "";
    char path[1024] = "";
    bool found = false;
    // A save file takes precedence over a bundled file of the same name.
    if (LoadSave_SaveFileExists(name)) {
        found = LoadSave_ResolveWritePath(path, sizeof(path), name);
    } else if (LoadSave_BundleFileExists(name)) {
        found = LoadSave_ResolveReadPath(path, sizeof(path), name);
    }
    if (!found) {
        DebugConsole->Output("d3d_model_load - unable to find file %s\n", name);
        RValue_SetReal(&result, 0.0);
        return;
    }
    const int32_t id = D3DArg_Round(args, 0);
    // Checked here so that a missing model answers 0 instead of being reported as a bad file.
    if (Model_Get(id) == nullptr) {
        RValue_SetReal(&result, 0.0);
        return;
    }
    // The answer tells only that the file was found: a file that is no model
    // leaves the model empty and still answers 1.
    if (!Model_Load(id, path)) DebugConsole->Output("d3d_model_load - bad model file %s\n", name);
    RValue_SetReal(&result, 1.0);
}

void F_D3DModelSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_SetReal(&result, -1.0);
    if (argc < 2 || !D3DArg_IsNumber(args, 0) || args[1].Kind() != VALUE_STRING) return;
    const char* name = QVGS(args, 1);
    if (name == nullptr) return;
    char path[1024] = "";
    if (!LoadSave_ResolveWritePath(path, sizeof(path), name) || path[0] == '\0') return;
    // Comes before the save because fopen creates no directories.
    Directory_CreateForFile(path);
    Model_Save(D3DArg_Round(args, 0), path);
}

void F_D3DModelDraw(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 5) return;
    Model_Draw(D3DArg_Round(args, 0), D3DArg_Float(args, 1), D3DArg_Float(args, 2), D3DArg_Float(args, 3),
               D3DArg_Texture(args, 4));
}

void F_D3DModelPrimitiveBegin(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    // Rounded before it is stored because kind 0 has no integer fields, so FillItem would keep a
    // fraction.
    double values[10] = {static_cast<double>(D3DArg_Round(args, 1))};
    Model_AddItem(D3DArg_Round(args, 0), 0, values);
}
void F_D3DModelPrimitiveEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 1, 0);
}
void F_D3DModelVertex(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 2, 3);
}
// The fourth value is the colour, which matches bit 3 of IntegerFields for kind 3.
void F_D3DModelVertexColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 3, 5);
}
void F_D3DModelVertexTexture(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 4, 5);
}
void F_D3DModelVertexTextureColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 5, 7);
}
void F_D3DModelVertexNormal(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 6, 6);
}
void F_D3DModelVertexNormalColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 7, 8);
}
void F_D3DModelVertexNormalTexture(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 8, 8);
}
// Uses all ten values; the ninth is the integer colour.
void F_D3DModelVertexNormalTextureColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 9, 10);
}
// Eight values follow the id, with no texture among them, as Model_Draw supplies it. Wall and
// floor work the same way.
void F_D3DModelBlock(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 10, 8);
}
// Not routed through AddFromBuiltin because the ninth value is a flag: D3DArg_Flag decides it, and
// it is stored as exactly 1 or 0. All ten values are assigned, so the array needs no initial
// zeros. The cone differs only in its kind.
void F_D3DModelCylinder(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 11) return;
    double values[10];
    for (int i = 0; i < 8; ++i)
        values[i] = D3DArg_Real(args, i + 1);
    values[8] = D3DArg_Flag(args, 9) ? 1.0 : 0.0;
    values[9] = D3DArg_Real(args, 10);
    Model_AddItem(D3DArg_Round(args, 0), 11, values);
}
void F_D3DModelCone(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 11) return;
    double values[10];
    for (int i = 0; i < 8; ++i)
        values[i] = D3DArg_Real(args, i + 1);
    values[8] = D3DArg_Flag(args, 9) ? 1.0 : 0.0;
    values[9] = D3DArg_Real(args, 10);
    Model_AddItem(D3DArg_Round(args, 0), 12, values);
}
// The ninth value is an integer field of kind 13, so a script's 7.6 is stored as 8.
void F_D3DModelEllipsoid(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 13, 9);
}
void F_D3DModelWall(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 14, 8);
}
void F_D3DModelFloor(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromBuiltin(argc, args, 15, 8);
}

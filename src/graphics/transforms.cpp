/*
 * Keeps copies of the view, projection and world matrices and passes them to the device and the
 * bound shader. The camera and transform setters build a matrix and hand it to GR_D3D_SetMatrix,
 * which flushes queued vertices, stores it, refreshes the products and calls the device. Vectors
 * are rows multiplied from the left, so translation sits in elements 12 to 14 and a product
 * applies its left factor first. GR_Transform is the state they all share. The visible rectangle
 * is stored with the view and turned into a clip rectangle on demand, once something has marked it
 * dirty. The viewport should be set before the projection, whose half-pixel shift depends on it.
 */
#include "graphics/transforms.h"

#include <cmath>
#include <cstring>

#include "graphics/d3d_device.h"
#include "graphics/render_state_cache.h"
#include "graphics/vertex_batch.h"

TransformState GR_Transform;

namespace {

constexpr float kDegToRad = 0.01745329238474369f;

void Identity(DeviceMatrix* out) {
    std::memset(out->m, 0, sizeof(out->m));
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
}

// Builds the product in a local, so out may be the same matrix as a or b.
void Multiply(DeviceMatrix* out, const DeviceMatrix& a, const DeviceMatrix& b) {
    DeviceMatrix r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row * 4 + k] * b.m[k * 4 + col];
            r.m[row * 4 + col] = sum;
        }
    }
    *out = r;
}

struct Vector3 {
    float x, y, z;
};

Vector3 Normalised(Vector3 v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged instead of being divided by zero.
    if (length == 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length};
}

Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(Vector3 a, Vector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Left-handed look-at.
DeviceMatrix LookAt(Vector3 eye, Vector3 at, Vector3 up) {
    // The axes are built in the order z, x, y, each from the ones before. The eye must differ from
    // the target and up must not be parallel to the line between them, or a cross product is zero
    // and axes collapse. For a camera looking along +z with up (0, 1, 0) they come out as (1, 0,
    // 0), (0, 1, 0) and (0, 0, 1).
    Vector3 z = Normalised({at.x - eye.x, at.y - eye.y, at.z - eye.z});
    Vector3 x = Normalised(Cross(Normalised(up), z));
    Vector3 y = Normalised(Cross(z, x));
    DeviceMatrix r = {
        {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1}};
    return r;
}

// Maps depth zn to 0 and zf to 1. With 1 and 32000, a point 16000 from the eye lands at 15999 /
// 31999, about the middle. A negative h turns y over, which the 2-D cameras use. Neither w, h nor
// zf - zn may be zero.
DeviceMatrix Ortho(float w, float h, float zn, float zf) {
    DeviceMatrix r = {};
    r.m[0] = 2.0f / w;
    r.m[5] = 2.0f / h;
    r.m[10] = 1.0f / (zf - zn);
    r.m[14] = zn / (zn - zf);
    r.m[15] = 1.0f;
    return r;
}

// Here w and h are the size of the view volume at the near plane, not in pixels. Element 11 copies
// the depth into the output w, so the later division by w makes distant things smaller.
DeviceMatrix Perspective(float w, float h, float zn, float zf) {
    DeviceMatrix r = {};
    r.m[0] = 2.0f * zn / w;
    r.m[5] = 2.0f * zn / h;
    r.m[10] = zf / (zf - zn);
    r.m[11] = 1.0f;
    r.m[14] = -zn * zf / (zf - zn);
    return r;
}

// The angle is the full vertical one, in radians. At 90 degrees y is 1 / tan(45 degrees) = 1, and
// an aspect of 2 then gives a horizontal scale of 0.5.
DeviceMatrix PerspectiveFov(float angle, float aspect, float zn, float zf) {
    DeviceMatrix r = {};
    float y = 1.0f / std::tan(angle / 2.0f);
    r.m[0] = y / aspect;
    r.m[5] = y;
    r.m[10] = zf / (zf - zn);
    r.m[11] = 1.0f;
    r.m[14] = -zn * zf / (zf - zn);
    return r;
}

DeviceMatrix Translation(float x, float y, float z) {
    DeviceMatrix r;
    Identity(&r);
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

DeviceMatrix Scaling(float x, float y, float z) {
    DeviceMatrix r;
    Identity(&r);
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

// Axis 0 is x, 1 is y and anything else z. About z, 90 degrees takes (1, 0, 0) to (0, -1, 0),
// which is counter-clockwise on a screen whose y runs down.
DeviceMatrix Rotation(int axis, float degrees) {
    float t = degrees * kDegToRad;
    float c = std::cos(t), s = std::sin(t);
    DeviceMatrix r;
    Identity(&r);
    if (axis == 0) {
        r.m[5] = c, r.m[6] = -s, r.m[9] = s, r.m[10] = c;
    } else if (axis == 1) {
        r.m[0] = c, r.m[2] = s, r.m[8] = -s, r.m[10] = c;
    } else {
        r.m[0] = c, r.m[1] = -s, r.m[4] = s, r.m[5] = c;
    }
    return r;
}

// The axis may have any length but zero, as it is normalised first. A positive angle turns the
// opposite way to Rotation: about z, 90 degrees takes (1, 0, 0) to (0, 1, 0). The callers
// therefore negate their angle.
DeviceMatrix RotationAxis(float ax, float ay, float az, float degrees) {
    Vector3 a = Normalised({ax, ay, az});
    float t = degrees * kDegToRad;
    float c = std::cos(t), s = std::sin(t), k = 1.0f - c;
    DeviceMatrix r = {{c + a.x * a.x * k, k * a.x * a.y + s * a.z, k * a.x * a.z - s * a.y, 0, k * a.x * a.y - s * a.z,
                       c + a.y * a.y * k, k * a.y * a.z + s * a.x, 0, k * a.x * a.z + s * a.y, k * a.y * a.z - s * a.x,
                       c + a.z * a.z * k, 0, 0, 0, 0, 1}};
    return r;
}

// The clip rectangle is derived from the inverse of the world matrix, and GR_D3D_SetMatrix does
// not mark it dirty, so that has to happen here.
void SetWorld(const DeviceMatrix& m) {
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, m.m);
    GR_D3D_MarkClipDirty();
}

// The new step goes on the right and so acts after what is already there: a translation by 10
// followed by an added scaling by 2 takes x = 0 to 20.
void AddWorld(const DeviceMatrix& m) {
    DeviceMatrix r;
    Multiply(&r, GR_Transform.world, m);
    SetWorld(r);
}

// Callers set the near and far planes and the orthographic flags first, because sending the
// projection also refreshes the fog range.
void SetViewAndProjection(const DeviceMatrix& view, const DeviceMatrix& projection) {
    GR_D3D_SetMatrix(GR_MATRIX_VIEW, view.m);
    GR_D3D_MarkClipDirty();
    GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, projection.m);
    GR_D3D_MarkClipDirty();
}

// The camera GR_D3D_SetView built last.
struct ViewCamera {
    struct Key {
        float x, y, w, h, angle;
    } key;
    // 0: orthographic, 1: orthographic of 3-D mode, 2: perspective.
    int shape;
    DeviceMatrix view, projection;
};

// The bound shader's matrices: view, projection, world and the two products.
void UploadShaderMatrices() {
    // The callout is optional; without one there is nothing to upload to. The array holds five
    // matrices of 16 floats, 64 bytes each, in a fixed order the callout has to share.
    if (GR_Callouts().setShaderMatrices == nullptr) return;
    const TransformState& t = GR_Transform;
    float five[80];
    std::memcpy(five, t.view.m, 64);
    std::memcpy(five + 16, t.projection.m, 64);
    std::memcpy(five + 32, t.world.m, 64);
    std::memcpy(five + 48, t.worldView.m, 64);
    std::memcpy(five + 64, t.worldViewProjection.m, 64);
    GR_Callouts().setShaderMatrices(five);
}

}  // namespace

// Stores the starting values without calling the device. Forgetting what the device holds makes
// the first GR_D3D_SetMatrix of each kind go through, even if it passes the identity already
// stored here.
void GR_D3D_InitTransforms() {
    TransformState& t = GR_Transform;
    Identity(&t.view);
    Identity(&t.projection);
    Identity(&t.world);
    Identity(&t.worldView);
    Identity(&t.worldViewProjection);
    t.halfPixel = true;
    t.stackTop = -1;
    t.nearPlane = 1.0f;
    t.farPlane = 32000.0f;
    t.clipDirty = true;
    GR_D3D_ForgetDeviceMatrices();
}

// Drops only the record of what the device holds; the stored matrices stay. It is needed when the
// device may have lost its transforms, since GR_D3D_SetMatrix would otherwise skip an unchanged
// matrix.
void GR_D3D_ForgetDeviceMatrices() {
    TransformState& t = GR_Transform;
    t.matricesDevice = nullptr;
    for (bool& held : t.deviceHolds)
        held = false;
}

// Copies 16 floats, or leaves out untouched for an unknown kind. The projection is returned as
// stored, with any half-pixel shift already in it.
void GR_D3D_GetMatrix(int kind, float* out) {
    const TransformState& t = GR_Transform;
    const DeviceMatrix* m = kind == GR_MATRIX_VIEW ? &t.view : kind == GR_MATRIX_PROJECTION ? &t.projection : &t.world;
    if (kind < 0 || kind > 2) return;
    std::memcpy(out, m->m, sizeof(m->m));
}

// Without a device or with an unknown kind nothing changes, not even the stored copy. The matrix
// is copied into a local first, so that it can be shifted and compared before the old one is given
// up.
void GR_D3D_SetMatrix(int kind, const float* matrix) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr || kind < 0 || kind > 2) return;
    TransformState& t = GR_Transform;
    DeviceMatrix* target = kind == GR_MATRIX_VIEW ? &t.view : kind == GR_MATRIX_PROJECTION ? &t.projection : &t.world;
    DeviceMatrix next;
    std::memcpy(next.m, matrix, sizeof(next.m));
    // Clip space is 2 units wide, so in an orthographic projection 1 / 640 is half a pixel of a
    // 640-pixel viewport; the picture moves left and up by that much. The test for zero avoids a
    // division by zero before a viewport is set. A later GR_D3D_SetViewport does not redo the
    // shift.
    if (kind == GR_MATRIX_PROJECTION && t.halfPixel && t.viewportWidth != 0 && t.viewportHeight != 0) {
        next.m[12] -= 1.0f / static_cast<float>(t.viewportWidth);
        next.m[13] += 1.0f / static_cast<float>(t.viewportHeight);
    }
    // The frame sets the same view and projection many times over (every
    // view, surface target switch and overlay pass): bits the device
    // already holds need no flush, no products and no device call. The fog
    // range also reads the projection flags, which may have changed on their
    // own, and a game may have written the bound shader's matrices itself.
    const bool held = t.deviceHolds[kind] && t.matricesDevice == device;
    // The comparison is made after the shift, so a projection passed again after a viewport change
    // is seen as different.
    if (held && std::memcmp(next.m, target->m, sizeof(next.m)) == 0) {
        if (kind == GR_MATRIX_PROJECTION) GR_D3D_ApplyFogRange();
        UploadShaderMatrices();
        return;
    }
    // Vertices still in the batch were queued for the old matrices and must be drawn before these
    // change.
    GR_D3D_FlushBatch();
    *target = next;
    // Both products are rebuilt whichever kind changed, and worldView has to come first because
    // the second product uses it.
    Multiply(&t.worldView, t.world, t.view);
    Multiply(&t.worldViewProjection, t.worldView, t.projection);
    static constexpr gfx::TransformKind kKinds[3] = {gfx::TS_VIEW, gfx::TS_PROJECTION, gfx::TS_WORLD};
    device->SetTransform(kKinds[kind], target->m);
    // On a new device none of the three matrices has been sent yet. The flags are cleared before
    // this kind is marked as held, or its own mark would be wiped too.
    if (t.matricesDevice != device) {
        GR_D3D_ForgetDeviceMatrices();
        t.matricesDevice = device;
    }
    t.deviceHolds[kind] = true;
    if (kind == GR_MATRIX_PROJECTION) GR_D3D_ApplyFogRange();
    UploadShaderMatrices();
}

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    gfx::RenderDevice* device = GR_D3D_Device();
    if (device == nullptr) return;
    // Queued vertices belong to the old viewport and are drawn before it changes.
    GR_D3D_FlushBatch();
    TransformState& t = GR_Transform;
    t.viewportX = x;
    t.viewportY = y;
    t.viewportWidth = width;
    t.viewportHeight = height;
    device->SetViewport({x, y, width, height, 0.0f, 1.0f});
}

// Sets the clip bounds, then the view, then the projection. The perspective camera is used only
// when both 3-D mode and the perspective flag are on.
void GR_D3D_SetView(float x, float y, float w, float h, float angle) {
    TransformState& t = GR_Transform;
    t.viewX = x;
    t.viewY = y;
    t.viewWidth = w;
    t.viewHeight = h;
    t.viewAngle = angle;
    GR_D3D_SetClipBounds(x, y, w, h, angle);
    const bool perspective = t.mode3D && t.perspective;
    // A frame asks for the same few cameras again and again: the matrices of
    // the last one are kept, keyed by the exact bits of what built them.
    static ViewCamera last = {{0, 0, 0, 0, 0}, -1, {}, {}};
    const ViewCamera::Key key = {x, y, w, h, angle};
    const int shape = perspective ? 2 : t.mode3D ? 1 : 0;
    // The shape starts at -1, which matches no camera, so the first call builds one. The key is
    // five floats without padding, which is what makes comparing its bytes valid.
    if (last.shape != shape || std::memcmp(&last.key, &key, sizeof(key)) != 0) {
        // The camera turns by tilting its up vector: at 0 degrees up is (0, 1, 0), at 90 it is
        // (-1, 0, 0) and world +y then points to the right of the screen.
        float a = -angle * kDegToRad;
        Vector3 up = {std::sin(a), std::cos(a), 0.0f};
        float cx = x + w / 2.0f, cy = y + h / 2.0f;
        if (perspective) {
            // With the eye at distance w the view rectangle exactly fills the screen at depth 0.
            // For 640 by 480, a point 320 right of the centre gets 2 * 320 / 640 = 1, the right
            // edge.
            last.view = LookAt({cx, cy, -w}, {cx, cy, 0.0f}, up);
            last.projection = Perspective(1.0f, h / w, 1.0f, 32000.0f);
        } else {
            // An eye at -16000 with a depth range of 1 to 32000 shows world z from -15999 to
            // 16000, so depths on both sides of 0 are visible.
            last.view = LookAt({cx, cy, -16000.0f}, {cx, cy, 0.0f}, up);
            // Outside 3-D mode the negative height puts larger y lower on the screen: with h =
            // 480, a point 240 below the centre gets 240 * -2 / 480 = -1, the bottom edge.
            last.projection = Ortho(w, t.mode3D ? h : -h, 1.0f, 32000.0f);
        }
        last.key = key;
        last.shape = shape;
    }
    GR_D3D_SetMatrix(GR_MATRIX_VIEW, last.view.m);
    // These are set before the projection is sent because its fog update reads them.
    t.orthographic = !perspective;
    t.nearPlane = 1.0f;
    t.farPlane = 32000.0f;
    GR_D3D_SetMatrix(GR_MATRIX_PROJECTION, last.projection.m);
}

// Acts only on a change, and switches perspective and hidden-surface removal along with the mode.
// The matrices stay as they are until the next GR_D3D_SetView, and calling
// GR_D3D_SetPerspective(false) after switching on gives the orthographic 3-D camera.
bool GR_D3D_Set3DMode(bool on) {
    if (on != GR_Transform.mode3D) {
        GR_D3D_FlushBatch();
        GR_Transform.mode3D = on;
        GR_D3D_SetPerspective(on);
        GR_D3D_SetHidden(on);
    }
    return true;
}

void GR_D3D_SetPerspective(bool on) {
    GR_Transform.perspective = on;
}

// Replaces the view alone; the projection, its planes and its flags stay as they were.
void GR_D3D_SetProjection(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz) {
    DeviceMatrix view = LookAt({fx, fy, fz}, {tx, ty, tz}, {ux, uy, uz});
    GR_D3D_SetMatrix(GR_MATRIX_VIEW, view.m);
    GR_D3D_MarkClipDirty();
}

void GR_D3D_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz,
                             float angle, float aspect, float zn, float zf) {
    TransformState& t = GR_Transform;
    DeviceMatrix view = LookAt({fx, fy, fz}, {tx, ty, tz}, {ux, uy, uz});
    DeviceMatrix projection = PerspectiveFov(angle * kDegToRad, aspect, zn, zf);
    t.nearPlane = zn;
    t.farPlane = zf;
    t.orthographic = false;
    t.orthographic2D = false;
    SetViewAndProjection(view, projection);
}

// Builds the same camera as GR_D3D_SetView outside 3-D mode, but turns y over in either mode and
// leaves the visible rectangle alone.
void GR_D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
    TransformState& t = GR_Transform;
    float a = -angle * kDegToRad;
    float cx = x + w / 2.0f, cy = y + h / 2.0f;
    DeviceMatrix view = LookAt({cx, cy, -16000.0f}, {cx, cy, 0.0f}, {std::sin(a), std::cos(a), 0.0f});
    t.nearPlane = 1.0f;
    t.farPlane = 32000.0f;
    t.orthographic = true;
    t.orthographic2D = true;
    SetViewAndProjection(view, Ortho(w, -h, 1.0f, 32000.0f));
}

// Uses the perspective camera of GR_D3D_SetView whatever the mode flags say, with y not turned
// over.
void GR_D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
    TransformState& t = GR_Transform;
    float a = -angle * kDegToRad;
    float cx = x + w / 2.0f, cy = y + h / 2.0f;
    DeviceMatrix view = LookAt({cx, cy, -w}, {cx, cy, 0.0f}, {std::sin(a), std::cos(a), 0.0f});
    t.nearPlane = 1.0f;
    t.farPlane = 32000.0f;
    t.orthographic = false;
    t.orthographic2D = false;
    SetViewAndProjection(view, Perspective(1.0f, h / w, 1.0f, 32000.0f));
}

void GR_D3D_TransformSetIdentity() {
    DeviceMatrix m;
    Identity(&m);
    SetWorld(m);
}

void GR_D3D_TransformSetTranslation(float x, float y, float z) {
    SetWorld(Translation(x, y, z));
}

void GR_D3D_TransformAddTranslation(float x, float y, float z) {
    AddWorld(Translation(x, y, z));
}

void GR_D3D_TransformSetScaling(float x, float y, float z) {
    SetWorld(Scaling(x, y, z));
}

void GR_D3D_TransformAddScaling(float x, float y, float z) {
    AddWorld(Scaling(x, y, z));
}

void GR_D3D_TransformSetRotationX(float angle) {
    SetWorld(Rotation(0, angle));
}

void GR_D3D_TransformAddRotationX(float angle) {
    AddWorld(Rotation(0, angle));
}

void GR_D3D_TransformSetRotationY(float angle) {
    SetWorld(Rotation(1, angle));
}

void GR_D3D_TransformAddRotationY(float angle) {
    AddWorld(Rotation(1, angle));
}

void GR_D3D_TransformSetRotationZ(float angle) {
    SetWorld(Rotation(2, angle));
}

void GR_D3D_TransformAddRotationZ(float angle) {
    AddWorld(Rotation(2, angle));
}

void GR_D3D_TransformSetRotationAxis(float x, float y, float z, float angle) {
    // The negated angle makes this turn the same way as the single-axis setters: the axis (0, 0,
    // 1) gives the matrix of GR_D3D_TransformSetRotationZ.
    SetWorld(RotationAxis(x, y, z, -angle));
}

void GR_D3D_TransformAddRotationAxis(float x, float y, float z, float angle) {
    AddWorld(RotationAxis(x, y, z, -angle));
}

void GR_D3D_TransformVertex(float* x, float* y, float* z) {
    const float* m = GR_Transform.world.m;
    // The inputs are copied first because each result needs all three of them.
    float ix = *x, iy = *y, iz = *z;
    *x = ix * m[0] + iy * m[4] + iz * m[8] + m[12];
    *y = ix * m[1] + iy * m[5] + iz * m[9] + m[13];
    *z = ix * m[2] + iy * m[6] + iz * m[10] + m[14];
}

void GR_D3D_TransformStackClear() {
    GR_Transform.stackTop = -1;
}

bool GR_D3D_TransformStackEmpty() {
    return GR_Transform.stackTop < 0;
}

// Saves a copy of the world matrix and leaves the current one in force. A full stack refuses the
// push and changes nothing.
bool GR_D3D_TransformStackPush() {
    TransformState& t = GR_Transform;
    if (t.stackTop >= TRANSFORM_STACK_SIZE - 1) return false;
    ++t.stackTop;
    t.stack[t.stackTop] = t.world;
    return true;
}

// Makes the top entry the world matrix again and removes it; GR_D3D_TransformStackTop does the
// same but keeps the entry, and GR_D3D_TransformStackDiscard removes it without touching the world
// matrix.
bool GR_D3D_TransformStackPop() {
    TransformState& t = GR_Transform;
    if (t.stackTop < 0) return false;
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, t.stack[t.stackTop].m);
    GR_D3D_MarkClipDirty();
    --t.stackTop;
    return true;
}

bool GR_D3D_TransformStackTop() {
    TransformState& t = GR_Transform;
    if (t.stackTop < 0) return false;
    GR_D3D_SetMatrix(GR_MATRIX_WORLD, t.stack[t.stackTop].m);
    GR_D3D_MarkClipDirty();
    return true;
}

bool GR_D3D_TransformStackDiscard() {
    TransformState& t = GR_Transform;
    if (t.stackTop < 0) return false;
    --t.stackTop;
    return true;
}

void GR_D3D_SetClipBounds(float x, float y, float w, float h, float angle) {
    int32_t* r = GR_Transform.visible;
    if (std::fabs(angle) < 0.001f) {
        // The cast cuts off the fraction, so the edges are first moved outwards to keep partly
        // covered pixels: x = 10.5 and w = 100 give 9 and 111.
        r[0] = static_cast<int32_t>(x - 0.999f);
        r[1] = static_cast<int32_t>(y - 0.999f);
        r[2] = static_cast<int32_t>(x + w + 0.999f);
        r[3] = static_cast<int32_t>(y + h + 0.999f);
    } else {
        float s = std::fabs(std::sin(angle * kDegToRad));
        float c = std::fabs(std::cos(angle * kDegToRad));
        // The size of the upright box around the turned view, centred on the same point. For 640
        // by 480 at 90 degrees it is about 480 by 640, so it runs from x + 80 to x + 560 and from
        // y - 80 to y + 560.
        float bw = c * w + s * h, bh = s * w + c * h;
        r[0] = static_cast<int32_t>(x + (w - bw) / 2.0f);
        r[2] = static_cast<int32_t>(x + (w + bw) / 2.0f);
        r[1] = static_cast<int32_t>(y + (h - bh) / 2.0f);
        r[3] = static_cast<int32_t>(y + (h + bh) / 2.0f);
    }
    GR_Transform.clipDirty = true;
}

void GR_D3D_MarkClipDirty() {
    GR_Transform.clipDirty = true;
}

// Takes the visible rectangle back through the inverse world matrix, giving bounds in the
// coordinates that drawing calls use. A world scaling of 2 turns a visible 0 to 640 into a clip
// range of 0 to 320. Work is done only when something has marked the result dirty.
void GR_D3D_ComputeClipRect() {
    TransformState& t = GR_Transform;
    if (!t.clipDirty) return;
    float inv[16];
    // A world matrix without an inverse, such as a scaling by 0, falls back to the identity, so
    // the visible rectangle is used as it is.
    if (!Matrix_Inverse(t.world.m, inv)) {
        DeviceMatrix id;
        Identity(&id);
        std::memcpy(inv, id.m, sizeof(inv));
    }
    const int32_t* r = t.visible;
    const float corners[4][2] = {{static_cast<float>(r[0]), static_cast<float>(r[1])},
                                 {static_cast<float>(r[2]), static_cast<float>(r[1])},
                                 {static_cast<float>(r[2]), static_cast<float>(r[3])},
                                 {static_cast<float>(r[0]), static_cast<float>(r[3])}};
    // All four corners are needed because a rotation can make any of them the outermost; the first
    // one seeds the bounds in place of old values.
    for (int i = 0; i < 4; ++i) {
        int32_t u = static_cast<int32_t>(corners[i][0] * inv[0] + corners[i][1] * inv[4] + inv[12]);
        int32_t v = static_cast<int32_t>(corners[i][0] * inv[1] + corners[i][1] * inv[5] + inv[13]);
        if (i == 0 || u < t.clip[0]) t.clip[0] = u;
        if (i == 0 || v < t.clip[1]) t.clip[1] = v;
        if (i == 0 || u > t.clip[2]) t.clip[2] = u;
        if (i == 0 || v > t.clip[3]) t.clip[3] = v;
    }
    t.clipDirty = false;
}

// Divides the matrix of cofactors by the determinant. The results are collected in a local, so out
// may be m itself, and out is left untouched when the answer is false.
bool Matrix_Inverse(const float* m, float* out) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Reuses the first column of cofactors. For a scaling by 2 on x, y and z, inv[0] is 4 and the
    // determinant 8, giving 0.5. Only an exact zero is refused, so a nearly singular matrix yields
    // very large values.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] / det;
    return true;
}

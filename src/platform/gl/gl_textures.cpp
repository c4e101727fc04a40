/*
 * Applies sampler settings, manages the life of textures and copies pixels back from the current
 * target. SetTexture only stores a borrowed pointer in m_textures and makes no GL call, so
 * ReleaseTexture has to clear that table and m_targets before the object goes. CreateTexture and
 * UpdateTexture work through texture unit 0 and leave their texture bound there, so an earlier
 * binding of that unit is lost.
 */
#include "platform/gl/gl_device_internal.h"

namespace gfx::opengl {

void GLDevice::SetSamplerState(uint32_t stage, SamplerState state, uint32_t value) {
    if (stage >= SHADER_TEXTURE_STAGES) return;
    GLuint s = m_samplers[stage];
    switch (state) {
        case SAMP_MAGFILTER:
            // Two filters are told apart: TEXF_LINEAR gives GL_LINEAR, and whatever else comes in
            // falls back to GL_NEAREST.
            gl.SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, value == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            break;
        case SAMP_MINFILTER:
            gl.SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, value == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            break;
        case SAMP_ADDRESSU:
            gl.SamplerParameteri(s, GL_TEXTURE_WRAP_S, value == TADDRESS_WRAP ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            break;
        case SAMP_ADDRESSV:
            gl.SamplerParameteri(s, GL_TEXTURE_WRAP_T, value == TADDRESS_WRAP ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            break;
    }
}

DeviceTexture* GLDevice::CreateTexture(int32_t width, int32_t height, uint32_t usage, TextureFormat) {
    if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) > m_caps.maxTextureWidth ||
        static_cast<uint32_t>(height) > m_caps.maxTextureHeight)
        return nullptr;
    ClearErrors();
    auto* t = new DeviceTexture();
    t->width = width;
    t->height = height;
    t->usage = usage;
    gl.GenTextures(1, &t->name);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, t->name);
    // GL's default maximum level is 1000. Since only level 0 is ever given storage, a mipmapping
    // filter would otherwise find the texture incomplete.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // The storage may not be available, so the GL name and the object are both given back before
    // null is returned.
    if (gl.GetError() != GL_NO_ERROR) {
        gl.DeleteTextures(1, &t->name);
        delete t;
        return nullptr;
    }
    return t;
}

void GLDevice::ReleaseTexture(DeviceTexture* texture) {
    if (texture == nullptr) return;
    for (DeviceTexture*& t : m_textures) {
        if (t == texture) t = nullptr;
    }
    for (DeviceTexture*& t : m_targets) {
        if (t == texture) {
            t = nullptr;
            m_targetDirty = true;
        }
    }
    // This has to come before the delete, while the name still means this texture; GL may hand a
    // deleted name out again.
    if ((texture->usage & TEXUSAGE_RENDERTARGET) != 0) ForgetFramebuffers(texture->name, 0);
    gl.DeleteTextures(1, &texture->name);
    delete texture;
}

bool GLDevice::UpdateTexture(DeviceTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height,
                             const void* pixels, int32_t pitch) {
    if (texture == nullptr || pixels == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        x + width > texture->width || y + height > texture->height || pitch < width * 4 || pitch % 4 != 0)
        return false;
    ClearErrors();
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture->name);
    // The row length counts pixels, not bytes: a pitch of 1024 gives 256, so a region 100 pixels
    // wide skips 156 after each row.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    // The row length is context state; left set, it would skew later uploads that expect tightly
    // packed rows.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return gl.GetError() == GL_NO_ERROR;
}

void GLDevice::SetTexture(uint32_t stage, DeviceTexture* texture) {
    if (stage < SHADER_TEXTURE_STAGES) m_textures[stage] = texture;
}

bool GLDevice::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
    int32_t tw, th;
    TargetSize(&tw, &th);
    if (out == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > tw || y + height > th)
        return false;
    // Comes before the tests below, which rely on m_windowBound and m_boundFbo describing the
    // current target.
    BindTarget();
    ClearErrors();
    if (m_windowBound) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl.ReadBuffer(GL_BACK);
        gl.ReadPixels(x, WindowRow(y, height), width, height, GL_BGRA, GL_UNSIGNED_BYTE, out);
        // The window's rows come bottom first.
        const size_t row = static_cast<size_t>(width);
        // With a height of 5, rows 0 and 4 and then 1 and 3 change places; row 2 stays.
        for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(out + static_cast<size_t>(top) * row, out + static_cast<size_t>(top + 1) * row,
                             out + static_cast<size_t>(bottom) * row);
        return gl.GetError() == GL_NO_ERROR;
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_boundFbo);
    // Rows are stored top to bottom, so the read needs no flip.
    gl.ReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, out);
    return gl.GetError() == GL_NO_ERROR;
}

}  // namespace gfx::opengl

// Animations applied to a skeleton with a weight, and the animation state
// that plays them on tracks and mixes one into the next.
#include <algorithm>
#include <cmath>

#include "platform/skeleton/skeleton_kit.h"

namespace skel {
namespace {

// Poses a skeleton from keyed timelines, and runs a player that keeps one current animation per
// numbered track. Animation_Apply hands the timelines one after another to ApplyTimeline, which
// finds the key with KeyAt, interpolates with Value and blends into what the skeleton holds
// already. AnimationState splits the work: Update moves the clocks and ends finished fades, while
// Apply reads the entries and writes the pose, so a frame calls Update, then Apply. Tracks go on
// in rising index, so a higher track overwrites what a lower one set.
float BezierAt(float t, float c1, float c2) {
    float u = 1 - t;
    return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
}

// The key before time (the last one at or before it) and how far towards
// the next key time has gone, shaped by the key's curve. -1 before the first key.
int KeyAt(const Timeline& t, float time, float* fraction) {
    // Leaving here before the first key also keeps next at 1 or more, so next - 1 cannot wrap
    // round.
    if (t.times.empty() || time < t.times.front()) return -1;
    // Finds the first key later than time, so a key exactly at time already counts. With keys at
    // 0, 1 and 2 and time 1, next is 2 and key is 1. The times must be sorted.
    size_t next = static_cast<size_t>(std::upper_bound(t.times.begin(), t.times.end(), time) - t.times.begin());
    size_t key = next - 1;
    *fraction = 0;
    // Past the last key the fraction stays 0 and that key's value holds.
    if (next < t.times.size()) {
        float span = t.times[next] - t.times[key];
        // Keys at 1 and 3 with time 1.5 give p = 0.25, before the curve shapes it.
        float p = span > 0 ? (time - t.times[key]) / span : 1.0f;
        *fraction = t.curves[key].Apply(p);
    }
    return static_cast<int>(key);
}

// Linear between key and key + 1 of `width` values each.
float Value(const Timeline& t, int key, float fraction, int width, int channel) {
    // The values lie flat, one row per key: width 4, key 2, channel 1 is element 9.
    size_t at = static_cast<size_t>(key) * static_cast<size_t>(width) + static_cast<size_t>(channel);
    float value = t.values[at];
    // The last key has no next row to blend with, so its own value stands.
    if (fraction == 0 || at + static_cast<size_t>(width) >= t.values.size()) return value;
    return value + (t.values[at + static_cast<size_t>(width)] - value) * fraction;
}

// A full weight returns the target itself, free of the rounding that from + (to - from) can bring.
float Mix(float from, float to, float alpha) {
    return alpha >= 1 ? to : from + (to - from) * alpha;
}

// Writes one timeline into the part of the skeleton that target indexes. A weight below 1 starts
// from the present value, not from the setup pose, so applying the same key twice at 0.5 covers
// 75% of the way.
void ApplyTimeline(const Timeline& t, Skeleton* skeleton, float time, float alpha) {
    float f = 0;
    int key = KeyAt(t, time, &f);
    // Before its first key a timeline leaves the skeleton as earlier calls set it.
    if (key < 0) return;
    switch (t.kind) {
        case Timeline::Rotate: {
            Bone& bone = skeleton->bones[static_cast<size_t>(t.target)];
            // Rotation keys are relative to the angle in bone.data, as translate and shear keys
            // are to theirs.
            float target = bone.data->rotation + Value(t, key, f, 1, 0);
            if (alpha >= 1) {
                bone.rotation = target;
            } else {
                // The shorter way round.
                float change = target - bone.rotation;
                // Brings the change into -180 up to, but not including, 180. From 350 to 10 it is
                // -340; the floor gives -1, so the change becomes +20.
                change -= 360 * std::floor((change + 180) / 360);
                bone.rotation += change * alpha;
            }
            break;
        }
        case Timeline::Translate: {
            Bone& bone = skeleton->bones[static_cast<size_t>(t.target)];
            bone.x = Mix(bone.x, bone.data->x + Value(t, key, f, 2, 0), alpha);
            bone.y = Mix(bone.y, bone.data->y + Value(t, key, f, 2, 1), alpha);
            break;
        }
        case Timeline::Scale: {
            Bone& bone = skeleton->bones[static_cast<size_t>(t.target)];
            // Scale keys multiply the base scale: a base of 2 with a key of 1.5 gives 3, and a key
            // of 1 leaves the base.
            bone.scaleX = Mix(bone.scaleX, bone.data->scaleX * Value(t, key, f, 2, 0), alpha);
            bone.scaleY = Mix(bone.scaleY, bone.data->scaleY * Value(t, key, f, 2, 1), alpha);
            break;
        }
        case Timeline::Shear: {
            Bone& bone = skeleton->bones[static_cast<size_t>(t.target)];
            bone.shearX = Mix(bone.shearX, bone.data->shearX + Value(t, key, f, 2, 0), alpha);
            bone.shearY = Mix(bone.shearY, bone.data->shearY + Value(t, key, f, 2, 1), alpha);
            break;
        }
        case Timeline::SlotColour: {
            // Colour keys are absolute and replace the slot's colour at full weight; no base
            // colour enters.
            Colour& c = skeleton->slots[static_cast<size_t>(t.target)].colour;
            c.r = Mix(c.r, Value(t, key, f, 4, 0), alpha);
            c.g = Mix(c.g, Value(t, key, f, 4, 1), alpha);
            c.b = Mix(c.b, Value(t, key, f, 4, 2), alpha);
            c.a = Mix(c.a, Value(t, key, f, 4, 3), alpha);
            break;
        }
        case Timeline::SlotTwoColour: {
            Slot& slot = skeleton->slots[static_cast<size_t>(t.target)];
            Colour& c = slot.colour;
            c.r = Mix(c.r, Value(t, key, f, 7, 0), alpha);
            c.g = Mix(c.g, Value(t, key, f, 7, 1), alpha);
            c.b = Mix(c.b, Value(t, key, f, 7, 2), alpha);
            c.a = Mix(c.a, Value(t, key, f, 7, 3), alpha);
            // Channels 4 to 6 of the seven are the dark colour, which has no alpha key.
            Colour& d = slot.dark;
            d.r = Mix(d.r, Value(t, key, f, 7, 4), alpha);
            d.g = Mix(d.g, Value(t, key, f, 7, 5), alpha);
            d.b = Mix(d.b, Value(t, key, f, 7, 6), alpha);
            break;
        }
        case Timeline::IkConstraint: {
            IkConstraint& c = skeleton->ikConstraints[static_cast<size_t>(t.target)];
            c.mix = Mix(c.mix, Value(t, key, f, 2, 0), alpha);
            c.softness = Mix(c.softness, Value(t, key, f, 2, 1), alpha);
            // The switches change at their keys.
            const size_t k = static_cast<size_t>(key);
            // Alpha is ignored here, so in a fade the incoming animation's switches hold from its
            // first Apply that reaches a key.
            c.bendDirection = t.bends[k];
            c.compress = t.compress[k];
            c.stretch = t.stretch[k];
            break;
        }
        case Timeline::TransformConstraint: {
            TransformConstraint& c = skeleton->transformConstraints[static_cast<size_t>(t.target)];
            c.rotateMix = Mix(c.rotateMix, Value(t, key, f, 4, 0), alpha);
            c.translateMix = Mix(c.translateMix, Value(t, key, f, 4, 1), alpha);
            c.scaleMix = Mix(c.scaleMix, Value(t, key, f, 4, 2), alpha);
            c.shearMix = Mix(c.shearMix, Value(t, key, f, 4, 3), alpha);
            break;
        }
        case Timeline::PathPosition: {
            PathConstraint& c = skeleton->pathConstraints[static_cast<size_t>(t.target)];
            c.position = Mix(c.position, Value(t, key, f, 1, 0), alpha);
            break;
        }
        case Timeline::PathSpacing: {
            PathConstraint& c = skeleton->pathConstraints[static_cast<size_t>(t.target)];
            c.spacing = Mix(c.spacing, Value(t, key, f, 1, 0), alpha);
            break;
        }
        case Timeline::PathMix: {
            PathConstraint& c = skeleton->pathConstraints[static_cast<size_t>(t.target)];
            c.rotateMix = Mix(c.rotateMix, Value(t, key, f, 2, 0), alpha);
            c.translateMix = Mix(c.translateMix, Value(t, key, f, 2, 1), alpha);
            break;
        }
        case Timeline::SlotAttachment: {
            Slot& slot = skeleton->slots[static_cast<size_t>(t.target)];
            size_t k = static_cast<size_t>(key);
            // An attachment cannot be blended, so it swaps whole at any alpha. A key without a
            // name empties the slot.
            slot.SetAttachment(t.hasName[k] ? skeleton->GetAttachment(t.target, t.names[k]) : nullptr);
            break;
        }
        case Timeline::DrawOrder: {
            const std::vector<int>& order = t.orders[static_cast<size_t>(key)];
            // An empty order stands for the plain one, where slot i is drawn at place i.
            if (order.empty()) {
                for (size_t i = 0; i < skeleton->drawOrder.size(); ++i)
                    skeleton->drawOrder[i] = static_cast<int>(i);
            } else {
                skeleton->drawOrder = order;
            }
            break;
        }
        case Timeline::Deform: {
            Slot& slot = skeleton->slots[static_cast<size_t>(t.target)];
            // A linked mesh that inherits deform is moved by its parent's keys.
            if (slot.attachment == nullptr || slot.attachment->DeformSource() != t.attachment) break;
            const std::vector<float>& from = t.deforms[static_cast<size_t>(key)];
            // On the last key both ends are the same row, so the shape holds. The rows of one
            // timeline must be equally long, since to is read up to from's size.
            const std::vector<float>& to =
                static_cast<size_t>(key) + 1 < t.deforms.size() ? t.deforms[static_cast<size_t>(key) + 1] : from;
            // Values of another length cannot belong to this mesh, so blending starts again from
            // zeros.
            if (slot.deform.size() != from.size()) slot.deform.assign(from.size(), 0.0f);
            for (size_t i = 0; i < from.size(); ++i)
                slot.deform[i] = Mix(slot.deform[i], from[i] + (to[i] - from[i]) * f, alpha);
            break;
        }
    }
}

}  // namespace

// Turns progress in time into progress in value. The ends are pinned to 0 and 1 for each kind of
// curve; a Bezier is solved for the s whose x is p, and the y at that s is the result.
float Curve::Apply(float p) const {
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    if (kind == Linear) return p;
    // Value then returns the key's own value until KeyAt moves on to the next key.
    if (kind == Stepped) return 0;
    // x(s) rises from 0 to 1 with s (control x within 0..1): halve towards p.
    float low = 0, high = 1, s = p;
    // With cx1 = 0.25, cx2 = 0.75 and p = 0.3, the first s of 0.5 gives x = 0.5, too far, so high
    // becomes 0.5 and s = 0.25 is next. The count bounds the loop if rounding keeps x from coming
    // close enough.
    for (int i = 0; i < 40; ++i) {
        s = (low + high) / 2;
        float x = BezierAt(s, cx1, cx2);
        if (std::fabs(x - p) < 1e-6f) break;
        (x < p ? low : high) = s;
    }
    // Control y values outside 0..1 can carry the result past either end.
    return BezierAt(s, cy1, cy2);
}

void Animation_Apply(const Animation& animation, Skeleton* skeleton, float time, bool loop, float alpha) {
    // With a duration of 2, time 5 becomes 1 and time 2 becomes 0. A zero duration is left alone
    // because fmod would give NaN. Without loop, a time past the end holds the last keys.
    if (loop && animation.duration > 0) time = std::fmod(time, animation.duration);
    for (const Timeline& t : animation.timelines)
        ApplyTimeline(t, skeleton, time, alpha);
}

// Stores nothing when either name is unknown.
bool AnimationStateData::SetMix(const std::string& from, const std::string& to, float duration) {
    const Animation* a = m_data->FindAnimation(from);
    const Animation* b = m_data->FindAnimation(to);
    if (a == nullptr || b == nullptr) return false;
    SetMix(a, b, duration);
    return true;
}

// The pair is ordered: a mix from walk to run says nothing about run to walk. Setting a pair again
// replaces its duration.
void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration) {
    m_mixes[{from, to}] = duration;
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const {
    auto it = m_mixes.find({from, to});
    return it == m_mixes.end() ? defaultMix : it->second;
}

// Replaces the track's entry at once and sets up the fade from the old one. The track owns the
// returned entry, so the pointer dies when the entry is cleared, or once it has been replaced and
// its fade is over.
TrackEntry* AnimationState::SetAnimation(int track, const Animation* animation, bool loop) {
    if (track < 0 || animation == nullptr) return nullptr;
    // Setting track 3 first leaves tracks 0 to 2 null, which Update and Apply skip.
    if (static_cast<size_t>(track) >= m_tracks.size()) m_tracks.resize(static_cast<size_t>(track) + 1);
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = animation;
    entry->loop = loop;
    // Taken after the resize, which may move the storage.
    std::unique_ptr<TrackEntry>& slot = m_tracks[static_cast<size_t>(track)];
    if (slot != nullptr) {
        float mix = m_data->GetMix(slot->animation, animation);
        // Without a mix time the old entry is destroyed by the assignment below and the change is
        // a hard cut.
        if (mix > 0) {
            // Only the entry being replaced fades out; an older fade ends now.
            slot->mixingFrom.reset();
            entry->mixDuration = mix;
            // Fades stay one level deep, and Update and Apply look no further than that.
            entry->mixingFrom = std::move(slot);
        }
    }
    slot = std::move(entry);
    return slot.get();
}

bool AnimationState::SetAnimation(int track, const std::string& name, bool loop) {
    const Animation* animation = m_data->Data()->FindAnimation(name);
    return animation != nullptr && SetAnimation(track, animation, loop) != nullptr;
}

// Drops the entry with its fade but keeps the vector's size, so other track numbers stand. The
// skeleton keeps the pose last applied.
void AnimationState::ClearTrack(int track) {
    if (track >= 0 && static_cast<size_t>(track) < m_tracks.size()) m_tracks[static_cast<size_t>(track)].reset();
}

void AnimationState::ClearTracks() {
    m_tracks.clear();
}

TrackEntry* AnimationState::Current(int track) const {
    if (track < 0 || static_cast<size_t>(track) >= m_tracks.size()) return nullptr;
    return m_tracks[static_cast<size_t>(track)].get();
}

void AnimationState::Update(float delta) {
    for (std::unique_ptr<TrackEntry>& entry : m_tracks) {
        if (entry == nullptr) continue;
        // Time keeps growing even for loops; wrapping is left to Animation_Apply.
        entry->time += delta;
        if (entry->mixingFrom != nullptr) {
            // The outgoing animation keeps moving while it fades.
            entry->mixingFrom->time += delta;
            entry->mixTime += delta;
            // From here on Apply uses the new entry alone, at full weight.
            if (entry->mixTime >= entry->mixDuration) entry->mixingFrom.reset();
        }
    }
}

void AnimationState::Apply(Skeleton* skeleton) const {
    for (const std::unique_ptr<TrackEntry>& entry : m_tracks) {
        if (entry == nullptr) continue;
        float alpha = 1;
        if (entry->mixingFrom != nullptr) {
            const TrackEntry& from = *entry->mixingFrom;
            // The outgoing pose goes on in full and the incoming one is blended over it: 0.05 into
            // a 0.2 mix, alpha is 0.25, so 75% of the old remains. What only the old animation
            // keys stays at full strength until the fade ends.
            Animation_Apply(*from.animation, skeleton, from.time, from.loop, 1);
            alpha = entry->mixDuration > 0 ? std::min(1.0f, entry->mixTime / entry->mixDuration) : 1.0f;
        }
        Animation_Apply(*entry->animation, skeleton, entry->time, entry->loop, alpha);
    }
}

}  // namespace skel

; A game with sounds: it plays a tone, asks about it, fades it out over 30
; frames (30 ms at room speed 1000) and ends once the fade is done.
.code sound_create
    call.i audio_system, 0
    call.i show_debug_message, 1
    popz.v
    ; audio_play_sound(0, 1, 1)
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i audio_play_sound, 3
    pop.v.v global.v
    push.v global.v
    call.i show_debug_message, 1
    popz.v
    push.v global.v
    call.i audio_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i audio_sound_length, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.v
    call.i audio_get_name, 1
    call.i show_debug_message, 1
    popz.v
    ; a sound that does not exist gives 0
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 7
    conv.i.v
    call.i audio_play_sound, 3
    call.i show_debug_message, 1
    popz.v
    ; a sound whose data was refused gets a voice that never plays
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    call.i audio_play_sound, 3
    call.i audio_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    ; a sound of a group that is not loaded gives -1
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 2
    conv.i.v
    call.i audio_play_sound, 3
    call.i show_debug_message, 1
    popz.v
    ; audio_sound_gain(v, 0, 30)
    push.e 30
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.v
    call.i audio_sound_gain, 3
    popz.v
    push.e 0
    conv.i.v
    pop.v.v global.t
.code sound_step
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
    push.v global.t
    push.e 15
    set.i.v eq
    bf not_half
    push.v global.v
    call.i audio_sound_get_gain, 1
    call.i show_debug_message, 1
    popz.v
not_half:
    push.v global.t
    push.e 30
    set.i.v eq
    bf done
    push.v global.v
    call.i audio_sound_get_gain, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.v
    call.i audio_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
done:

; The first room's code plays a sound before anything else, then says
; whether it plays and which OpenAL back ends the process was left with.
.code rm_first_code
    ; audio_play_sound(snd_tone, 1, false)
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i audio_play_sound, 3
    call.i audio_is_playing, 1
    call.i show_debug_message, 1
    popz.v
    push.s "ALSOFT_DRIVERS"
    conv.s.v
    call.i environment_get_variable, 1
    call.i show_debug_message, 1
    popz.v

; A buffer sound made from 16,000 bytes of 8-bit stereo at 8,000 Hz: its
; id, its length of one second, then freeing it twice (1, then 0).
.code rm_buffersound_code
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.e 16000
    conv.i.v
    call.i buffer_create, 3
    pop.v.v global.b
    push.e 16000
    conv.i.v
    push.e 128
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.b
    call.i buffer_fill, 5
    popz.v
    push.e 1
    conv.i.v
    push.e 16000
    conv.i.v
    push.e 0
    conv.i.v
    push.e 8000
    conv.i.v
    push.e 1
    conv.i.v
    push.v global.b
    call.i audio_create_buffer_sound, 6
    pop.v.v global.s
    push.v global.s
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i audio_sound_length, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i audio_free_buffer_sound, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i audio_free_buffer_sound, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
